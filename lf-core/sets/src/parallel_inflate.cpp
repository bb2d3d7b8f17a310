// Decoding deflate in segments, side by side. Output is decoded into 16-bit
// symbols: 0-255 are bytes, 256 + i stands for byte i of the 32 KiB window
// before the segment's first block, which the worker cannot know. A decode
// starts with those 32,768 placeholders (or, where the window is known, the
// window's bytes) in front of its output, so a back-reference into the
// window needs no case of its own: it copies placeholders, and they are
// replaced once the output before is known.
#include "lf/sets/parallel_inflate.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lf {

namespace {

constexpr size_t WINDOW = 32768;
constexpr size_t ROOM_FOR_MATCH = 258 + 2;  // a match, or the last two of three literals
constexpr size_t PADDING = 24;  // zero bytes after the input, so reads ahead stay inside

// Bits by absolute position over one buffer, least significant first.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_bits_(uint64_t{size} * 8) {}

  // At least 57 valid bits from the position on (zeros past the end).
  uint64_t peek() const {
    uint64_t word;
    std::memcpy(&word, data_ + (position_ >> 3), 8);
    return word >> (position_ & 7);
  }
  uint32_t take(unsigned count) {
    uint32_t value = static_cast<uint32_t>(peek() & ((uint64_t{1} << count) - 1));
    position_ += count;
    return value;
  }
  void skip(unsigned count) { position_ += count; }
  void align() { position_ = (position_ + 7) & ~uint64_t{7}; }
  bool overrun() const { return position_ > size_bits_; }
  bool has(uint64_t bits) const { return position_ + bits <= size_bits_; }
  uint64_t position() const { return position_; }
  void seek(uint64_t position) { position_ = position; }
  const uint8_t* byte_at_position() const { return data_ + (position_ >> 3); }
  const uint8_t* data() const { return data_; }
  size_t size_bytes() const { return static_cast<size_t>(size_bits_ / 8); }

 private:
  const uint8_t* data_;
  uint64_t size_bits_;
  uint64_t position_ = 0;
};

// A canonical Huffman code as a table of the next `bits` input bits, with
// subtables for longer codes. An entry holds the code's length in its low 8
// bits (0: no code), the symbol (or a subtable's start) in its high 16, and
// for a subtable, a flag and the subtable's index width.
class HuffmanTable {
 public:
  enum class Kind { CodeLengths, Symbols };
  static constexpr uint32_t SUBTABLE = 1u << 8;
  static constexpr uint32_t LITERAL = 1u << 15;  // a symbol below 256

  // False for lengths that make no valid code: over-subscribed, or
  // incomplete other than a single one-bit code of a symbol table.
  bool build(const uint8_t* lengths, unsigned count, unsigned bits, Kind kind) {
    unsigned per_length[16] = {0};
    unsigned longest = 0;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
      ++per_length[lengths[symbol]];
      longest = std::max<unsigned>(longest, lengths[symbol]);
    }
    per_length[0] = 0;
    bits_ = bits;
    entries_.assign(size_t{1} << bits, 0);
    if (longest == 0) return kind == Kind::Symbols;  // a table no input can match
    int left = 1;
    for (unsigned length = 1; length <= 15; ++length) {
      left = (left << 1) - static_cast<int>(per_length[length]);
      if (left < 0) return false;
    }
    if (left > 0 && (kind == Kind::CodeLengths || longest != 1)) return false;
    unsigned next_code[16] = {0};
    for (unsigned length = 1, code = 0; length <= 15; ++length) {
      code = (code + per_length[length - 1]) << 1;
      next_code[length] = code;
    }
    const unsigned sub_bits = longest > bits ? longest - bits : 0;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
      unsigned length = lengths[symbol];
      if (length == 0) continue;
      uint32_t reversed = reverse(next_code[length]++, length);
      uint32_t entry = (symbol << 16) | length | (kind == Kind::Symbols && symbol < 256 ? LITERAL : 0);
      if (length <= bits) {
        for (uint32_t i = reversed; i < (1u << bits); i += 1u << length) entries_[i] = entry;
        continue;
      }
      const size_t slot = reversed & ((1u << bits) - 1);
      if (entries_[slot] == 0) {
        entries_[slot] = static_cast<uint32_t>(entries_.size() << 16) | SUBTABLE | (sub_bits << 9);
        entries_.resize(entries_.size() + (size_t{1} << sub_bits), 0);
      }
      uint32_t* subtable = entries_.data() + (entries_[slot] >> 16);
      for (uint32_t i = reversed >> bits; i < (1u << sub_bits); i += 1u << (length - bits)) subtable[i] = entry;
    }
    return true;
  }

  // The entry for the next `bits` bits alone: a code's, or a subtable's.
  uint32_t primary(uint64_t input) const { return entries_[input & ((1u << bits_) - 1)]; }

  // The entry for the code at the start of `input`: its length and symbol.
  uint32_t lookup(uint64_t input) const {
    uint32_t entry = entries_[input & ((1u << bits_) - 1)];
    if ((entry & SUBTABLE) != 0) {
      unsigned sub_bits = (entry >> 9) & 15;
      entry = entries_[(entry >> 16) + ((input >> bits_) & ((1u << sub_bits) - 1))];
    }
    return entry;
  }

 private:
  static uint32_t reverse(uint32_t code, unsigned length) {
    uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    return reversed;
  }

  unsigned bits_ = 0;
  std::vector<uint32_t> entries_;
};

constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145,  8193, 12289, 16385, 24577};
constexpr uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned LITERAL_BITS = 10;
constexpr unsigned DISTANCE_BITS = 8;

enum class BlockEnd { Done, Bad, Full };

// A buffer mapped straight from the system, of a fixed capacity: its pages
// count as memory only once written, and go back to the system with it. The
// megabytes a long stream passes through go round in these rather than
// through the allocator, which at hundreds of megabytes a second would hold
// on to as much freed memory again.
class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(size_t capacity) : capacity_(capacity) {
    void* pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(pages);
  }
  ~PageBuffer() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
  }
  PageBuffer(PageBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), capacity_(other.capacity_), size_(other.size_) {}
  PageBuffer& operator=(PageBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    return *this;
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  void resize(size_t size) { size_ = size; }  // at most the capacity; new bytes are as they were

 private:
  char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

struct Stretch {
  PageBuffer input;        // compressed bytes, padded
  uint64_t first_bit = 0;  // absolute position of input's first bit
  uint64_t stop_bit = 0;   // stop at the first block boundary at or after this
};

// The buffers going round between the reader, the workers and the
// hand-out, each big enough for a segment or a chunk's bytes (a chunk may
// pass its room by the last match).
class BufferPool {
 public:
  explicit BufferPool(size_t capacity) : capacity_(capacity) {}

  PageBuffer take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return PageBuffer(capacity_);
    PageBuffer buffer = std::move(free_.back());
    free_.pop_back();
    buffer.resize(0);
    return buffer;
  }
  void give(PageBuffer buffer) {
    if (buffer.data() == nullptr) return;
    std::lock_guard lock(mutex_);
    if (free_.size() < KEPT) free_.push_back(std::move(buffer));
  }

 private:
  static constexpr size_t KEPT = 24;
  const size_t capacity_;
  std::mutex mutex_;
  std::vector<PageBuffer> free_;
};

// What a thread keeps from one decode to the next.
struct Scratch {
  PageBuffer symbols;  // as 16-bit symbols
  Stretch stretch;
  std::shared_ptr<BufferPool> buffers;  // where a chunk's bytes come from
};

// Decodes blocks from one buffer into symbols, in front of which stand the
// window's bytes or placeholders.
class BlockDecoder {
 public:
  // Room for `capacity` symbols in the scratch's buffer.
  BlockDecoder(const uint8_t* input, size_t size, size_t capacity, Scratch& scratch)
      : bits_(input, size), capacity_(capacity), out_(room_for(scratch, capacity)) {}

  BitReader& bits() { return bits_; }
  uint16_t* symbols() { return out_; }
  size_t count() const { return count_; }
  void set_count(size_t count) { count_ = count; }

  // Reads a block's header and the block; `final` tells a last block.
  BlockEnd block(bool& final) {
    if (count_ >= capacity_) return BlockEnd::Full;
    if (!bits_.has(3)) return BlockEnd::Bad;
    final = bits_.take(1) != 0;
    switch (bits_.take(2)) {
      case 0: return stored();
      case 1: return fixed_tables() ? coded() : BlockEnd::Bad;
      case 2: return dynamic_tables() ? coded() : BlockEnd::Bad;
      default: return BlockEnd::Bad;
    }
  }

