/*
 * Starts the shell with the command line and the page files built into the executable.
 */
#include "shell.h"

int main(int argc, char** argv) { lf::app::run(argc, argv, lf::app::embedded_files()); }
