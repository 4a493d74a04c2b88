#include "split/cutter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <vector>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "imaging/bitmap.h"
#include "imaging/jpeg_writer.h"
#include "split/output_name.h"
#include "split/picture.h"

namespace orvandel {
namespace {

// Regions filled by one decode pass together hold at most this many bytes; a table whose
// regions need more is cut in several passes, so memory stays bounded whatever the table.
constexpr std::size_t kPassBytes = std::size_t{256} << 20;

struct Cut {
  Region region;
  Bitmap bitmap;
  // The part of the region that lies inside the image, in image coordinates.
  int x_begin = 0, x_end = 0, y_begin = 0, y_end = 0;
  bool Touches() const { return x_begin < x_end && y_begin < y_end; }
};

// Copies each decoded row into every region that covers it.
class RegionFiller : public RowSink {
 public:
  explicit RegionFiller(std::vector<Cut>& cuts) : cuts_(cuts) {}

  void Row(int y, const std::uint8_t* bgr) override {
    for (Cut& cut : cuts_) {
      if (y < cut.y_begin || y >= cut.y_end || cut.x_begin >= cut.x_end) continue;
      std::uint8_t* target = cut.bitmap.Row(y - cut.region.Y1) +
                             3 * static_cast<std::size_t>(cut.x_begin - cut.region.X1);
      std::memcpy(target, bgr + 3 * static_cast<std::size_t>(cut.x_begin),
                  3 * static_cast<std::size_t>(cut.x_end - cut.x_begin));
    }
  }

 private:
  std::vector<Cut>& cuts_;
};

std::size_t BytesOf(const Region& region) {
  const std::int64_t w = std::int64_t{region.X2} - region.X1;
  const std::int64_t h = std::int64_t{region.Y2} - region.Y1;
  if (w <= 0 || h <= 0) return 0;
  const auto row_bytes = static_cast<std::size_t>(w) * 3;
  if (row_bytes > SIZE_MAX / static_cast<std::size_t>(h)) return SIZE_MAX;
  return row_bytes * static_cast<std::size_t>(h);
}

Cut MakeCut(const Region& region, const Picture& picture) {
  const std::int64_t w = std::int64_t{region.X2} - region.X1;
  const std::int64_t h = std::int64_t{region.Y2} - region.Y1;
  Cut cut{region, {}, 0, 0, 0, 0};
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) {
    if (w > 0 && h > 0) throw OutOfResources();
    return cut;
  }
  cut.bitmap = Bitmap(static_cast<int>(w), static_cast<int>(h));
  cut.x_begin = std::max(region.X1, 0);
  cut.x_end = std::min(region.X2, picture.Width());
  cut.y_begin = std::max(region.Y1, 0);
  cut.y_end = std::min(region.Y2, picture.Height());
  return cut;
}

void WriteOutput(const std::string& name, OutputKind kind, Bitmap& bitmap) {
  if (kind == OutputKind::kBmp) {
    WriteWholeFile(name, bitmap.BmpFile());
    return;
  }
  TBmpToJpeg writer;
  writer.Image = &bitmap;
  writer.JpegFile = name;
  writer.CopyImageToJpeg();
}

}  // namespace

void Cutter::SplitImageFile(const std::string& SourcePath, const std::string& OutputPrefix) {
  const std::string_view base_name = BaseNameOf(SourcePath);
  const OutputKind kind = OutputKindOf(SourcePath);

  // Read the regions up front, as far as they convert: the files of the regions before a
  // failing one are still written, then its failure ends the call.
  std::vector<Region> regions;
  std::exception_ptr region_failure;
  for (int k = 1; k <= regions_.RegionCount(); ++k) {
    try {
      regions.push_back(regions_.RegionAt(k));
    } catch (const EConvertError&) {
      region_failure = std::current_exception();
      break;
    }
  }
  if (regions.empty()) {
    if (region_failure) std::rethrow_exception(region_failure);
    return;
  }

  std::unique_ptr<Picture> picture = LoadPicture(SourcePath, jpeg_decoder_);

  std::size_t next = 0;
  while (next < regions.size()) {
    // One pass: as many consecutive regions as fit the pass budget, at least one.
    std::vector<Cut> cuts;
    std::size_t pass_bytes = 0;
    do {
      pass_bytes += BytesOf(regions[next]);
      cuts.push_back(MakeCut(regions[next], *picture));
      ++next;
    } while (next < regions.size() && pass_bytes <= kPassBytes &&
             BytesOf(regions[next]) <= kPassBytes - pass_bytes);

    // The pass decodes the smallest window that holds every region's part inside the image.
    PictureWindow window{INT_MAX, 0, INT_MAX, 0};
    for (const Cut& cut : cuts) {
      if (!cut.Touches()) continue;
      window.row_begin = std::min(window.row_begin, cut.y_begin);
      window.row_end = std::max(window.row_end, cut.y_end);
      window.col_begin = std::min(window.col_begin, cut.x_begin);
      window.col_end = std::max(window.col_end, cut.x_end);
    }
    if (window.row_end > 0) {
      RegionFiller filler(cuts);
      picture->DrawWindow(window, filler);
    }

    const int first_number = static_cast<int>(next - cuts.size()) + 1;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      WriteOutput(OutputName(OutputPrefix, base_name, kind, first_number + static_cast<int>(i)),
                  kind, cuts[i].bitmap);
      cuts[i].bitmap = Bitmap();
    }
  }

  if (region_failure) std::rethrow_exception(region_failure);
}

}  // namespace orvandel
