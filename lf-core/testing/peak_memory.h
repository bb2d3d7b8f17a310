// The process's peak resident memory, for tests that a read stays small
// whatever its input claims. Linux only (/proc/self).
#pragma once

#include <cstdint>

namespace lf::test {

// Starts a new peak at the memory resident now.
void reset_peak_memory();

// The peak resident memory since the last reset, in MiB.
uint64_t peak_memory_mib();

}  // namespace lf::test
