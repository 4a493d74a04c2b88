#include "split/cutter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "imaging/bitmap.h"
#include "imaging/jpeg_stream_encoder.h"
#include "imaging/picture.h"
#include "split/output_name.h"

namespace orvandel {

// One region of a pass. The cutter keeps its cuts from one image to the next, and with them
// the memory that the region's output needs, since every image has the same regions.
struct Cut {
  Region region;
  // 0 × 0 for a region of zero or negative width or height.
  int width = 0, height = 0;
  // The part of the region that lies inside the image, in image coordinates.
  int x_begin = 0, x_end = 0, y_begin = 0, y_end = 0;
  bool Touches() const { return x_begin < x_end && y_begin < y_end; }

  // BMP outputs: the whole region, white until its rows come.
  Bitmap bitmap;

  // JPEG outputs: the region's rows are encoded as they come, through one row buffer that is
  // white outside the image; the encoder holds libjpeg's state only while the region's rows do.
  JpegStreamEncoder encoder;
  bool encoding = false;
  std::vector<std::uint8_t> row;
  int rows_done = 0;
  // The finished file's bytes, held by the encoder until its next picture, or the failure
  // that replaces them.
  std::string_view jpeg;
  std::exception_ptr failure;
};

namespace {

// Regions cut in one decode pass together hold at most this many bytes; a table whose regions
// need more is cut in several passes, so memory stays bounded whatever the table.
constexpr std::size_t kPassBytes = std::size_t{256} << 20;

// What libjpeg's compression state takes at most, on top of the row buffer: a band of 16
// rows of the three components and their conversion, plus its tables and pools.
constexpr std::size_t kEncoderBytes = std::size_t{32} << 10;
constexpr std::size_t kEncoderBytesPerColumn = 32;

// The bytes a region's cut holds during its pass: the whole bitmap for BMP outputs, the row
// buffer and the encoder's state for JPEG outputs; SIZE_MAX for a region too large to cut. The
// largest region cut is what one bitmap may hold: JPEG outputs, though encoded as their rows
// come, keep the same limit, so a table cuts or fails alike whatever the source kind.
std::size_t HeldBytes(const Region& region, OutputKind kind) {
  const std::int64_t w = std::int64_t{region.X2} - region.X1;
  const std::int64_t h = std::int64_t{region.Y2} - region.Y1;
  if (w <= 0 || h <= 0) return 0;
  const std::size_t bitmap_bytes = BitmapBytes(w, h);
  if (bitmap_bytes == 0) return SIZE_MAX;
  if (kind == OutputKind::kBmp) return bitmap_bytes;
  const auto columns = static_cast<std::size_t>(w);
  return 3 * columns + kEncoderBytes + kEncoderBytesPerColumn * columns;
}

// Paints white what the image leaves of a kept bitmap: every row of it that the image does not
// cover, and the columns beside the image in the others. The rows the image covers are drawn
// whole over the last image's pixels; the padding is never drawn and stays white.
void WhitenOutsideImage(Cut& cut) {
  const int first = cut.Touches() ? cut.y_begin - cut.region.Y1 : cut.height;
  const int last = cut.Touches() ? cut.y_end - cut.region.Y1 : cut.height;
  const auto left = 3 * static_cast<std::size_t>(cut.Touches() ? cut.x_begin - cut.region.X1 : 0);
  const auto right = 3 * static_cast<std::size_t>(cut.Touches() ? cut.x_end - cut.region.X1 : 0);
  const auto row_bytes = 3 * static_cast<std::size_t>(cut.width);
  for (int y = 0; y < cut.height; ++y) {
    std::uint8_t* row = cut.bitmap.Row(y);
    if (y < first || y >= last) {
      std::memset(row, 0xFF, row_bytes);
    } else {
      std::memset(row, 0xFF, left);
      std::memset(row + right, 0xFF, row_bytes - right);
    }
  }
}

// Sets `cut` up for `region` of this image; a BMP output gets a white bitmap of the region's
// size, the one it kept from the last image when that has the size.
void SetUpCut(Cut& cut, const Region& region, OutputKind kind, const Picture& picture) {
  cut.region = region;
  cut.width = cut.height = 0;
  cut.x_begin = cut.x_end = cut.y_begin = cut.y_end = 0;
  cut.encoding = false;
  cut.rows_done = 0;
  cut.failure = nullptr;
  if (region.X2 <= region.X1 || region.Y2 <= region.Y1) return;
  if (HeldBytes(region, kind) == SIZE_MAX) throw OutOfResources();
  cut.width = region.X2 - region.X1;
  cut.height = region.Y2 - region.Y1;
  cut.x_begin = std::max(region.X1, 0);
  cut.x_end = std::min(region.X2, picture.Width());
  cut.y_begin = std::max(region.Y1, 0);
  cut.y_end = std::min(region.Y2, picture.Height());
  if (kind != OutputKind::kBmp) return;
  if (cut.bitmap.Width() == cut.width && cut.bitmap.Height() == cut.height) {
    WhitenOutsideImage(cut);
  } else {
    // The old bitmap goes before the new one is made, so that they are never held together.
    cut.bitmap = Bitmap();
    cut.bitmap = Bitmap(cut.width, cut.height);
  }
}

// Hands the encoder the row buffer, which must be white, until `rows` rows are done.
void WriteWhiteRows(Cut& cut, int rows) {
  for (; cut.rows_done < rows; ++cut.rows_done) cut.encoder.WriteRow(cut.row.data());
}

void BeginJpeg(Cut& cut) {
  cut.row.assign(3 * static_cast<std::size_t>(cut.width), 0xFF);
  cut.encoding = true;
  cut.encoder.Start(cut.width, cut.height);
}

void FinishJpeg(Cut& cut) {
  cut.encoding = false;
  cut.jpeg = cut.encoder.Finish();
}

// A failed encoding ends the region's picture; its output fails when its turn comes.
void FailJpeg(Cut& cut) {
  cut.encoding = false;
  cut.failure = std::current_exception();
}

// Copies each decoded row into every region that covers it: into the bitmap of a BMP output,
// through the encoder of a JPEG output, which gets the white rows above the image first.
class RegionFiller : public RowSink {
 public:
  RegionFiller(std::vector<Cut>& cuts, OutputKind kind) : cuts_(cuts), kind_(kind) {}

