// The parallel inflater against zlib: every stream it follows must give
// zlib's bytes, and where it gives up, what it delivered must be the start
// of them.
#include "lf/sets/parallel_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace lf {
namespace {

// Random bytes of a 64-letter alphabet above 127: mostly literals.
std::string literal_bytes(size_t size, uint32_t seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // The values run from 160 to 223, all about equally likely, so a Huffman code needs some six
  // bits for each and 2 MiB packs to roughly 1.5 MiB.
  for (auto& byte : bytes) byte = static_cast<char>(160 + random() % 64);
  return bytes;
}

// Words from a small vocabulary: many matches, long and short.
std::string text_bytes(size_t size, uint32_t seed) {
  static const char* words[] = {"fractions ", "decimals ", "answer ", "key ", "pages ", "with ", "for ", "the ",
                                "grade ", "math\n", "practice ", "worksheet "};
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) bytes += words[random() % 12];
  // The loop stops only after reaching the size, so the last word may overshoot and is cut here.
  bytes.resize(size);
  return bytes;
}

// Mostly sixteen letters, now and then any byte: rare bytes get codes longer
// than the decoder's first table.
std::string skewed_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // A given byte outside the sixteen letters comes up about once in 50 * 256 = 12,800 draws, which
  // suits a code of 13 or 14 bits, while the letters need about four.
  for (auto& byte : bytes) byte = static_cast<char>(random() % 50 == 0 ? random() % 256 : 'a' + random() % 16);
  return bytes;
}

