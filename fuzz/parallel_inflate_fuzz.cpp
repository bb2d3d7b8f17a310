// Feeds deflate streams to the parallel inflater, cut into tiny segments so
// that short inputs cross many of them, and compares with zlib: what it
// delivers must be the start of what zlib inflates, and a stream it follows
// to the end must be one zlib inflates whole, to the same bytes.
//
// Input: two bytes of settings, then either a raw deflate stream as it is,
// or bytes that zlib deflates (with a level, strategy and flushes the
// settings give) before a few bits of the stream are flipped at the places
// the last input bytes name.
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lf/sets/parallel_inflate.h"

namespace {

struct Inflated {
  std::string bytes;
  bool whole = false;
};

Inflated zlib_inflate(const std::string& raw) {
  Inflated out;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) abort();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  stream.avail_in = static_cast<uInt>(raw.size());
  char buffer[1 << 14];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    int status = inflate(&stream, Z_NO_FLUSH);
    out.bytes.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_STREAM_END) out.whole = true;
    if (status != Z_OK || out.bytes.size() > (64 << 20)) break;
  }
  inflateEnd(&stream);
  return out;
}

// Deflates with a flush every `flush_every` bytes, so that short inputs
// make streams of many blocks.
std::string zlib_deflate(const uint8_t* data, size_t size, int level, int strategy, size_t flush_every) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) abort();
  std::string out(deflateBound(&stream, size) + 16 * (size / flush_every + 1), '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  for (size_t at = 0;; at += flush_every) {
    size_t n = std::min(flush_every, size - std::min(size, at));
    stream.next_in = const_cast<Bytef*>(data + std::min(size, at));
    stream.avail_in = static_cast<uInt>(n);
    bool last = at + n >= size;
    int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (last) {
      if (status != Z_STREAM_END) abort();
      break;
    }
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t how = data[0];   // as is or deflated; level; strategy
  const uint8_t cuts = data[1];  // segment size; chunk room; flushes; flipped bits
  data += 2;
  size -= 2;
  std::string raw;
  if ((how & 1) == 0) {
    raw.assign(reinterpret_cast<const char*>(data), size);
  } else {
    static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    const size_t flips = std::min<size_t>((how >> 6) & 3, size / 2);
    const size_t body = size - 2 * flips;
    const int level = (how >> 1) & 7 ? ((how >> 1) & 7) + 2 : 0;
    raw = zlib_deflate(data, body, level, strategies[(how >> 4) & 3], size_t{16} << ((cuts >> 4) & 7));
    for (size_t i = 0; i < flips && !raw.empty(); ++i) {
      size_t at = (data[body + 2 * i] * 131u) % raw.size();
      raw[at] = static_cast<char>(raw[at] ^ (1 << (data[body + 2 * i + 1] & 7)));
    }
  }

  lf::InflateTuning tuning;
  tuning.segment_bytes = size_t{16} << (cuts & 7);
  tuning.workers = 2;
  tuning.max_chunk_bytes = size_t{1024} << ((cuts >> 3) & 1) * 6;
  size_t at = 0;
  lf::ParallelInflater inflater(
      [&](char* buffer, size_t length) -> lf::Result<size_t> {
        size_t n = std::min({length, raw.size() - at, size_t{777}});
        std::memcpy(buffer, raw.data() + at, n);
        at += n;
        return n;
      },
      tuning);
  std::string ours;
  bool ended = false;
  std::vector<char> out(5000);
  for (;;) {
    auto filled = inflater.fill(out.data(), out.size());
    if (!filled) abort();  // reading from memory never fails
    ours.append(out.data(), filled->count);
    if (filled->gave_up) break;
    if (filled->count == 0) {
      ended = true;
      break;
    }
    if (ours.size() > (64 << 20)) return 0;
  }

  Inflated theirs = zlib_inflate(raw);
  if (ours.size() > theirs.bytes.size() || theirs.bytes.compare(0, ours.size(), ours) != 0) abort();
  if (ended && (!theirs.whole || ours.size() != theirs.bytes.size())) abort();
  return 0;
}
