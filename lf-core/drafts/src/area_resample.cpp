/*
 * Scales a picture in two steps, across and then down. The constructor works out the weights of
 * both axes; add_row scales one source row into `row_` and adds it, weighted, to the running sums
 * of the result rows it touches; finish rounds the sums to bytes. A counter alone tells which row
 * is being fed, so exactly in_height rows must come, in order.
 */
#include "area_resample.h"

#include <algorithm>
#include <cmath>

namespace lf {

// From 5 pixels to 2 the scale is 2.5: pixel 0 starts at 0 with weights 0.4, 0.4, 0.2, and pixel 1
// at 2 with 0.2, 0.4, 0.4.
std::vector<AreaResampler::Span> AreaResampler::spans(int in_size, int out_size) {
  const double scale = static_cast<double>(in_size) / out_size;
  std::vector<Span> out(static_cast<size_t>(out_size));
  for (int i = 0; i < out_size; ++i) {
    const double begin = i * scale;
    const double end = std::min<double>((i + 1) * scale, in_size);
    Span& span = out[static_cast<size_t>(i)];
    span.first = std::min(static_cast<int>(begin), in_size - 1);
    for (int j = span.first; j < in_size && j < end; ++j) {
      const double covered = std::min<double>(end, j + 1) - std::max<double>(begin, j);
      if (covered > 0) span.weights.push_back(static_cast<float>(covered / scale));
    }
    // Without a weight the result pixel would stay 0, which is black.
    if (span.weights.empty()) span.weights.push_back(1.0f);
  }
  return out;
}

AreaResampler::AreaResampler(int in_width, int in_height, int bands, int out_width, int out_height)
    : bands_(bands),
      out_width_(out_width),
      out_height_(out_height),
      columns_(spans(in_width, out_width)),
      row_targets_(static_cast<size_t>(in_height)),
      row_(static_cast<size_t>(out_width) * static_cast<size_t>(bands)),
      sums_(row_.size() * static_cast<size_t>(out_height)) {
  // Turned from per result row to per source row, because add_row sees each source row once and
  // does not keep it.
  const std::vector<Span> rows = spans(in_height, out_height);
  for (int i = 0; i < out_height; ++i) {
    const Span& span = rows[static_cast<size_t>(i)];
    for (size_t k = 0; k < span.weights.size(); ++k) {
      row_targets_[static_cast<size_t>(span.first) + k].emplace_back(i, span.weights[k]);
    }
  }
}

void AreaResampler::add_row(const uint8_t* row) {
  const auto& targets = row_targets_[static_cast<size_t>(next_row_++)];
  if (targets.empty()) return;
  const size_t bands = static_cast<size_t>(bands_);
  for (int x = 0; x < out_width_; ++x) {
    const Span& span = columns_[static_cast<size_t>(x)];
    float* out = &row_[static_cast<size_t>(x) * bands];
    std::fill(out, out + bands, 0.0f);
    const uint8_t* in = row + static_cast<size_t>(span.first) * bands;
    for (float weight : span.weights) {
      for (size_t b = 0; b < bands; ++b) out[b] += weight * in[b];
      in += bands;
    }
  }
  for (const auto& [target, weight] : targets) {
    float* sum = &sums_[static_cast<size_t>(target) * row_.size()];
    for (size_t i = 0; i < row_.size(); ++i) sum[i] += weight * row_[i];
  }
}

Pixels AreaResampler::finish() const {
  Pixels out{out_width_, out_height_, bands_, std::vector<uint8_t>(sums_.size())};
  for (size_t i = 0; i < sums_.size(); ++i) {
    // Rounding keeps a white area at 255 when float weights add up to slightly less than 1.
    out.samples[i] = static_cast<uint8_t>(std::clamp(std::lround(sums_[i]), 0L, 255L));
  }
  return out;
}

}  // namespace lf
