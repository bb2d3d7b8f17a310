/*
 * Resets and reads the kernel's own high-water mark for this process, so a test resets first, does
 * its work, then reads the peak.
 */
#include "peak_memory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace lf::test {

void reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  if (!clear.flush()) throw std::runtime_error("cannot reset the peak resident memory");
}

uint64_t peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is in kB, so "VmHWM: 20480 kB" gives 20; the shift rounds down.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) >> 10;
  }
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

}  // namespace lf::test
