#include "lf/sets/parallel.h"

#include <algorithm>

namespace lf {

size_t worker_count(size_t tasks) {
  // hardware_concurrency may answer 0 when it cannot tell.
  const size_t processors = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min({processors, MAX_WORKERS, tasks}));
}

}  // namespace lf
