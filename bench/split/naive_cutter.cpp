// The benchmarks' baseline: cuts one image the way a cutter without our shortcuts does.
// For every region it reads the file again, decodes the whole image into a full-size bitmap,
// copies that into a full-size working bitmap, copies the region into a region bitmap and
// writes it, under the same names and in the same formats as `orvandel-split cut`.
//
//   naive_cutter REGIONS.csv IMAGE PREFIX

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "base/file_io.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_to_jpeg.h"
#include "imaging/picture.h"
#include "regions/coordinate_file.h"
#include "regions/region_table.h"
#include "split/output_name.h"

namespace {

using orvandel::Bitmap;

class BitmapSink : public orvandel::RowSink {
 public:
  explicit BitmapSink(Bitmap& bitmap) : bitmap_(bitmap) {}
  void Row(int y, const std::uint8_t* bgr) override {
    std::memcpy(bitmap_.Row(y), bgr, 3 * static_cast<std::size_t>(bitmap_.Width()));
  }

 private:
  Bitmap& bitmap_;
};

// end − begin as a bitmap size: 0 (an empty bitmap) when negative, and capped to an int, which
// the bitmap then refuses as too large like any size it cannot hold.
int Extent(std::int32_t begin, std::int32_t end) {
  const std::int64_t extent = std::int64_t{end} - begin;
  return static_cast<int>(std::clamp<std::int64_t>(extent, 0, INT32_MAX));
}

// The part of `region` that lies inside `source` is copied; the rest stays white.
void CopyRegion(const Bitmap& source, const orvandel::Region& region, Bitmap& target) {
  const int x_begin = std::max(region.X1, 0);
  const int x_end = std::min(region.X2, source.Width());
  const int y_begin = std::max(region.Y1, 0);
  const int y_end = std::min(region.Y2, source.Height());
  if (target.Empty() || x_begin >= x_end) return;
  for (int y = y_begin; y < y_end; ++y) {
    std::memcpy(target.Row(y - region.Y1) + 3 * static_cast<std::size_t>(x_begin - region.X1),
                source.Row(y) + 3 * static_cast<std::size_t>(x_begin),
                3 * static_cast<std::size_t>(x_end - x_begin));
  }
}

void CutRegion(const std::string& source_path, const orvandel::Region& region,
               const std::string& output_name, orvandel::OutputKind kind) {
  // Two full-size bitmaps, as such a cutter holds them: the picture's decoded pixels, and the
  // working bitmap they are drawn onto.
  const std::unique_ptr<orvandel::Picture> picture = orvandel::LoadPicture(source_path);
  Bitmap decoded(picture->Width(), picture->Height());
  BitmapSink sink(decoded);
  if (!decoded.Empty()) picture->Draw(decoded.Height(), sink);

  Bitmap working(decoded.Width(), decoded.Height());
  for (int y = 0; y < working.Height(); ++y) {
    std::memcpy(working.Row(y), decoded.Row(y), 3 * static_cast<std::size_t>(working.Width()));
  }

  Bitmap region_bitmap(Extent(region.X1, region.X2), Extent(region.Y1, region.Y2));
  CopyRegion(working, region, region_bitmap);

  if (kind == orvandel::OutputKind::kBmp) {
    orvandel::WriteWholeFile(output_name, region_bitmap.BmpFile());
    return;
  }
  orvandel::TBmpToJpeg writer;
  writer.Image = &region_bitmap;
  writer.JpegFile = output_name;
  writer.CopyImageToJpeg();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: naive_cutter REGIONS.csv IMAGE PREFIX\n";
    return 2;
  }
  const std::string source_path = argv[2];
  const std::string prefix = argv[3];
  try {
    orvandel::RegionTable table;
    orvandel::LoadCoordinateText(table, orvandel::ReadWholeFile(argv[1]),
                                 [](const std::string& message) { std::cerr << message << '\n'; });
    const std::string_view base_name = orvandel::BaseNameOf(source_path);
    const orvandel::OutputKind kind = orvandel::OutputKindOf(source_path);
    for (int k = 1; k <= table.RegionCount(); ++k) {
      CutRegion(source_path, table.RegionAt(k), orvandel::OutputName(prefix, base_name, kind, k),
                kind);
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
