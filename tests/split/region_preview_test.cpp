/*
 * Checks the preview of a page with its regions outlined, and the warnings about unusable regions.
 * The page is small and striped, so the expected colour of any pixel follows from its column and
 * the scale. Draw collects the rows that DrawPreview passes to its callback, and the tests then
 * look up single pixels through Preview::At.
 */
#include "split/region_preview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_reader.h"
#include "support/picture_bytes.h"

namespace orvandel {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Gray columns alternating 0 and 200: a reduction by half gives 100 everywhere.
std::string StripedPage() {
  Bitmap page(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* pixel = page.Row(y) + 3 * x;
      pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(x % 2 * 200);
    }
  }
  return std::string(page.BmpFile());
}

// Rows are kept in the order in which they arrive, with three bytes a pixel. At does not check its
// arguments, so a test has to make sure of the row count first.
struct Preview {
  int width = 0;
  std::vector<std::vector<std::uint8_t>> rows;
  PreviewColour At(int x, int y) const {
    const std::uint8_t* p = &rows[static_cast<std::size_t>(y)][3 * static_cast<std::size_t>(x)];
    return {p[0], p[1], p[2]};
  }
};

Preview Draw(const std::vector<Region>& regions, double scale) {
  const std::unique_ptr<Picture> page = ReadBmp(StripedPage());
  Preview preview;
  // Set before drawing because the callback gets a bare pointer without a length and takes from
  // here how many bytes to copy.
  preview.width = PreviewSide(kWidth, scale);
  DrawPreview(*page, regions, scale, [&preview](const std::uint8_t* bgr) {
    preview.rows.emplace_back(bgr, bgr + 3 * preview.width);
  });
  return preview;
}

constexpr PreviewColour Gray(std::uint8_t v) { return {v, v, v}; }

// A region on the page, one reaching off it, one without area.
const std::vector<Region> kRegions = {{20, 10, 120, 80}, {150, 110, 170, 130}, {5, 100, 5, 110}};

// The right and bottom edges are exclusive. The first region spans x from 20 to 120, so its
// vertical lines cover columns 20, 21 and 118, 119. The lines stay two preview pixels wide at
// every scale: at 2 the right one covers 238 and 239, at 1/2 it covers 58 and 59. Beside the lines
// the page must show unchanged: column 42 at scale 2 is page column 21, which is odd and therefore
// 200.
TEST(RegionPreviewTest, OutlinesLieInsideTheRegionsEdges) {
  struct Probe {
    double scale;
    int x, y;
    PreviewColour expected;
  };
  const PreviewColour line = kPreviewRegion;
  const Probe probes[] = {
      // Scale 1: two pixels inside each edge, the page on either side of the line.
      {1, 19, 50, Gray(200)},
      {1, 20, 50, line},
      {1, 21, 50, line},
      {1, 22, 50, Gray(0)},
      {1, 117, 50, Gray(200)},
      {1, 118, 50, line},
      {1, 119, 50, line},
      {1, 120, 50, Gray(0)},
      {1, 60, 9, Gray(0)},
      {1, 60, 10, line},
      {1, 60, 11, line},
      {1, 60, 12, Gray(0)},
      {1, 61, 77, Gray(200)},
      {1, 61, 78, line},
      {1, 61, 79, line},
      {1, 61, 80, Gray(200)},
      // Off the page and without area: the warning colour, numbers kept on the preview.
      {1, 144, 102, kPreviewWarning},
      {1, 5, 100, kPreviewWarning},
      // Scale 2: each page pixel a 2 × 2 block; edges at twice the coordinates.
      {2, 39, 100, Gray(200)},
      {2, 40, 100, line},
      {2, 41, 100, line},
      {2, 42, 100, Gray(200)},
      {2, 237, 100, Gray(0)},
      {2, 238, 100, line},
      {2, 239, 100, line},
      {2, 240, 100, Gray(0)},
      // Scale 1/2: each pixel the mean of 2 × 2 page pixels.
      {0.5, 9, 30, Gray(100)},
      {0.5, 10, 30, line},
      {0.5, 11, 30, line},
      {0.5, 12, 30, Gray(100)},
      {0.5, 57, 30, Gray(100)},
      {0.5, 58, 30, line},
      {0.5, 59, 30, line},
      {0.5, 60, 30, Gray(100)},
      {0.5, 40, 37, Gray(100)},
      {0.5, 40, 38, line},
      {0.5, 40, 39, line},
      {0.5, 40, 40, Gray(100)},
  };
  for (const double scale : {1.0, 2.0, 0.5}) {
    const Preview preview = Draw(kRegions, scale);
    // An assertion, because the probes below would read past the collected rows if some were
    // missing.
    ASSERT_EQ(preview.rows.size(), static_cast<std::size_t>(PreviewSide(kHeight, scale)));
    for (const Probe& probe : probes) {
      // The exact comparison works: 1, 2 and 0.5 have exact binary values, and both sides are
      // written as the same constants.
      if (probe.scale != scale) continue;
      SCOPED_TRACE("scale " + std::to_string(scale) + " at " + std::to_string(probe.x) + "," +
                   std::to_string(probe.y));
      EXPECT_EQ(probe.expected, preview.At(probe.x, probe.y));
    }
  }
}

TEST(RegionPreviewTest, WithoutRegionsThePreviewIsThePage) {
  const Preview preview = Draw({}, 1);
  for (int y = 0; y < kHeight; ++y) {
    // ASSERT ends the test at the first wrong pixel instead of reporting up to 19200 of them.
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(Gray(x % 2 * 200), preview.At(x, y));
  }
}

// X2 and Y2 may equal the page size, as they are exclusive: {0, 0, 80, 60} just fills an 80 by 60
// page, and one more on either is outside. Edges in the wrong order, as Y1 = 10 with Y2 = 2, count
// as no area just like equal ones.
TEST(RegionPreviewTest, WarningsNameWhatIsWrong) {
  EXPECT_EQ("", RegionWarning({0, 0, 80, 60}, 80, 60));
  EXPECT_EQ("reaches outside the page", RegionWarning({0, 0, 80, 61}, 80, 60));
  EXPECT_EQ("reaches outside the page", RegionWarning({0, 0, 81, 60}, 80, 60));
  EXPECT_EQ("reaches outside the page", RegionWarning({-1, 0, 10, 10}, 80, 60));
  EXPECT_EQ("has no area", RegionWarning({5, 5, 5, 10}, 80, 60));
  EXPECT_EQ("has no area", RegionWarning({5, 10, 8, 2}, 80, 60));
}

// At scale 4000 the preview would measure 640000 by 480000 pixels. The error has to come before
// the first row, so that a caller that writes rows out as they arrive has not begun a file; the
// counter proves that no row was passed.
TEST(RegionPreviewTest, TooLargeAPreviewFailsBeforeDrawing) {
  const std::unique_ptr<Picture> page = ReadBmp(StripedPage());
  int rows = 0;
  EXPECT_THROW(DrawPreview(*page, kRegions, 4000, [&rows](const std::uint8_t*) { ++rows; }),
               EOutOfResources);
  EXPECT_EQ(0, rows);
}

}  // namespace
}  // namespace orvandel
