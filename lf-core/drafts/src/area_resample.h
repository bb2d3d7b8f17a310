// Area averaging: each pixel of the result is the average of the part of
// the source picture it covers, weighted by how much of each source pixel
// falls inside it. The same rule enlarges (a result pixel then covers part
// of one or two source pixels). Rows are fed one at a time, top to bottom,
// so a large source never has to be in memory whole.
#pragma once

#include <cstdint>
#include <vector>

#include "pixels.h"

namespace lf {

class AreaResampler {
 public:
  // Sizes are at least 1; `bands` is that of the rows fed and the result.
  AreaResampler(int in_width, int in_height, int bands, int out_width, int out_height);

  // The next source row: in_width * bands samples.
  void add_row(const uint8_t* row);

  // The result, once every source row was added.
  Pixels finish() const;

 private:
  // The source pixels one result pixel covers along an axis, with weights
  // that add up to 1.
  struct Span {
    int first = 0;
    std::vector<float> weights;
  };
  static std::vector<Span> spans(int in_size, int out_size);

  int bands_;
  int out_width_;
  int out_height_;
  std::vector<Span> columns_;
  // For each source row, the result rows it feeds and its weight in each.
  std::vector<std::vector<std::pair<int, float>>> row_targets_;
  std::vector<float> row_;  // the current row, scaled across
  std::vector<float> sums_;
  int next_row_ = 0;
};

}  // namespace lf
