#include "align/held_page.h"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "align/wide_loops.h"
#include "base/exceptions.h"
#include "imaging/bitmap.h"

namespace orvandel {
namespace {

// A page is tens of megabytes, and faulting it in 4 KiB at a time costs as much as decoding
// it once; in huge pages, where the system grants them, a worker's first page costs little.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::uint8_t* AllocatePage(std::size_t bytes) {
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  ::madvise(memory, rounded, MADV_HUGEPAGE);
  return static_cast<std::uint8_t*>(memory);
}

// Adds a row's bytes to the column sums, or starts them with it.
ORVANDEL_WIDE_LOOPS void SumRow(const std::uint8_t* row, std::size_t bytes, bool first,
                                std::uint16_t* sums) {
  if (first) {
    for (std::size_t i = 0; i < bytes; ++i) sums[i] = row[i];
  } else {
    for (std::size_t i = 0; i < bytes; ++i) sums[i] += row[i];
  }
}

// Blocks first … blocks − 1 of a reduced row: each block's gray mean from the column sums of
// `rows` rows, the blue, green and red sums of a block's columns first, then the gray weights
// once.
ORVANDEL_WIDE_LOOPS void ReduceBlocks(const std::uint16_t* sums, int width, int factor, int rows,
                                      float* out, int first, int blocks) {
  const float full = 1.0f / (256.0f * static_cast<float>(rows * factor));
  for (int block = first; block < blocks; ++block) {
    const int x_begin = block * factor;
    const int x_end = std::min(x_begin + factor, width);
    std::uint32_t b = 0, g = 0, r = 0;
    for (int x = x_begin; x < x_end; ++x) {
      b += sums[3 * x];
      g += sums[3 * x + 1];
      r += sums[3 * x + 2];
    }
    const float weight = x_end - x_begin == factor
                             ? full
                             : 1.0f / (256.0f * static_cast<float>(rows * (x_end - x_begin)));
    out[block] = (29.0f * b + 150.0f * g + 77.0f * r) * weight;
  }
}

// Blocks of four columns and `rows` rows (at most 4; the factor of a page scanned as the
// reference was) straight from the held rows, the first at `top`, `stride` bytes apart, four
// blocks at a time: each row's 48 bytes of them are three vectors, added up over the rows (at
// most 4 × 255, so they fit signed 16 bits), whose products with the gray weights (repeating
// every three bytes) add up in pairs to six values a block. Returns how many blocks it
// reduced, all of them whole; the same means as ReduceBlocks, whose float sums of whole
// numbers are exact.
__attribute__((target("avx2"))) int ReduceFourColumnBlocks(const std::uint8_t* top,
                                                            std::size_t stride, int rows,
                                                            float* out, int blocks) {
  const __m256i weights[3] = {
      _mm256_setr_epi16(29, 150, 77, 29, 150, 77, 29, 150, 77, 29, 150, 77, 29, 150, 77, 29),
      _mm256_setr_epi16(150, 77, 29, 150, 77, 29, 150, 77, 29, 150, 77, 29, 150, 77, 29, 150),
      _mm256_setr_epi16(77, 29, 150, 77, 29, 150, 77, 29, 150, 77, 29, 150, 77, 29, 150, 77)};
  const float weight = 1.0f / (256.0f * static_cast<float>(rows * 4));
  alignas(32) std::int32_t pairs[24];
  int block = 0;
  for (; block + 4 <= blocks; block += 4) {
    const std::uint8_t* group = top + 12 * static_cast<std::size_t>(block);
    for (int v = 0; v < 3; ++v) {
      __m256i sums = _mm256_setzero_si256();
      for (int r = 0; r < rows; ++r) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + r * stride + 16 * v));
        sums = _mm256_add_epi16(sums, _mm256_cvtepu8_epi16(bytes));
      }
      _mm256_store_si256(reinterpret_cast<__m256i*>(pairs + 8 * v),
                         _mm256_madd_epi16(sums, weights[v]));
    }
    for (int k = 0; k < 4; ++k) {
      const std::int32_t* p = pairs + 6 * k;
      out[block + k] = static_cast<float>(p[0] + p[1] + p[2] + p[3] + p[4] + p[5]) * weight;
    }
  }
  return block;
}