  // Only the header of a dynamic block, for telling a block's start.
  bool dynamic_tables() {
    if (!bits_.has(14)) return false;
    unsigned literals = bits_.take(5) + 257;
    unsigned distances = bits_.take(5) + 1;
    unsigned code_lengths = bits_.take(4) + 4;
    if (literals > 286 || distances > 30) return false;
    uint8_t lengths[320] = {0};
    unsigned kraft = 0;  // the code must be complete: its lengths sum to one
    for (unsigned i = 0; i < code_lengths; ++i) {
      unsigned length = bits_.take(3);
      lengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(length);
      if (length != 0) kraft += 128u >> length;
    }
    if (kraft != 128) return false;
    if (!lengths_code_.build(lengths, 19, 7, HuffmanTable::Kind::CodeLengths)) return false;
    std::memset(lengths, 0, sizeof lengths);
    for (unsigned i = 0; i < literals + distances;) {
      if (bits_.overrun()) return false;
      uint32_t entry = lengths_code_.lookup(bits_.peek());
      bits_.skip(entry & 0xff);
      unsigned symbol = entry >> 16;
      unsigned repeat = 0;
      uint8_t value = 0;
      if (symbol < 16) {
        lengths[i++] = static_cast<uint8_t>(symbol);
        continue;
      }
      if (symbol == 16) {
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = 3 + bits_.take(2);
      } else if (symbol == 17) {
        repeat = 3 + bits_.take(3);
      } else {
        repeat = 11 + bits_.take(7);
      }
      if (i + repeat > literals + distances) return false;
      std::fill_n(lengths + i, repeat, value);
      i += repeat;
    }
    if (bits_.overrun() || lengths[256] == 0) return false;
    return literal_code_.build(lengths, literals, LITERAL_BITS, HuffmanTable::Kind::Symbols) &&
           distance_code_.build(lengths + literals, distances, DISTANCE_BITS, HuffmanTable::Kind::Symbols);
  }

 private:
  static uint16_t* room_for(Scratch& scratch, size_t capacity) {
    const size_t bytes = (capacity + ROOM_FOR_MATCH) * sizeof(uint16_t);
    if (scratch.symbols.capacity() < bytes) scratch.symbols = PageBuffer(bytes);
    return reinterpret_cast<uint16_t*>(scratch.symbols.data());
  }

  BlockEnd stored() {
    bits_.align();
    if (!bits_.has(32)) return BlockEnd::Bad;
    uint32_t length = bits_.take(16);
    if ((length ^ 0xffff) != bits_.take(16)) return BlockEnd::Bad;
    if (!bits_.has(uint64_t{length} * 8)) return BlockEnd::Bad;
    if (count_ + length > capacity_) return BlockEnd::Full;
    const uint8_t* from = bits_.byte_at_position();
    std::copy_n(from, length, symbols() + count_);
    count_ += length;
    bits_.skip(length * 8);
    return BlockEnd::Done;
  }

  bool fixed_tables() {
    uint8_t lengths[320];
    std::fill_n(lengths, 144, 8);
    std::fill_n(lengths + 144, 112, 9);
    std::fill_n(lengths + 256, 24, 7);
    std::fill_n(lengths + 280, 8, 8);
    std::fill_n(lengths + 288, 32, 5);
    return literal_code_.build(lengths, 288, LITERAL_BITS, HuffmanTable::Kind::Symbols) &&
           distance_code_.build(lengths + 288, 32, DISTANCE_BITS, HuffmanTable::Kind::Symbols);
  }

