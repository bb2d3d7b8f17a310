/*
 * Names the local time zone first, then runs the shell.
 */
#include "lf/base/time_zone.h"
#include "shell.h"
#include "window_icon.h"

int main(int argc, char** argv) {
  lf::name_local_time_zone();
  lf::app::run(argc, argv, lf::app::embedded_files(), lf::app::embedded_icons());
}