// Between four pixels' values (upper left, upper right, lower left, lower right) at fractions
// fx across and fy down.
float Bilinear(float p00, float p01, float p10, float p11, float fx, float fy) {
  const float top = p00 + (p01 - p00) * fx;
  const float bottom = p10 + (p11 - p10) * fx;
  return top + (bottom - top) * fy;
}

// The gray of `count` pixels of blue, green, red bytes, as HeldPage::Gray gives it: the
// weighted sum is a whole number below 2^24, so summed as integers it is the same float.
ORVANDEL_WIDE_LOOPS void GrayRow(const std::uint8_t* bgr, int count, float* gray) {
  for (int x = 0; x < count; ++x) {
    const std::uint8_t* p = bgr + 3 * x;
    gray[x] = static_cast<float>(29 * p[0] + 150 * p[1] + 77 * p[2]) * (1.0f / 256);
  }
}

// Row j of AddGrayGrid's samples, all inside `box` (the page's gray from box_x, box_y on),
// added to out[0 … columns − 1].
ORVANDEL_WIDE_LOOPS void AddBilinearRow(Point start, Point step, Point row_step, int j,
                                        int columns, const GrayImage& box, int box_x, int box_y,
                                        float* out) {
  const int last_x = box_x + box.width - 2, last_y = box_y + box.height - 2;
  const float* pixels = box.pixels.data();
  for (int i = 0; i < columns; ++i) {
    const double px = start.x + i * step.x + j * row_step.x;
    const double py = start.y + i * step.y + j * row_step.y;
    // Inside the box a cast floors; held within it against the last bit of rounding.
    const int x0 = std::min(static_cast<int>(px), last_x);
    const int y0 = std::min(static_cast<int>(py), last_y);
    const float fx = static_cast<float>(px - x0), fy = static_cast<float>(py - y0);
    const float* upper = pixels + static_cast<std::ptrdiff_t>(y0 - box_y) * box.width + (x0 - box_x);
    const float* lower = upper + box.width;
    out[i] += Bilinear(upper[0], upper[1], lower[0], lower[1], fx, fy);
  }
}

// Asked while statics are made, which may come before the runtime's own look at the processor.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

void HeldPage::Free::operator()(std::uint8_t* memory) const { std::free(memory); }

GrayImage Reduce(const GrayImage& image, int factor) {
  GrayImage reduced;
  ReduceInto(image, factor, reduced);
  return reduced;
}

void ReduceInto(const GrayImage& image, int factor, GrayImage& reduced) {
  reduced.Resize((image.width + factor - 1) / factor, (image.height + factor - 1) / factor);
  std::fill(reduced.pixels.begin(), reduced.pixels.end(), 0.0f);
  for (int y = 0; y < image.height; ++y) {
    const float* row = image.Row(y);
    float* out = reduced.Row(y / factor);
    for (int block = 0; block < reduced.width; ++block) {
      const int x_end = std::min((block + 1) * factor, image.width);
      for (int x = block * factor; x < x_end; ++x) out[block] += row[x];
    }
  }
  for (int y = 0; y < reduced.height; ++y) {
    const int rows = std::min(factor, image.height - y * factor);
    float* out = reduced.Row(y);
    for (int x = 0; x < reduced.width; ++x) {
      out[x] /= static_cast<float>(rows * std::min(factor, image.width - x * factor));
    }
  }
}

void HeldPage::Start(int width, int height, int factor) {
  Start(width, height, factor, {0, height});
}