  // The hot loop keeps the next bits in a register, refilled by whole bytes
  // without a branch (as libdeflate does): after a refill at least 56 bits
  // are there, enough for three literals or a whole match (at most 15 + 5 +
  // 15 + 13 = 48 bits). Input read past the end is the buffer's zero padding:
  // a block that ends past the input is refused.
  BlockEnd coded() {
    uint16_t* out = symbols();
    size_t count = count_;
    const uint8_t* const data = bits_.data();
    const uint8_t* const end = data + bits_.size_bytes();
    const uint8_t* next = data + (bits_.position() >> 3);
    uint64_t buffer = 0;
    unsigned available = 0;
    auto refill = [&] {
      uint64_t word;
      std::memcpy(&word, next, 8);
      buffer |= word << available;
      next += (63 - available) >> 3;
      available |= 56;
    };
    auto consume = [&](unsigned count_bits) {
      buffer >>= count_bits;
      available -= count_bits;
    };
    auto save = [&] {
      bits_.seek(static_cast<uint64_t>(next - data) * 8 - available);
      count_ = count;
    };
    refill();
    consume(static_cast<unsigned>(bits_.position() & 7));
    for (;;) {
      if (count >= capacity_) {
        save();
        return BlockEnd::Full;
      }
      if (next > end + 8) return BlockEnd::Bad;  // past every bit of the input
      refill();
      // Literals with short codes, the most common case, skip the subtable test.
      uint32_t entry = literal_code_.primary(buffer);
      if ((entry & HuffmanTable::LITERAL) != 0) {
        out[count++] = static_cast<uint16_t>(entry >> 16);
        consume(entry & 0xff);
        entry = literal_code_.primary(buffer);
        if ((entry & HuffmanTable::LITERAL) == 0) continue;
        out[count++] = static_cast<uint16_t>(entry >> 16);
        consume(entry & 0xff);
        entry = literal_code_.primary(buffer);
        if ((entry & HuffmanTable::LITERAL) == 0) continue;
        out[count++] = static_cast<uint16_t>(entry >> 16);
        consume(entry & 0xff);
        continue;
      }
      entry = literal_code_.lookup(buffer);
      unsigned used = entry & 0xff;
      unsigned symbol = entry >> 16;
      if (used == 0) return BlockEnd::Bad;
      if (symbol < 256) {  // a literal with a long code
        out[count++] = static_cast<uint16_t>(symbol);
        consume(used);
        continue;
      }
      if (symbol == 256) {
        consume(used);
        save();
        return bits_.overrun() ? BlockEnd::Bad : BlockEnd::Done;
      }
      symbol -= 257;
      if (symbol >= 29) return BlockEnd::Bad;
      uint64_t input = buffer >> used;
      unsigned extra = LENGTH_EXTRA[symbol];
      size_t length = LENGTH_BASE[symbol] + (input & ((1u << extra) - 1));
      input >>= extra;
      used += extra;
      entry = distance_code_.lookup(input);
      unsigned distance_used = entry & 0xff;
      unsigned distance_symbol = entry >> 16;
      if (distance_used == 0 || distance_symbol >= 30) return BlockEnd::Bad;
      input >>= distance_used;
      extra = DISTANCE_EXTRA[distance_symbol];
      size_t distance = DISTANCE_BASE[distance_symbol] + (input & ((1u << extra) - 1));
      consume(used + distance_used + extra);
      if (distance > count) return BlockEnd::Bad;
      const uint16_t* from = out + count - distance;
      uint16_t* to = out + count;
      for (size_t i = 0; i < length; ++i) to[i] = from[i];
      count += length;
    }
  }

  BitReader bits_;
  size_t capacity_;
  uint16_t* out_;
  size_t count_ = 0;
  HuffmanTable lengths_code_;
  HuffmanTable literal_code_;
  HuffmanTable distance_code_;
};

// Whether the 57 bits in `head` could open a dynamic block that is not the
// last: the type, the counts in range and, as far as the bits reach, the
// code lengths' own code not over-subscribed (complete, if it fits). Most
// positions fail here, without a table built.
bool could_start_dynamic(uint64_t head) {
  // What four 3-bit code lengths add to the Kraft sum, in 128ths.
  static constexpr auto KRAFT_OF_FOUR = [] {
    std::array<uint16_t, 4096> sums{};
    for (unsigned fields = 0; fields < 4096; ++fields) {
      for (unsigned i = 0; i < 4; ++i) {
        unsigned length = (fields >> (3 * i)) & 7;
        if (length != 0) sums[fields] = static_cast<uint16_t>(sums[fields] + (128u >> length));
      }
    }
    return sums;
  }();
  if ((head & 7) != 4 || ((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) return false;
  const unsigned lengths = static_cast<unsigned>((head >> 13) & 15) + 4;
  const unsigned seen = std::min(lengths, 13u);  // 17 + 13 * 3 bits fit in 57
  const uint64_t fields = (head >> 17) & ((uint64_t{1} << (3 * seen)) - 1);
  const unsigned kraft = KRAFT_OF_FOUR[fields & 0xfff] + KRAFT_OF_FOUR[(fields >> 12) & 0xfff] +
                         KRAFT_OF_FOUR[(fields >> 24) & 0xfff] + KRAFT_OF_FOUR[(fields >> 36) & 0xfff];
  return seen < lengths ? kraft <= 128 : kraft == 128;
}

// Whether the bits in `head`, at absolute `position`, could open a stored
// block that is not the last: zero padding to the byte, then a length and
// its complement.
bool could_start_stored(uint64_t head, uint64_t position) {
  if ((head & 7) != 0) return false;
  const unsigned pad = static_cast<unsigned>((8 - ((position + 3) & 7)) & 7);
  if (((head >> 3) & ((1u << pad) - 1)) != 0) return false;
  const uint64_t length = (head >> (3 + pad)) & 0xffff;
  return (length ^ 0xffff) == ((head >> (19 + pad)) & 0xffff);
}

// Symbols below 256 to bytes, sixteen at a time where the processor can.
void narrow(const uint16_t* from, size_t count, char* to) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < count; ++i) to[i] = static_cast<char>(from[i]);
}

