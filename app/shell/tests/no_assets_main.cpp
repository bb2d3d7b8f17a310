// The program started with no embedded page: start-up must fail with exit
// status 101 and one line on standard error, before any window opens.
#include "shell.h"

int main(int argc, char** argv) { lf::app::run(argc, argv, {}, {}); }