void HeldPage::Start(int width, int height, int factor, RowBand rows) {
  // A page is held as one bitmap would be, and so within the same bounds; a block's sums of
  // up to kLargestFactor rows of bytes fit 16 bits.
  if (BitmapBytes(width, height) == 0 || factor > kLargestFactor) throw OutOfResources();
  width_ = width;
  height_ = height;
  factor_ = factor;
  rows_ = {rows.begin / factor * factor, rows.end};
  const std::size_t bytes = 3 * static_cast<std::size_t>(width) * height;
  if (bytes != bgr_bytes_) {
    // The old page goes first, so that two are never held together.
    bgr_.reset();
    bgr_bytes_ = 0;
    bgr_.reset(AllocatePage(bytes));
    bgr_bytes_ = bytes;
  }
  reduced_.Resize((width + factor - 1) / factor, (height + factor - 1) / factor);
  // Reduced rows outside the band stay white; those inside are written as their rows come.
  const auto white_rows = [this](int begin, int end) {
    std::fill(reduced_.pixels.begin() + static_cast<std::ptrdiff_t>(begin) * reduced_.width,
              reduced_.pixels.begin() + static_cast<std::ptrdiff_t>(end) * reduced_.width, 255.0f);
  };
  white_rows(0, rows_.begin / factor);
  white_rows((rows_.end + factor - 1) / factor, reduced_.height);
  sums_.resize(3 * static_cast<std::size_t>(width));
  SetLanding();
}

void HeldPage::SetLanding() {
  landing_row_.resize(3 * static_cast<std::size_t>(width_) + 24);
  const auto address = reinterpret_cast<std::uintptr_t>(landing_row_.data());
  landing_ = landing_row_.data() + (24 - address % 16) % 16;
}

void HeldPage::Row(int y, const std::uint8_t* bgr) {
  if (y < rows_.begin || y >= rows_.end) return;
  const std::size_t bytes = 3 * static_cast<std::size_t>(width_);
  std::uint8_t* held = bgr_.get() + static_cast<std::size_t>(y) * bytes;
  std::memcpy(held, bgr, bytes);
  const bool four = factor_ == 4 && kHasAvx2;
  // Sums per column and channel over the block's rows while the row is in the cache; the
  // gray weights then apply once per block. Blocks of four columns are summed from the held
  // rows when their last row came, all but those at the right edge.
  if (!four) SumRow(held, bytes, y % factor_ == 0, sums_.data());
  if ((y + 1) % factor_ != 0 && y + 1 != rows_.end) return;
  const int rows = y % factor_ + 1;
  float* out = reduced_.Row(y / factor_);
  int first = 0;
  if (four) {
    const std::uint8_t* top = Pixels(y - rows + 1);
    first = ReduceFourColumnBlocks(top, bytes, rows, out, width_ / 4);
    for (std::size_t c = 12 * static_cast<std::size_t>(first); c < bytes; ++c) {
      std::uint16_t sum = 0;
      for (int r = 0; r < rows; ++r) sum += top[r * bytes + c];
      sums_[c] = sum;
    }
  }
  ReduceBlocks(sums_.data(), width_, factor_, rows, out, first, reduced_.width);
}

namespace {

// `image` turned clockwise by one quarter (`clockwise`) or by three.
void TurnQuarter(GrayImage& image, bool clockwise) {
  GrayImage turned;
  turned.Resize(image.height, image.width);
  for (int y = 0; y < turned.height; ++y) {
    for (int x = 0; x < turned.width; ++x) {
      turned.Row(y)[x] = clockwise ? image.Row(image.height - 1 - x)[y]
                                   : image.Row(x)[image.width - 1 - y];
    }
  }
  image = std::move(turned);
}

}  // namespace