// One past the last placeholder among `count` symbols (0 if there is none),
// looking sixteen at a time from the end where the processor can.
size_t end_of_placeholders(const uint16_t* symbols, size_t count) {
  size_t end = count;
#if defined(__SSE2__)
  const __m128i high_bytes = _mm_set1_epi16(static_cast<short>(0xff00));
  while (end >= 16) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + end - 16));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + end - 8));
    __m128i any = _mm_and_si128(_mm_or_si128(low, high), high_bytes);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xffff) break;
    end -= 16;
  }
#endif
  while (end > 0 && symbols[end - 1] < 256) --end;
  return end;
}

// What one decode of a stretch of the stream yields.
struct Chunk {
  bool ok = false;
  bool full = false;       // stopped for want of room, not for bad input
  uint64_t start_bit = 0;  // absolute, from the stream's first bit
  uint64_t end_bit = 0;    // where the next block starts
  bool final = false;      // the stream's last block ended here
  bool opens_stored = false;  // a guess that starts with a stored block
  std::vector<uint16_t> head;  // symbols up to the last placeholder
  PageBuffer tail;             // bytes after it
};

// Decodes blocks from `start` (relative to the stretch) until a boundary at
// or after the stop, in front of the output `prefix` symbols.
Chunk decode_from(const Stretch& stretch, uint64_t start, const std::vector<uint16_t>& prefix, size_t max_bytes,
                  Scratch& scratch) {
  Chunk chunk;
  const auto* input = reinterpret_cast<const uint8_t*>(stretch.input.data());
  BlockDecoder decoder(input, stretch.input.size() - PADDING, prefix.size() + max_bytes, scratch);
  std::copy(prefix.begin(), prefix.end(), decoder.symbols());
  decoder.set_count(prefix.size());
  decoder.bits().seek(start);
  const uint64_t stop = stretch.stop_bit - stretch.first_bit;
  for (;;) {
    bool final = false;
    BlockEnd end = decoder.block(final);
    if (end != BlockEnd::Done) {
      chunk.full = end == BlockEnd::Full;
      return chunk;
    }
    if (final || decoder.bits().position() >= stop) {
      chunk.final = final;
      break;
    }
  }
  chunk.ok = true;
  chunk.start_bit = stretch.first_bit + start;
  chunk.end_bit = stretch.first_bit + decoder.bits().position();
  const uint16_t* symbols = decoder.symbols() + prefix.size();
  size_t count = decoder.count() - prefix.size();
  const size_t head = end_of_placeholders(symbols, count);
  chunk.head.assign(symbols, symbols + head);
  chunk.tail = scratch.buffers->take();
  chunk.tail.resize(count - head);
  narrow(symbols + head, count - head, chunk.tail.data());
  return chunk;
}

// The placeholders a worker puts in front: 256 + i for window byte i.
const std::vector<uint16_t>& placeholders() {
  static const std::vector<uint16_t> window = [] {
    std::vector<uint16_t> symbols(WINDOW);
    for (size_t i = 0; i < WINDOW; ++i) symbols[i] = static_cast<uint16_t>(256 + i);
    return symbols;
  }();
  return window;
}

