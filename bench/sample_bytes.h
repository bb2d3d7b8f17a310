// Sample files for the benchmarks that stream large files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace lf::bench {

// Text-like bytes that deflate to about a third, like worksheets would.
inline void write_text_like(const std::filesystem::path& path, uint64_t size) {
  static const char* const WORDS[] = {"lesson ", "fair ", "worksheet ", "grade ", "maths ", "reading ",
                                       "phonics\n", "science ", "bundle ", "review\n", "answer ", "key "};
  std::ofstream out(path, std::ios::binary);
  std::string block;
  uint32_t state = 1;
  for (uint64_t written = 0; written < size; written += block.size()) {
    block.clear();
    while (block.size() < (1 << 20)) {
      state = state * 1664525u + 1013904223u;
      block += WORDS[(state >> 16) % 12];
      block += static_cast<char>('0' + (state >> 8) % 75);
    }
    block.resize(static_cast<size_t>(std::min<uint64_t>(block.size(), size - written)));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace lf::bench
