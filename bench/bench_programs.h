// Helpers of the benchmarks that time other programs: a program run to its
// end with its peak resident memory (this process's own is resident_memory.h).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resident_memory.h"

namespace lf::bench {

// Measures a program's peak memory from outside. (A child's own rusage
// counts the benchmark's pages it had before exec; GNU time's child starts
// from the small time program instead.)
inline constexpr const char* GNU_TIME = "/usr/bin/time";

struct ProgramRun {
  bool ok = false;
  uint64_t peak_kib = 0;  // the program's peak resident memory; 0 when unknown
};

// Runs `argv` (the program's name first, looked up on the PATH) with its
// output sent nowhere.
inline ProgramRun run_program(std::vector<std::string> argv) {
  const bool measured = ::access(GNU_TIME, X_OK) == 0;
  const std::filesystem::path report =
      std::filesystem::temp_directory_path() / ("lf-bench-peak-" + std::to_string(::getpid()));
  if (measured) argv.insert(argv.begin(), {GNU_TIME, "-f", "%M", "-o", report.string()});
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(nowhere, STDERR_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return {};
  ProgramRun run{WIFEXITED(status) && WEXITSTATUS(status) == 0, 0};
  if (measured) {
    std::ifstream in(report);
    in >> run.peak_kib;
    std::error_code ignored;
    std::filesystem::remove(report, ignored);
  }
  return run;
}

// True when a program of that name is on the PATH.
inline bool have_program(const std::string& name) {
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace lf::bench