// A worker's guess: the first block start in the stretch's first segment
// from which the blocks decode up to the stop. Candidates that fail to
// decode are passed over; one that decodes but is no real start is caught
// when the chunks are joined.
Chunk decode_segment(const Stretch& stretch, uint64_t segment_bits, size_t max_bytes, Scratch& scratch) {
  const auto* input = reinterpret_cast<const uint8_t*>(stretch.input.data());
  const size_t size = stretch.input.size() - PADDING;
  BlockDecoder probe(input, size, 0, scratch);
  const uint64_t end = std::min<uint64_t>(segment_bits, uint64_t{size} * 8);
  // One load serves eight positions: shifted by up to 7, a word still holds 57 bits.
  for (uint64_t byte = 0; byte * 8 < end; ++byte) {
    uint64_t word;
    std::memcpy(&word, input + byte, 8);
    for (unsigned shift = 0; shift < 8 && byte * 8 + shift < end; ++shift) {
      const uint64_t position = byte * 8 + shift;
      const uint64_t head = word >> shift;
      const bool dynamic = could_start_dynamic(head);
      if (!dynamic && !could_start_stored(head, position)) continue;
      if (dynamic) {
        probe.bits().seek(position + 3);
        if (!probe.dynamic_tables()) continue;
      }
      Chunk chunk = decode_from(stretch, position, placeholders(), max_bytes, scratch);
      chunk.opens_stored = !dynamic;
      if (chunk.ok || chunk.full) return chunk;
    }
  }
  return {};
}

