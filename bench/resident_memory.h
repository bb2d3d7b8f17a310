// The peak resident memory of this process, for the benchmarks that report
// it: the high-water mark is reset before the measured work and read after.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace lf::bench {

// VmHWM of /proc/self/status in KiB; 0 when it cannot be read.
inline uint64_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Lowers the high-water mark to what is resident now.
inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace lf::bench