void HeldPage::TurnClockwise(int turns) {
  turns = ((turns % 4) + 4) % 4;
  if (turns == 0) return;
  if (turns == 2) {
    // Upside down: pixel i and pixel n − 1 − i change places, in place.
    const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
    std::uint8_t* bgr = bgr_.get();
    for (std::size_t i = 0, j = pixels - 1; i < j; ++i, --j) {
      for (int c = 0; c < 3; ++c) std::swap(bgr[3 * i + c], bgr[3 * j + c]);
    }
    std::reverse(reduced_.pixels.begin(), reduced_.pixels.end());
    return;
  }
  const bool clockwise = turns == 1;
  const int width = height_, height = width_;
  std::unique_ptr<std::uint8_t[], Free> turned(AllocatePage(bgr_bytes_));
  // In tiles, so that the columns read stay in the cache.
  constexpr int kTile = 64;
  for (int y0 = 0; y0 < height; y0 += kTile) {
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int y_end = std::min(y0 + kTile, height), x_end = std::min(x0 + kTile, width);
      for (int y = y0; y < y_end; ++y) {
        std::uint8_t* out = turned.get() + (static_cast<std::size_t>(y) * width) * 3;
        for (int x = x0; x < x_end; ++x) {
          // Clockwise, pixel (x, y) of the result was (y, height_ − 1 − x) of the page.
          const int source_x = clockwise ? y : width_ - 1 - y;
          const int source_y = clockwise ? height_ - 1 - x : x;
          std::memcpy(out + 3 * x, Pixels(source_y) + 3 * source_x, 3);
        }
      }
    }
  }
  bgr_ = std::move(turned);
  width_ = width;
  height_ = height;
  rows_ = {0, height_};
  TurnQuarter(reduced_, clockwise);
  sums_.resize(3 * static_cast<std::size_t>(width_));
  SetLanding();
}

void HeldPage::AddGrayGrid(Point start, Point step, Point row_step, int columns, int rows,
                           GrayImage& box, float* out) const {
  auto at = [&](int i, int j) {
    return Point{start.x + i * step.x + j * row_step.x, start.y + i * step.y + j * row_step.y};
  };
  // An affine grid's extremes lie at its corners.
  double low_x = HUGE_VAL, low_y = HUGE_VAL, high_x = -HUGE_VAL, high_y = -HUGE_VAL;
  for (const int i : {0, columns - 1}) {
    for (const int j : {0, rows - 1}) {
      const Point p = at(i, j);
      low_x = std::min(low_x, p.x), low_y = std::min(low_y, p.y);
      high_x = std::max(high_x, p.x), high_y = std::max(high_y, p.y);
    }
  }
  if (!(low_x >= 0 && low_y >= rows_.begin && high_x < width_ - 1 && high_y < rows_.end - 1)) {
    // A window reaching beyond the rows held, seldom: each sample on its own.
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        const Point p = at(i, j);
        out[j * columns + i] += SampleGray(p.x, p.y);
      }
    }
    return;
  }
  const int box_x = static_cast<int>(low_x), box_y = static_cast<int>(low_y);
  box.Resize(static_cast<int>(high_x) + 2 - box_x, static_cast<int>(high_y) + 2 - box_y);
  for (int y = 0; y < box.height; ++y) {
    GrayRow(Pixels(box_y + y) + 3 * static_cast<std::size_t>(box_x), box.width, box.Row(y));
  }
  for (int j = 0; j < rows; ++j) {
    AddBilinearRow(start, step, row_step, j, columns, box, box_x, box_y, out + j * columns);
  }
}

float HeldPage::SampleGray(double x, double y) const {
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
  const float fx = static_cast<float>(x - fx0), fy = static_cast<float>(y - fy0);
  float p00, p01, p10, p11;
  if (x0 >= 0 && y0 >= rows_.begin && x0 + 1 < width_ && y0 + 1 < rows_.end) {
    p00 = Gray(x0, y0), p01 = Gray(x0 + 1, y0), p10 = Gray(x0, y0 + 1), p11 = Gray(x0 + 1, y0 + 1);
  } else {
    auto at = [this](int px, int py) {
      return px < 0 || py < rows_.begin || px >= width_ || py >= rows_.end ? 255.0f : Gray(px, py);
    };
    p00 = at(x0, y0), p01 = at(x0 + 1, y0), p10 = at(x0, y0 + 1), p11 = at(x0 + 1, y0 + 1);
  }
  return Bilinear(p00, p01, p10, p11, fx, fy);
}

}  // namespace orvandel