// A few threads taking tasks in order; stops and joins when it goes away.
class WorkerPool {
 public:
  WorkerPool(unsigned count, const std::shared_ptr<BufferPool>& buffers) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this, buffers] { run(buffers); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      tasks_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  bool empty() const { return threads_.empty(); }

  std::future<Chunk> submit(std::function<Chunk(Scratch&)> work) {
    auto task = std::make_shared<std::packaged_task<Chunk(Scratch&)>>(std::move(work));
    std::future<Chunk> result = task->get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back([task](Scratch& scratch) { (*task)(scratch); });
    }
    wake_.notify_one();
    return result;
  }

 private:
  void run(std::shared_ptr<BufferPool> buffers) {
    Scratch scratch;
    scratch.buffers = std::move(buffers);
    for (;;) {
      std::function<void(Scratch&)> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task(scratch);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(Scratch&)>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

class ParallelInflater::Impl {
 public:
  Impl(ReadRaw read, InflateTuning tuning)
      : read_(std::move(read)),
        tuning_(tuning),
        buffers_(std::make_shared<BufferPool>(std::max(tuning.segment_bytes, tuning.max_chunk_bytes + ROOM_FOR_MATCH))),
        pool_(std::max(1u, tuning.workers), buffers_) {
    scratch_.buffers = buffers_;
  }

  Result<Filled> fill(char* out, size_t length) {
    while (position_ == head_.size() + tail_.size()) {
      if (finished_) return Filled{};
      if (gave_up_) return Filled{0, true};
      Status advanced;
      try {
        advanced = advance();
      } catch (const std::exception&) {  // no memory or no thread: one core takes over
        advanced = give_up();
      }
      if (!advanced) return std::move(advanced).error();
    }
    size_t count = 0;
    if (position_ < head_.size()) {
      count = std::min(length, head_.size() - position_);
      std::memcpy(out, head_.data() + position_, count);
    }
    if (count < length && position_ + count >= head_.size() && tail_.size() > 0) {
      size_t at = position_ + count - head_.size();
      size_t more = std::min(length - count, tail_.size() - at);
      std::memcpy(out + count, tail_.data() + at, more);
      count += more;
    }
    position_ += count;
    delivered_ += count;
    return Filled{count, false};
  }

  uint64_t delivered() const { return delivered_; }
  Counts counts() const { return counts_; }

 private:
  using Segment = std::shared_ptr<const PageBuffer>;
  struct Pending {
    uint64_t segment;
    std::future<Chunk> chunk;
  };

  uint64_t segment_bits() const { return uint64_t{tuning_.segment_bytes} * 8; }

  // Reads segments up to and including `index`, if the stream has them.
  Status read_through(uint64_t index) {
    while (!raw_ended_ && first_segment_ + segments_.size() <= index) {
      PageBuffer bytes = buffers_->take();
      size_t filled = 0;
      while (filled < tuning_.segment_bytes) {
        auto n = read_(bytes.data() + filled, tuning_.segment_bytes - filled);
        if (!n) return std::move(n).error();
        if (*n == 0) break;
        filled += *n;
      }
      raw_ended_ = filled < tuning_.segment_bytes;
      if (filled == 0) {
        buffers_->give(std::move(bytes));
        break;
      }
      bytes.resize(filled);
      auto pool = buffers_;
      segments_.push_back(Segment(new PageBuffer(std::move(bytes)), [pool](const PageBuffer* segment) {
        pool->give(std::move(*const_cast<PageBuffer*>(segment)));
        delete segment;
      }));
    }
    return {};
  }

  bool has_segment(uint64_t index) const {
    return index >= first_segment_ && index < first_segment_ + segments_.size();
  }

  // Segment `index` and the one after it, joined and padded, for a decode
  // that starts in the first and runs into the second.
  std::vector<Segment> stretch_segments(uint64_t index) const {
    std::vector<Segment> parts;
    for (uint64_t i = index; i < index + 2 && has_segment(i); ++i) parts.push_back(segments_[i - first_segment_]);
    return parts;
  }

  size_t stretch_capacity() const { return 2 * tuning_.segment_bytes + PADDING; }

  static void join_segments(const std::vector<Segment>& parts, size_t capacity, uint64_t first_bit, uint64_t stop_bit,
                            Stretch& stretch) {
    if (stretch.input.capacity() < capacity) stretch.input = PageBuffer(capacity);
    size_t size = 0;
    for (const auto& part : parts) {
      std::memcpy(stretch.input.data() + size, part->data(), part->size());
      size += part->size();
    }
    std::memset(stretch.input.data() + size, 0, PADDING);
    stretch.input.resize(size + PADDING);
    stretch.first_bit = first_bit;
    stretch.stop_bit = stop_bit;
  }

  // Keeps a guess running for every segment up to `workers` ahead of `next`.
  Status launch_through(uint64_t next) {
    uint64_t last = next + std::max(1u, tuning_.workers);
    LF_RETURN_IF_ERROR(read_through(last + 1));
    uint64_t from = pending_.empty() ? next : pending_.back().segment + 1;
    for (uint64_t index = std::max(from, next); index <= last && has_segment(index); ++index) {
      auto parts = stretch_segments(index);
      const uint64_t bits = segment_bits();
      const size_t max_bytes = tuning_.max_chunk_bytes;
      const bool first = index == 0;
      const size_t capacity = stretch_capacity();
      pending_.push_back({index, pool_.submit([parts, index, bits, max_bytes, first, capacity](Scratch& scratch) {
                            join_segments(parts, capacity, index * bits, (index + 1) * bits, scratch.stretch);
                            if (first) return decode_from(scratch.stretch, 0, {}, max_bytes, scratch);
                            return decode_segment(scratch.stretch, bits, max_bytes, scratch);
                          })});
    }
    return {};
  }

  // The next chunk of output into head_ and tail_, or gave_up_ / finished_.
  Status advance() {
    if (pool_.empty()) return give_up();  // no thread could be started
    const uint64_t index = verified_bit_ / segment_bits();
    LF_RETURN_IF_ERROR(launch_through(index));
    while (!pending_.empty() && pending_.front().segment < index) pending_.pop_front();
    while (first_segment_ < index && !segments_.empty()) {
      segments_.pop_front();
      ++first_segment_;
    }
    if (!has_segment(index)) return give_up();  // the stream ends without its final block
    Chunk chunk;
    if (!pending_.empty() && pending_.front().segment == index) {
      chunk = pending_.front().chunk.get();
      pending_.pop_front();
    }
    if (!chunk.ok || !starts_where_expected(chunk)) {
      // A false start, or none: decode this stretch here, the window known.
      Stretch& stretch = scratch_.stretch;
      join_segments(stretch_segments(index), stretch_capacity(), index * segment_bits(), (index + 1) * segment_bits(),
                    stretch);
      std::vector<uint16_t> window(history_.size());
      std::transform(history_.begin(), history_.end(), window.begin(),
                     [](char byte) { return static_cast<uint16_t>(static_cast<unsigned char>(byte)); });
      chunk = decode_from(stretch, verified_bit_ - stretch.first_bit, window, tuning_.max_chunk_bytes, scratch_);
      if (!chunk.ok) return give_up();
      ++counts_.in_order;
    } else {
      ++counts_.guessed;
    }
    if (!resolve(chunk)) return give_up();
    verified_bit_ = chunk.end_bit;
    finished_ = chunk.final;
    return {};
  }

  // Whether a guess starts where the blocks before end. A stored block's
  // header is three bits and padding to the byte, which decoders skip: a
  // guess a bit or two off within the zeros around it decodes the same.
  bool starts_where_expected(const Chunk& chunk) const {
    if (chunk.start_bit == verified_bit_) return true;
    auto data_after_header = [](uint64_t bit) { return (bit + 3 + 7) / 8; };
    return chunk.opens_stored && bits_at(verified_bit_, 3) == 0 &&
           data_after_header(chunk.start_bit) == data_after_header(verified_bit_);
  }

  // `count` bits of the stream from absolute position `bit`, which must lie
  // in the segments at hand.
  uint32_t bits_at(uint64_t bit, unsigned count) const {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++bit) {
      uint64_t byte = bit / 8;
      uint64_t segment = byte / tuning_.segment_bytes;
      if (!has_segment(segment)) return ~0u;
      const PageBuffer& bytes = *segments_[segment - first_segment_];
      size_t at = static_cast<size_t>(byte % tuning_.segment_bytes);
      if (at >= bytes.size()) return ~0u;
      value |= static_cast<uint32_t>((static_cast<unsigned char>(bytes.data()[at]) >> (bit % 8)) & 1) << i;
    }
    return value;
  }

  // Fills the chunk's placeholders from the output before and makes it the
  // output ready to hand out.
  bool resolve(Chunk& chunk) {
    head_.resize(chunk.head.size());
    const size_t missing = WINDOW - std::min(WINDOW, history_.size());
    const char* window = history_.data() + history_.size() - (WINDOW - missing);
    for (size_t i = 0; i < chunk.head.size(); ++i) {
      uint16_t symbol = chunk.head[i];
      if (symbol < 256) {
        head_[i] = static_cast<char>(symbol);
        continue;
      }
      size_t at = symbol - 256u;
      if (at < missing) return false;  // before the stream's start
      head_[i] = window[at - missing];
    }
    buffers_->give(std::move(tail_));
    tail_ = std::move(chunk.tail);
    position_ = 0;
    // The window for the next chunk: the last 32 KiB of all output so far.
    const size_t from_tail = std::min(WINDOW, tail_.size());
    const size_t from_head = std::min(WINDOW - from_tail, head_.size());
    const size_t from_history = std::min(WINDOW - from_tail - from_head, history_.size());
    std::string window_now;
    window_now.reserve(WINDOW);
    window_now.append(history_, history_.size() - from_history, from_history);
    window_now.append(head_, head_.size() - from_head, from_head);
    window_now.append(tail_.data() + tail_.size() - from_tail, from_tail);
    history_ = std::move(window_now);
    return true;
  }

  Status give_up() {
    gave_up_ = true;
    head_.clear();
    buffers_->give(std::move(tail_));
    tail_ = PageBuffer();
    position_ = 0;
    return {};
  }

  ReadRaw read_;
  InflateTuning tuning_;
  std::shared_ptr<BufferPool> buffers_;
  std::deque<Segment> segments_;  // from first_segment_ on, as far as read
  uint64_t first_segment_ = 0;
  bool raw_ended_ = false;
  std::deque<Pending> pending_;
  uint64_t verified_bit_ = 0;  // where the next real block starts
  std::string history_;        // the last 32 KiB handed out, or all of it while shorter
  std::string head_;      // the output ready to hand out: the chunk's first bytes,
  PageBuffer tail_;       // those after its last placeholder,
  size_t position_ = 0;  // and how far into the two it has been handed out
  uint64_t delivered_ = 0;
  Counts counts_;
  Scratch scratch_;  // for the stretches decoded here
  bool finished_ = false;
  bool gave_up_ = false;
  WorkerPool pool_;  // last: its threads stop before the rest goes
};

ParallelInflater::ParallelInflater(ReadRaw read, InflateTuning tuning)
    : impl_(std::make_unique<Impl>(std::move(read), tuning)) {}

ParallelInflater::~ParallelInflater() = default;

Result<ParallelInflater::Filled> ParallelInflater::fill(char* out, size_t length) { return impl_->fill(out, length); }

uint64_t ParallelInflater::delivered() const { return impl_->delivered(); }

ParallelInflater::Counts ParallelInflater::counts() const { return impl_->counts(); }

}  // namespace lf
