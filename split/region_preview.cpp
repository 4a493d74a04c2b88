/*
 * Draws a picture at a given scale with numbered region marks on it, row by row. DrawPreview first
 * turns the regions into marks in preview pixels, then has the picture push its decoded rows into
 * the scaler; each scaled row comes back through a callback that paints the marks onto it in place
 * and hands it to the caller. A mark therefore has to work out from y alone what it adds to a row.
 * Marks are painted in region order, so a later region covers an earlier one.
 */
#include "split/region_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/exceptions.h"
#include "imaging/row_scaler.h"

namespace orvandel {
namespace {

// Digits 0–9, 5 × 7 pixels each, one row a byte (bit 4 the leftmost pixel).
constexpr std::array<std::array<std::uint8_t, 7>, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};
// Each font pixel is drawn as a square of this many preview pixels.
constexpr int kFontScale = 2;
constexpr int kDigitAdvance = 6 * kFontScale;
constexpr int kLabelPadding = 2;
// 7 font rows of 2 pixels and 2 pixels of padding above and below: 18 preview rows.
constexpr int kLabelHeight = 7 * kFontScale + 2 * kLabelPadding;
constexpr int kCrossArm = 6;
constexpr PreviewColour kWhite{255, 255, 255};

// One region as drawn on the preview, in preview pixels; the outline covers columns
// left … right − 1 and rows top … bottom − 1.
struct Mark {
  PreviewColour colour;
  bool cross = false;
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  std::string number;
  std::int64_t label_x = 0, label_y = 0, label_width = 0;
};

// Fills columns x0 … x1 − 1 of a row of `width` pixels, as far as they lie in it.
void FillSpan(std::uint8_t* row, int width, std::int64_t x0, std::int64_t x1, PreviewColour c) {
  // Callers may pass spans that lie partly or wholly outside the row; when nothing is left of one,
  // x0 is not below x1 and the loop writes nothing.
  x0 = std::max<std::int64_t>(x0, 0);
  x1 = std::min<std::int64_t>(x1, width);
  for (std::uint8_t* pixel = row + 3 * x0; x0 < x1; ++x0, pixel += 3) {
    pixel[0] = c.b;
    pixel[1] = c.g;
    pixel[2] = c.r;
  }
}

// Draws the regions' marks row by row over the scaled picture.
class Overlay {
 public:
  Overlay(const std::vector<Region>& regions, int page_width, int page_height, double scale,
          int width, int height)
      : width_(width) {
    // Left and top round down, right and bottom round up, so a mark covers at least the scaled
    // region: at scale 0.3, X1 = 5 gives 1 and X2 = 8 gives 3.
    const auto at = [scale](std::int32_t v) {
      return static_cast<std::int64_t>(std::floor(v * scale));
    };
    const auto after = [scale](std::int32_t v) {
      return static_cast<std::int64_t>(std::ceil(v * scale));
    };
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const Region& r = regions[i];
      Mark mark;
      mark.colour =
          RegionWarning(r, page_width, page_height).empty() ? kPreviewRegion : kPreviewWarning;
      mark.cross = !r.HasArea();
      mark.left = at(r.X1);
      mark.top = at(r.Y1);
      mark.right = std::max(after(r.X2), mark.left + 1);
      mark.bottom = std::max(after(r.Y2), mark.top + 1);
      mark.number = std::to_string(i + 1);
      mark.label_width =
          static_cast<std::int64_t>(mark.number.size()) * kDigitAdvance + 2 * kLabelPadding;
      // std::clamp needs its upper bound to be no less than its lower one, hence the inner max: on
      // a preview narrower than the label the bound becomes 0 and the label is cut off at the
      // right.
      mark.label_x = std::clamp<std::int64_t>(mark.left, 0,
                                              std::max<std::int64_t>(width - mark.label_width, 0));
      mark.label_y = std::clamp<std::int64_t>(mark.top, 0, std::max(height - kLabelHeight, 0));
      marks_.push_back(std::move(mark));
    }
  }

  void DrawRow(std::int64_t y, std::uint8_t* row) const {
    for (const Mark& mark : marks_) {
      if (mark.cross) {
        DrawCross(mark, y, row);
      } else {
        DrawOutline(mark, y, row);
      }
      DrawLabel(mark, y, row);
    }
  }