// Bytes with nothing to compress, for which zlib falls back to stored blocks.
std::string random_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Stretches of each kind in turn, zeros among them: local ratios far apart.
std::string mixed_bytes(size_t size) {
  std::string bytes;
  // A round adds 760,000 bytes, so 2 MiB takes three, the last cut off in its text. The round
  // number is the seed, which keeps later rounds from repeating earlier ones.
  for (uint32_t round = 0; bytes.size() < size; ++round) {
    bytes += literal_bytes(150'000, round);
    bytes += std::string(400'000, '\0');
    bytes += text_bytes(120'000, round);
    bytes += random_bytes(90'000, round);
  }
  bytes.resize(size);
  return bytes;
}

// Raw deflate by zlib; a flush every `flush_every` bytes when not zero.
std::string deflate_raw(const std::string& data, int level, int strategy, size_t flush_every = 0) {
  z_stream stream{};
  // Negative window bits ask zlib for bare deflate data, with no header or checksum around it.
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  // deflateBound doesn't count the flushes, and each adds bytes of its own. Flushing 2 MiB every
  // 10,000 bytes makes 210 pieces, for which the extra 21,995 bytes leave about 100 each. The loop
  // below never enlarges the buffer.
  std::string out(deflateBound(&stream, data.size()) + data.size() / 100 + 1024, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  size_t step = flush_every == 0 ? data.size() : flush_every;
  // Empty data still needs one pass, since even an empty stream has a final block. The step is
  // then zero, and the break on the last piece is what ends the loop.
  for (size_t at = 0; at < data.size() || at == 0; at += step) {
    size_t n = std::min(step, data.size() - at);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    stream.avail_in = static_cast<uInt>(n);
    bool last = at + n >= data.size();
    EXPECT_NE(deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH), Z_STREAM_ERROR);
    if (last) break;
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// What zlib makes of a raw stream, as far as it gets.
std::string zlib_inflate(const std::string& raw) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::string out;
  char buffer[1 << 16];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  stream.avail_in = static_cast<uInt>(raw.size());
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    int status = inflate(&stream, Z_NO_FLUSH);
    // Output is kept before the status is looked at, because the call that meets the end or an
    // error may have produced bytes too.
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Besides the end and bad data, this catches cut input: with nothing left to read, inflate
    // makes no progress and returns Z_BUF_ERROR.
    if (status != Z_OK) break;
  }
  inflateEnd(&stream);
  return out;
}

struct Inflated {
  std::string bytes;
  bool gave_up = false;
  ParallelInflater::Counts counts;
};

// Reads the raw stream in uneven pieces and fills in uneven lengths.
Inflated parallel_inflate(const std::string& raw, InflateTuning tuning) {
  size_t at = 0;
  ParallelInflater inflater(
      [&](char* buffer, size_t length) -> Result<size_t> {
        // Reads are capped at 70,001 bytes, so a request may be answered short. Zero is returned
        // only once the input is used up.
        size_t n = std::min({length, raw.size() - at, size_t{70'001}});
        std::memcpy(buffer, raw.data() + at, n);
        at += n;
        return n;
      },
      tuning);
  Inflated result;
  std::vector<char> out(1 << 20);
  for (size_t round = 1;; ++round) {
    // Lengths go 7,920, 15,839 and so on, wrapping within the buffer's 1 MiB. The added one keeps
    // them above zero, so a count of zero below means the end and not an empty request.
    auto filled = inflater.fill(out.data(), 1 + (round * 7919) % out.size());
    EXPECT_TRUE(filled.ok());
    if (!filled.ok()) break;
    // Bytes handed over by the fill that gives up count as delivered, so they are appended before
    // the flag is checked.
    result.bytes.append(out.data(), filled->count);
    if (filled->gave_up) {
      result.gave_up = true;
      break;
    }
    if (filled->count == 0) break;
  }
  EXPECT_EQ(inflater.delivered(), result.bytes.size());
  result.counts = inflater.counts();
  return result;
}

// A false flag only drops a demand: such a stream may still be followed to its end, and its bytes
// are compared all the same.
struct StreamCase {
  const char* name;
  std::string data;
  int level;
  int strategy;
  size_t flush_every;
  bool must_follow;  // the stream is one the inflater should follow to its end
  bool spreads;      // and mostly through the workers' guesses
};

TEST(ParallelInflateTest, GivesZlibsBytesForEveryKindOfStream) {
  const size_t size = 2 << 20;
  std::vector<StreamCase> cases = {
      {"literals, level 6", literal_bytes(size, 1), 6, Z_DEFAULT_STRATEGY, 0, true, true},
      {"literals, level 1", literal_bytes(size, 2), 1, Z_DEFAULT_STRATEGY, 0, true, true},
      {"literals, Huffman only", literal_bytes(size, 3), 6, Z_HUFFMAN_ONLY, 0, true, true},
      {"skewed literals, long codes", skewed_bytes(size, 10), 6, Z_DEFAULT_STRATEGY, 0, true, true},
      {"literals, fixed codes", literal_bytes(size, 4), 6, Z_FIXED, 0, false, false},
      {"literals, flushed often", literal_bytes(size, 5), 6, Z_DEFAULT_STRATEGY, 10'000, true, true},
      {"random bytes, stored blocks", random_bytes(size, 6), 6, Z_DEFAULT_STRATEGY, 0, true, true},
      {"random bytes, level 0", random_bytes(size, 7), 0, Z_DEFAULT_STRATEGY, 0, true, true},
      {"text, level 9", text_bytes(size, 8), 9, Z_DEFAULT_STRATEGY, 0, false, false},
      {"run lengths", text_bytes(size, 9), 6, Z_RLE, 0, false, false},
      {"mixed", mixed_bytes(size), 6, Z_DEFAULT_STRATEGY, 0, false, false},
      {"empty", "", 6, Z_DEFAULT_STRATEGY, 0, true, false},
      {"one byte", "x", 6, Z_DEFAULT_STRATEGY, 0, true, false},
  };
  const InflateTuning tunings[] = {
      {64 << 10, 3, 512 << 10},
      {16 << 10, 1, 256 << 10},
      {512 << 10, 6, 2 << 20},
  };
  for (const auto& stream : cases) {
    std::string raw = deflate_raw(stream.data, stream.level, stream.strategy, stream.flush_every);
    // The checks below compare with the original data, which stands for zlib's output only once
    // this holds.
    ASSERT_EQ(zlib_inflate(raw), stream.data) << stream.name;
    for (const auto& tuning : tunings) {
      SCOPED_TRACE(std::string(stream.name) + ", segments of " + std::to_string(tuning.segment_bytes));
      Inflated ours = parallel_inflate(raw, tuning);
      if (stream.must_follow && tuning.segment_bytes >= (64 << 10)) {  // smaller ones cut stored blocks
        EXPECT_FALSE(ours.gave_up);
        if (stream.spreads) {
          // The comparison is strict, so a stream with no guessed segments fails it. The empty and
          // one-byte cases therefore leave `spreads` false.
          EXPECT_GT(ours.counts.guessed, ours.counts.in_order);
        }
      }
      // This has to stop the test on failure: std::equal reads as many bytes from the original as
      // were delivered, and would run past its end.
      ASSERT_LE(ours.bytes.size(), stream.data.size());
      EXPECT_TRUE(std::equal(ours.bytes.begin(), ours.bytes.end(), stream.data.begin()));
      if (!ours.gave_up) {
        EXPECT_EQ(ours.bytes.size(), stream.data.size());
      }
    }
  }
}

TEST(ParallelInflateTest, DamagedOrCutStreamsDeliverOnlyWhatZlibDelivers) {
  const std::string raw = deflate_raw(literal_bytes(2 << 20, 11), 6, Z_DEFAULT_STRATEGY);
  std::vector<std::pair<std::string, std::string>> damaged;
  damaged.emplace_back("cut in the middle", raw.substr(0, raw.size() / 2));
  damaged.emplace_back("cut before the end", raw.substr(0, raw.size() - 3));
  std::mt19937 random(12);
  for (int i = 0; i < 6; ++i) {
    std::string bytes = raw;
    size_t at = random() % bytes.size();
    // Exclusive or with a single set bit changes just that bit, for example 0x41 to 0x43 for bit
    // 1.
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
    damaged.emplace_back("one bit flipped at " + std::to_string(at), bytes);
  }
  damaged.emplace_back("garbage", random_bytes(1 << 20, 13));
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    // The reference is zlib's output for the damaged stream, not the original data: a flipped bit
    // may still decode, to different bytes, and raw deflate has no checksum to notice.
    std::string theirs = zlib_inflate(bytes);
    Inflated ours = parallel_inflate(bytes, {32 << 10, 3, 512 << 10});
    ASSERT_LE(ours.bytes.size(), theirs.size());
    EXPECT_TRUE(std::equal(ours.bytes.begin(), ours.bytes.end(), theirs.begin()));
  }
}

TEST(ParallelInflateTest, AFailedReadIsAnError) {
  const std::string raw = deflate_raw(literal_bytes(1 << 20, 14), 6, Z_DEFAULT_STRATEGY);
  size_t at = 0;
  ParallelInflater inflater(
      [&](char* buffer, size_t length) -> Result<size_t> {
        // Once more than half the input is handed out, every read fails, so this reader never
        // reports a normal end.
        if (at > raw.size() / 2) return Error(ErrorKind::Other, "i/o error");
        size_t n = std::min(length, raw.size() - at);
        std::memcpy(buffer, raw.data() + at, n);
        at += n;
        return n;
      },
      {16 << 10, 2, 256 << 10});
  std::vector<char> out(1 << 16);
  for (;;) {
    auto filled = inflater.fill(out.data(), out.size());
    // Fills may succeed before the error arrives. The test passes only through this return.
    if (!filled) {
      EXPECT_EQ(filled.error().message(), "i/o error");
      return;
    }
    ASSERT_FALSE(filled->gave_up);
    ASSERT_NE(filled->count, 0u) << "ended cleanly without its input";
  }
}

}  // namespace
}  // namespace lf
