#pragma once

#include <algorithm>
#include <vector>

namespace orvandel {

/// A gray picture, row after row, one float a pixel (0 black … 255 white).
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;

  void Resize(int new_width, int new_height) {
    width = new_width;
    height = new_height;
    pixels.resize(static_cast<std::size_t>(width) * height);
  }
  float* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
  const float* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
  /// Bilinear between the pixel centres; points beyond the edge take the edge's value.
  float Sample(double x, double y) const {
    x = std::clamp(x, 0.0, width - 1.0);
    y = std::clamp(y, 0.0, height - 1.0);
    const int x0 = std::min(static_cast<int>(x), width - 2 < 0 ? 0 : width - 2);
    const int y0 = std::min(static_cast<int>(y), height - 2 < 0 ? 0 : height - 2);
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const float* r0 = Row(y0);
    const float* r1 = Row(y1);
    const float top = r0[x0] + (r0[x1] - r0[x0]) * fx;
    const float bottom = r1[x0] + (r1[x1] - r1[x0]) * fx;
    return top + (bottom - top) * fy;
  }
};

/// Each pixel of the result the mean of factor × factor pixels of `image` (fewer at the right
/// and bottom edges).
GrayImage Reduce(const GrayImage& image, int factor);
/// The same into `reduced`, reusing its memory.
void ReduceInto(const GrayImage& image, int factor, GrayImage& reduced);

}  // namespace orvandel