 private:
  void DrawOutline(const Mark& m, std::int64_t y, std::uint8_t* row) const {
    if (y < m.top || y >= m.bottom) return;
    // In a rectangle thinner than the line, the line shrinks to fit, so a region one pixel wide
    // gets one column and nothing is painted outside it.
    const std::int64_t line_x = std::min<std::int64_t>(kPreviewLine, m.right - m.left);
    const std::int64_t line_y = std::min<std::int64_t>(kPreviewLine, m.bottom - m.top);
    if (y < m.top + line_y || y >= m.bottom - line_y) {
      FillSpan(row, width_, m.left, m.right, m.colour);
      return;
    }
    FillSpan(row, width_, m.left, m.left + line_x, m.colour);
    FillSpan(row, width_, m.right - line_x, m.right, m.colour);
  }

  void DrawCross(const Mark& m, std::int64_t y, std::uint8_t* row) const {
    // The horizontal bar is rows top - 1 and top, 13 pixels long; the other rows within 6 of the
    // centre get the vertical bar, two pixels wide.
    if (y >= m.top - 1 && y < m.top + 1) {
      FillSpan(row, width_, m.left - kCrossArm, m.left + kCrossArm + 1, m.colour);
    } else if (y >= m.top - kCrossArm && y <= m.top + kCrossArm) {
      FillSpan(row, width_, m.left - 1, m.left + 1, m.colour);
    }
  }

  void DrawLabel(const Mark& m, std::int64_t y, std::uint8_t* row) const {
    if (y < m.label_y || y >= m.label_y + kLabelHeight) return;
    FillSpan(row, width_, m.label_x, m.label_x + m.label_width, m.colour);
    // Division truncates toward zero, so the second padding row above the digits would give font
    // row 0; it is the kLabelPadding test that leaves it blank. With label_y = 10, row 15 gives
    // (15 - 10 - 2) / 2 = font row 1.
    const std::int64_t font_row = (y - m.label_y - kLabelPadding) / kFontScale;
    if (y - m.label_y < kLabelPadding || font_row >= 7) return;
    for (std::size_t i = 0; i < m.number.size(); ++i) {
      const std::uint8_t bits =
          kDigits[static_cast<std::size_t>(m.number[i] - '0')][static_cast<std::size_t>(font_row)];
      const std::int64_t left =
          m.label_x + kLabelPadding + static_cast<std::int64_t>(i) * kDigitAdvance;
      for (int col = 0; col < 5; ++col) {
        if ((bits >> (4 - col) & 1) != 0) {
          FillSpan(row, width_, left + col * kFontScale, left + (col + 1) * kFontScale, kWhite);
        }
      }
    }
  }

  int width_;
  std::vector<Mark> marks_;
};

}  // namespace

int PreviewSide(int side, double scale) {
  return std::max(1, static_cast<int>(std::lround(side * scale)));
}

std::string RegionWarning(const Region& region, int page_width, int page_height) {
  // Area is tested first, so a region that has none and also lies off the page is reported as
  // having no area.
  if (!region.HasArea()) return "has no area";
  if (!region.IsOnPage(page_width, page_height)) return "reaches outside the page";
  return {};
}

void DrawPreview(Picture& picture, const std::vector<Region>& regions, double scale,
                 const std::function<void(const std::uint8_t* bgr)>& row) {
  const int width = PreviewSide(picture.Width(), scale);
  const int height = PreviewSide(picture.Height(), scale);
  // The product is formed in 64 bits, as two int sides can overflow int, and it is checked before
  // the marks and the scaler are built.
  if (std::int64_t{width} * height > kMaxPreviewPixels) throw OutOfResources();
  const Overlay overlay(regions, picture.Width(), picture.Height(), scale, width, height);
  RowScaler scaler(std::max(picture.Width(), 1), std::max(picture.Height(), 1), width, height,
                   [&overlay, &row](int y, std::uint8_t* bgr) {
                     overlay.DrawRow(y, bgr);
                     row(bgr);
                   });
  // A picture without pixels is never decoded, but the scaler, built with source sides of at least
  // 1, is still finished.
  if (picture.Width() > 0 && picture.Height() > 0) picture.Draw(picture.Height(), scaler);
  scaler.Finish();
}

}  // namespace orvandel