  void Row(int y, const std::uint8_t* bgr) override {
    for (Cut& cut : cuts_) {
      if (y < cut.y_begin || y >= cut.y_end || cut.x_begin >= cut.x_end) continue;
      const std::uint8_t* source = bgr + 3 * static_cast<std::size_t>(cut.x_begin);
      const std::size_t offset = 3 * static_cast<std::size_t>(cut.x_begin - cut.region.X1);
      const std::size_t bytes = 3 * static_cast<std::size_t>(cut.x_end - cut.x_begin);
      if (kind_ == OutputKind::kBmp) {
        std::memcpy(cut.bitmap.Row(y - cut.region.Y1) + offset, source, bytes);
        continue;
      }
      if (cut.failure) continue;
      try {
        if (y == cut.y_begin) {
          BeginJpeg(cut);
          WriteWhiteRows(cut, y - cut.region.Y1);
        }
        std::memcpy(cut.row.data() + offset, source, bytes);
        cut.encoder.WriteRow(cut.row.data());
        if (++cut.rows_done == cut.height) FinishJpeg(cut);
      } catch (...) {
        FailJpeg(cut);
      }
    }
  }

 private:
  std::vector<Cut>& cuts_;
  OutputKind kind_;
};

// Encodes what the decode left of a JPEG output: the white rows below the image, or the
// whole region when no row of it lies in the image.
void CompleteJpeg(Cut& cut) {
  if (cut.failure || cut.rows_done == cut.height) return;
  try {
    if (cut.encoding) {
      std::fill(cut.row.begin(), cut.row.end(), std::uint8_t{0xFF});
    } else {
      BeginJpeg(cut);
    }
    WriteWhiteRows(cut, cut.height);
    FinishJpeg(cut);
  } catch (...) {
    FailJpeg(cut);
  }
}

// Writes one output: a BMP file of the bitmap, or the JPEG bytes as TBmpToJpeg writes a file
// (created first, then the bytes in one write).
StagedFile WriteOutput(const std::string& name, OutputKind kind, Cut& cut) {
  OutputFile output(name);
  if (kind == OutputKind::kBmp) {
    output.Write(cut.bitmap.BmpFile());
    return output.Finish();
  }
  if (cut.failure) std::rethrow_exception(cut.failure);
  output.Write(cut.jpeg);
  cut.jpeg = {};
  return output.Finish();
}

}  // namespace

void StagedImage::Commit() {
  for (StagedFile& file : files) file.Commit();
  if (failure) std::rethrow_exception(failure);
}

void Cutter::SplitImageFile(const std::string& SourcePath, const std::string& OutputPrefix) {
  StageImageFile(SourcePath, OutputPrefix).Commit();
}

StagedImage Cutter::StageImageFile(const std::string& SourcePath,
                                   const std::string& OutputPrefix) {
  StagedImage staged;
  try {
    try {
      CutInto(SourcePath, OutputPrefix, staged);
    } catch (const std::bad_alloc&) {
      throw WithCause(OutOfResources(), "the image needs more memory than there is");
    } catch (const std::length_error&) {
      throw WithCause(OutOfResources(), "the image needs more memory than there is");
    }
  } catch (Exception& failure) {
    if (failure.Path().empty()) failure.SetPath(SourcePath);
    staged.failure = std::current_exception();
  } catch (...) {
    staged.failure = std::current_exception();
  }
  return staged;
}

Cutter::Cutter(const RegionTable& regions) : regions_(regions) {}
Cutter::~Cutter() = default;

void Cutter::AlignTo(const ReferencePage& reference, bool deskew) {
  alignment_ = std::make_unique<PageAlignment>(reference, deskew);
}

void Cutter::SetUpPass(const std::vector<Region>& regions, std::size_t first, std::size_t end,
                       OutputKind kind, const Picture& picture) {
  cuts_.resize(end - first);
  // Bitmaps kept that this pass cannot use go first, so that old and new never add up.
  if (kind == OutputKind::kBmp) {
    for (std::size_t i = 0; i < cuts_.size(); ++i) {
      const Region& region = regions[first + i];
      const Bitmap& bitmap = cuts_[i].bitmap;
      if (bitmap.Width() != std::max<std::int64_t>(std::int64_t{region.X2} - region.X1, 0) ||
          bitmap.Height() != std::max<std::int64_t>(std::int64_t{region.Y2} - region.Y1, 0)) {
        cuts_[i].bitmap = Bitmap();
      }
    }
  }
  for (std::size_t i = 0; i < cuts_.size(); ++i) {
    SetUpCut(cuts_[i], regions[first + i], kind, picture);
  }
}

void Cutter::CutInto(const std::string& SourcePath, const std::string& OutputPrefix,
                     StagedImage& staged) {
  const std::string_view base_name = BaseNameOf(SourcePath);
  const OutputKind kind = OutputKindOf(SourcePath);

  // Read the regions up front, as far as they convert: the files of the regions before a
  // failing one are still written, then its failure ends the call.
  std::vector<Region>& regions = image_regions_;
  regions.clear();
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

  std::unique_ptr<Picture> picture = LoadPicture(SourcePath, jpeg_decoder_, bmp_buffers_);
  staged.warnings = picture->Warnings();
  if (alignment_) {
    picture = alignment_->Prepare(std::move(picture), SourcePath, regions);
    staged.warnings = picture->Warnings();
    staged.motion = alignment_->Motion();
  }

  std::size_t next = 0;
  while (next < regions.size()) {
    // One pass: as many consecutive regions as fit the pass budget, at least one.
    const std::size_t first = next;
    std::size_t pass_bytes = 0;
    do {
      pass_bytes += HeldBytes(regions[next], kind);
      ++next;
    } while (next < regions.size() && pass_bytes <= kPassBytes &&
             HeldBytes(regions[next], kind) <= kPassBytes - pass_bytes);
    SetUpPass(regions, first, next, kind, *picture);

    // The pass decodes the smallest window that holds every region's part inside the image.
    PictureWindow window{INT_MAX, 0, INT_MAX, 0};
    for (const Cut& cut : cuts_) {
      if (!cut.Touches()) continue;
      window.row_begin = std::min(window.row_begin, cut.y_begin);
      window.row_end = std::max(window.row_end, cut.y_end);
      window.col_begin = std::min(window.col_begin, cut.x_begin);
      window.col_end = std::max(window.col_end, cut.x_end);
    }
    if (window.row_end > 0) {
      RegionFiller filler(cuts_, kind);
      picture->DrawWindow(window, filler);
      staged.warnings = picture->Warnings();
    }
    if (kind == OutputKind::kJpeg) {
      for (Cut& cut : cuts_) CompleteJpeg(cut);
    }

    for (std::size_t i = 0; i < cuts_.size(); ++i) {
      staged.files.push_back(
          WriteOutput(OutputName(OutputPrefix, base_name, kind, static_cast<int>(first + i) + 1),
                      kind, cuts_[i]));
    }
  }

  if (region_failure) std::rethrow_exception(region_failure);
}

}  // namespace orvandel
