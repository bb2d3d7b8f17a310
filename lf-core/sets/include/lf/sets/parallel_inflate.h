// Inflating one long raw deflate stream on several cores. A stream is one
// chain of blocks, and a block can be decoded only from where the one before
// it ends, with the 32 KiB of output before it at hand. So the stream is cut
// into segments of compressed bytes; a worker finds the first block that
// starts in its segment and decodes on from there, the 32 KiB it cannot know
// kept as placeholders; the results are taken in order, each only where the
// block before really ends, its placeholders filled from the output before.
// Whatever cannot be taken that way (a false start that decodes anyway, a
// stretch that inflates too far to hold, a damaged stream) gives up, and the
// caller inflates on from the stream's start the ordinary way, skipping what
// was delivered: the bytes this delivers are always the stream's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "lf/base/result.h"

namespace lf {

struct InflateTuning {
  size_t segment_bytes = 256 << 10;  // compressed bytes a worker starts in
  unsigned workers = 6;              // threads decoding segments ahead
  size_t max_chunk_bytes = 1 << 20;  // inflated bytes a worker may hold for one segment
};

class ParallelInflater {
 public:
  // Reads the stream's next raw bytes in order; 0 at its end.
  using ReadRaw = std::function<Result<size_t>(char* buffer, size_t length)>;

  explicit ParallelInflater(ReadRaw read, InflateTuning tuning = {});
  ~ParallelInflater();  // stops the workers and waits for them
  ParallelInflater(const ParallelInflater&) = delete;
  ParallelInflater& operator=(const ParallelInflater&) = delete;

  struct Filled {
    size_t count = 0;      // 0 and not gave_up: the stream's final block has ended
    bool gave_up = false;  // nothing more comes from here; see delivered()
  };
  // Up to `length` inflated bytes into `out`. An error only when reading the
  // raw bytes fails; a stream this cannot follow gives up instead.
  Result<Filled> fill(char* out, size_t length);

  // Inflated bytes handed out so far.
  uint64_t delivered() const;

  // How the stretches so far were decoded: guessed ahead by a worker, or
  // here in order after a guess failed.
  struct Counts {
    uint64_t guessed = 0;
    uint64_t in_order = 0;
  };
  Counts counts() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lf
