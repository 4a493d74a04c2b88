#include "split/cutter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "imaging/bit_row.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_writer.h"
#include "imaging/codec_modules.h"
#include "imaging/jpeg_writer.h"
#include "imaging/picture.h"
#include "imaging/picture_page.h"
#include "imaging/pixel_layout.h"
#include "imaging/row_writer.h"
#include "split/blank_page.h"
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

  // BMP outputs by default: the whole region, white until its rows come.
  Bitmap bitmap;

  // Every other output: the region's rows are encoded as they come, through one row buffer
  // that is white outside the image (blue, green, red bytes, or bits for bilevel outputs), and
  // its gray levels for gray and bilevel outputs; the writer holds its codec's state only while
  // the region's rows do.
  std::unique_ptr<RowWriter> writer;
  OutputKind writer_kind = OutputKind::kJpeg;
  PixelLayout layout = PixelLayout::kBgr;
  bool encoding = false;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> gray_row;
  int rows_done = 0;
  // The finished file's bytes, or the failure that replaces them.
  std::string encoded;
  std::exception_ptr failure;
  // What is read of the field, when fields are measured.
  FieldMeter meter;
};

namespace {

// Regions cut in one decode pass together hold at most this many bytes; a table whose regions
// need more is cut in several passes, so memory stays bounded whatever the table.
constexpr std::size_t kPassBytes = std::size_t{256} << 20;

// What libjpeg's compression state takes at most, on top of the row buffer: a band of 16
// rows of the three components and their conversion, plus its tables and pools.
constexpr std::size_t kEncoderBytes = std::size_t{32} << 10;
constexpr std::size_t kEncoderBytesPerColumn = 32;
// What the compressor's state (zlib's window and hash chains at the default memory level, or
// libdeflate's) and libpng's or libtiff's buffers take: a few rows, or a strip of up to
// 256 KiB and its compressed copy.
constexpr std::size_t kDeflaterBytes = std::size_t{900} << 10;
constexpr std::size_t kDeflaterBytesPerColumn = 12;

// The bytes a region's cut holds during its pass: the whole bitmap for held outputs; the row
// buffers and the writer's state for streamed ones, and for all but JPEG the two buffers of
// the file's bytes that the writer and the cut keep, at most a bitmap's size each; SIZE_MAX for
// a region too large to cut. The largest region cut is what one bitmap may hold: streamed
// outputs keep the same limit, so a table cuts or fails alike whatever the source kind.
std::size_t HeldBytes(const Region& region, OutputKind kind, bool held) {
  if (!region.HasArea()) return 0;
  const std::size_t bitmap_bytes = BitmapBytes(region.Width(), region.Height());
  if (bitmap_bytes == 0) return SIZE_MAX;
  if (held) return bitmap_bytes;
  const auto columns = static_cast<std::size_t>(region.Width());
  switch (kind) {
    case OutputKind::kJpeg:
      return 4 * columns + kEncoderBytes + kEncoderBytesPerColumn * columns;
    case OutputKind::kBmp:
      return 4 * columns + 2 * bitmap_bytes;
    case OutputKind::kPng:
    case OutputKind::kTiff:
      break;
  }
  return 4 * columns + 2 * bitmap_bytes + kDeflaterBytes + kDeflaterBytesPerColumn * columns;
}

std::unique_ptr<RowWriter> MakeWriter(OutputKind kind, int quality) {
  switch (kind) {
    case OutputKind::kBmp:
      return std::make_unique<BmpWriter>();
    case OutputKind::kPng:
      return LoadCodec(Codec::kPng).new_writer();
    case OutputKind::kTiff:
      return LoadCodec(Codec::kTiff).new_writer();
    case OutputKind::kJpeg:
      break;
  }
  return std::make_unique<JpegWriter>(quality);
}

// How this image's streamed outputs are written.
struct StreamFormat {
  PixelLayout layout = PixelLayout::kBgr;
  Resolution resolution;
};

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

// Sets `cut` up for `region`, region `number`, of this image; a held output gets a white bitmap of
// the region's size, the one it kept from the last image when that has the size.
void SetUpCut(Cut& cut, const Region& region, int number, OutputKind kind, bool held, int quality,
              const Picture& picture) {
  cut.region = region;
  cut.width = cut.height = 0;
  cut.x_begin = cut.x_end = cut.y_begin = cut.y_end = 0;
  cut.encoding = false;
  cut.rows_done = 0;
  cut.failure = nullptr;
  if (!region.HasArea()) return;
  if (HeldBytes(region, kind, held) == SIZE_MAX) {
    throw WithCause(OutOfResources(), RegionSizeFault(region, number));
  }
  cut.width = static_cast<int>(region.Width());
  cut.height = static_cast<int>(region.Height());
  cut.x_begin = std::max(region.X1, 0);
  cut.x_end = std::min(region.X2, picture.Width());
  cut.y_begin = std::max(region.Y1, 0);
  cut.y_end = std::min(region.Y2, picture.Height());
  if (!held) {
    if (cut.writer == nullptr || cut.writer_kind != kind) {
      cut.writer = MakeWriter(kind, quality);
      cut.writer_kind = kind;
    }
    return;
  }
  if (cut.bitmap.Width() == cut.width && cut.bitmap.Height() == cut.height) {
    WhitenOutsideImage(cut);
  } else {
    // The old bitmap goes before the new one is made, so that they are never held together.
    cut.bitmap = Bitmap();
    cut.bitmap = Bitmap(cut.width, cut.height);
  }
}

// Hands the writer the row buffer, in the writer's layout.
void WriteRow(Cut& cut) {
  if (cut.layout != PixelLayout::kGray) {
    cut.writer->WriteRow(cut.row.data());
    return;
  }
  BgrToGray(cut.row.data(), cut.row.size() / 3, cut.gray_row.data());
  cut.writer->WriteRow(cut.gray_row.data());
}

// Makes the row buffer white.
void WhitenRow(Cut& cut) {
  std::fill(cut.row.begin(), cut.row.end(),
            cut.layout == PixelLayout::kBilevel ? std::uint8_t{0x00} : std::uint8_t{0xFF});
}

// Hands the writer the row buffer, which must be white, until `rows` rows are done.
void WriteWhiteRows(Cut& cut, int rows) {
  for (; cut.rows_done < rows; ++cut.rows_done) WriteRow(cut);
}

void BeginStream(Cut& cut, const StreamFormat& format) {
  const auto columns = static_cast<std::size_t>(cut.width);
  cut.layout = format.layout;
  cut.row.resize(format.layout == PixelLayout::kBilevel ? BitRowBytes(columns) : 3 * columns);
  WhitenRow(cut);
  if (format.layout != PixelLayout::kBgr) {
    cut.gray_row.resize(columns);
  } else {
    cut.gray_row.clear();
  }
  cut.encoding = true;
  cut.writer->Start(cut.width, cut.height, format.layout, format.resolution);
}

void FinishStream(Cut& cut) {
  cut.encoding = false;
  cut.writer->Finish(cut.encoded);
}

// A failed encoding ends the region's picture; its output fails when its turn comes.
void FailStream(Cut& cut) {
  cut.encoding = false;
  cut.failure = std::current_exception();
}

// Copies each decoded row into every region that covers it: into the bitmap of a held output,
// through the writer of a streamed one, which gets the white rows above the image first. A
// bilevel output takes a bilevel picture's rows as bits.
class RegionFiller : public RowSink {
 public:
  RegionFiller(std::vector<Cut>& cuts, bool held, const StreamFormat& format, bool measures)
      : cuts_(cuts), held_(held), format_(format), measures_(measures) {}

  bool TakesBits() const override { return !held_ && format_.layout == PixelLayout::kBilevel; }

  // The rows between the regions, as those above them, are needed by none.
  int NextNeededRow(int y) const override {
    int needed = INT_MAX;
    for (const Cut& cut : cuts_) {
      if (cut.Touches() && y < cut.y_end) needed = std::min(needed, std::max(y, cut.y_begin));
    }
    return needed;
  }

  void Row(int y, const std::uint8_t* bgr) override {
    for (Cut& cut : cuts_) {
      if (y < cut.y_begin || y >= cut.y_end || cut.x_begin >= cut.x_end) continue;
      const std::uint8_t* source = bgr + 3 * static_cast<std::size_t>(cut.x_begin);
      const auto columns = static_cast<std::size_t>(cut.x_end - cut.x_begin);
      const auto offset = static_cast<std::size_t>(cut.x_begin - cut.region.X1);
      if (measures_) {
        cut.meter.Row(y - cut.region.Y1, static_cast<int>(offset), source, columns);
      }
      if (held_) {
        std::memcpy(cut.bitmap.Row(y - cut.region.Y1) + 3 * offset, source, 3 * columns);
        continue;
      }
      Stream(cut, y, [&] {
        if (cut.layout == PixelLayout::kBilevel) {
          BgrToGray(source, columns, cut.gray_row.data());
          GrayToBits(cut.gray_row.data(), columns, cut.row.data(), offset);
        } else {
          std::memcpy(cut.row.data() + 3 * offset, source, 3 * columns);
        }
      });
    }
  }

  void BitRow(int y, const std::uint8_t* bits) override {
    for (Cut& cut : cuts_) {
      if (y < cut.y_begin || y >= cut.y_end || cut.x_begin >= cut.x_end) continue;
      if (measures_) {
        cut.meter.BitRow(y - cut.region.Y1, cut.x_begin - cut.region.X1, bits,
                         static_cast<std::size_t>(cut.x_begin),
                         static_cast<std::size_t>(cut.x_end - cut.x_begin));
      }
      Stream(cut, y, [&] {
        CopyBits(bits, static_cast<std::size_t>(cut.x_begin), cut.row.data(),
                 static_cast<std::size_t>(cut.x_begin - cut.region.X1),
                 static_cast<std::size_t>(cut.x_end - cut.x_begin));
      });
    }
  }

 private:
  // Row y of a streamed output: `fill` puts the image's part of it in the row buffer.
  template <typename Fill>
  void Stream(Cut& cut, int y, const Fill& fill) {
    if (cut.failure) return;
    try {
      if (y == cut.y_begin) {
        BeginStream(cut, format_);
        WriteWhiteRows(cut, y - cut.region.Y1);
      }
      fill();
      WriteRow(cut);
      if (++cut.rows_done == cut.height) FinishStream(cut);
    } catch (...) {
      FailStream(cut);
    }
  }

  std::vector<Cut>& cuts_;
  bool held_;
  const StreamFormat& format_;
  bool measures_;
};

// Encodes what the decode left of a streamed output: the white rows below the image, or the
// whole region when no row of it lies in the image.
void CompleteStream(Cut& cut, const StreamFormat& format) {
  if (cut.failure || cut.rows_done == cut.height) return;
  try {
    if (cut.encoding) {
      WhitenRow(cut);
    } else {
      BeginStream(cut, format);
    }
    WriteWhiteRows(cut, cut.height);
    FinishStream(cut);
  } catch (...) {
    FailStream(cut);
  }
}

// A picture that another owns, lent to alignment, which takes the pictures it aligns; the
// owner turns to the next page afterwards.
class BorrowedPicture final : public Picture {
 public:
  explicit BorrowedPicture(Picture& picture) : picture_(picture) {}
  int Width() const override { return picture_.Width(); }
  int Height() const override { return picture_.Height(); }
  bool IsBitmap() const override { return picture_.IsBitmap(); }
  void Draw(int row_end, RowSink& sink) override { picture_.Draw(row_end, sink); }
  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    picture_.DrawWindow(window, sink);
  }
  std::string Warnings() const override { return picture_.Warnings(); }
  Resolution Density() const override { return picture_.Density(); }
  bool Bilevel() const override { return picture_.Bilevel(); }

 private:
  Picture& picture_;
};

// The bytes of a cut's output: the BMP file of a held bitmap, or what its writer encoded; fails
// with the failure that replaced them.
std::string_view OutputBytes(bool held, Cut& cut) {
  if (held) return cut.bitmap.BmpFile();
  if (cut.failure) std::rethrow_exception(cut.failure);
  return cut.encoded;
}

// The writer takes the storage back at its next Finish.
void OutputDone(Cut& cut) { cut.encoded.clear(); }

}  // namespace

namespace {

// Names page `page` of the file at `path` in `failure`: "scan.tif, page 2" and the cause
// without the reader's own "page 2: ".
void NamePage(Exception& failure, const std::string& path, int page) {
  const std::string prefix = "page " + std::to_string(page) + ": ";
  if (failure.Cause().starts_with(prefix)) failure.SetCause(failure.Cause().substr(prefix.size()));
  if (failure.Path().empty() || failure.Path() == path) {
    failure.SetPath(path + ", page " + std::to_string(page));
  }
}

// A page that failed alone with the failure being handled, its files gone.
PageOutcome FailedPage(std::size_t end_file, std::string warnings) {
  PageOutcome outcome;
  outcome.end_file = end_file;
  outcome.failure = std::current_exception();
  outcome.warnings = std::move(warnings);
  return outcome;
}

// The failure of a page whose reader found damaged data, in a run that takes no such page.
EInvalidGraphic DamagedPage(const std::string& path, const std::string& warnings) {
  const PageKind* kind = PageKindOfName(path);
  EInvalidGraphic failure = WithCause(InvalidImage(kind != nullptr ? kind->caption : "JPEG"),
                                      "damaged data (" + warnings + "), refused by --strict");
  failure.SetPath(path);
  return failure;
}

}  // namespace

// Where an image's outputs go: files, or bytes in memory.
class CutOutputs {
 public:
  virtual ~CutOutputs() = default;
  // Takes the output of region `number` (1-based) of page `page` (0: a file of one page), of
  // `kind`, in page and region order.
  virtual void Put(const std::string& prefix, OutputKind kind, int page, int number, bool held,
                   Cut& cut) = 0;
  // A page begins: nothing of an earlier page that failed is held any longer.
  virtual void BeginPage() {}
  // Every output of the page is Put; `base_name` names them in place of the source's ("":
  // the source's).
  virtual void EndPage(const std::string& /*base_name*/) {}
};

namespace {

// Files named by OutputName, left under temporary names. Each is written as TBmpToJpeg writes a
// file: created first, then the bytes in one write. `hold_back`: a page's outputs are named only
// once the page is read through (by a barcode's value), so their bytes wait in memory till then.
class StagedFiles final : public CutOutputs {
 public:
  StagedFiles(std::string_view base_name, StagedImage& staged, bool hold_back)
      : base_name_(base_name), staged_(staged), hold_back_(hold_back) {}
  void Put(const std::string& prefix, OutputKind kind, int page, int number, bool held,
           Cut& cut) override {
    if (hold_back_) {
      held_.push_back({prefix, kind, page, number, std::string(OutputBytes(held, cut))});
    } else {
      Write(base_name_, {prefix, kind, page, number, {}}, OutputBytes(held, cut));
    }
    OutputDone(cut);
  }
  void BeginPage() override { held_.clear(); }
  void EndPage(const std::string& base_name) override {
    for (const Held& output : held_) {
      Write(base_name.empty() ? base_name_ : std::string_view(base_name), output, output.bytes);
    }
    held_.clear();
  }

 private:
  struct Held {
    std::string prefix;
    OutputKind kind;
    int page;
    int number;
    std::string bytes;
  };

  void Write(std::string_view base_name, const Held& name, std::string_view bytes) {
    OutputFile output(name.page == 0
                          ? OutputName(name.prefix, base_name, name.kind, name.number)
                          : PageOutputName(name.prefix, base_name, name.kind, name.page,
                                           name.number));
    output.Write(bytes);
    staged_.files.push_back(output.Finish());
  }

  std::string_view base_name_;
  StagedImage& staged_;
  const bool hold_back_;
  std::vector<Held> held_;
};

// The outputs' bytes in memory.
class HeldOutputs final : public CutOutputs {
 public:
  void Put(const std::string& /*prefix*/, OutputKind /*kind*/, int /*page*/, int /*number*/,
           bool held, Cut& cut) override {
    bytes.emplace_back(OutputBytes(held, cut));
    OutputDone(cut);
  }
  std::vector<std::string> bytes;
};

}  // namespace

std::string RegionSizeFault(const Region& region, int number) {
  if (!region.HasArea()) return "";
  const std::string bound = BitmapBoundText(region.Width(), region.Height());
  if (bound.empty()) return "";
  return "region " + std::to_string(number) + " (" + std::to_string(region.X1) + "," +
         std::to_string(region.Y1) + "," + std::to_string(region.X2) + "," +
         std::to_string(region.Y2) + ") is " + bound;
}

void Cutter::SplitImageFile(const std::string& SourcePath, const std::string& OutputPrefix) {
  StageImageFile(SourcePath, OutputPrefix).Commit();
}

StagedImage Cutter::StageImageFile(const std::string& SourcePath,
                                   const std::string& OutputPrefix) {
  return StageImageFile(SourcePath, OutputPrefix, nullptr);
}

StagedImage Cutter::StageImageFile(const std::string& SourcePath, const std::string& OutputPrefix,
                                   const PictureStage& stage) {
  StagedImage staged;
  try {
    try {
      StagedFiles files(BaseNameOf(SourcePath), staged,
                        fields_ != nullptr && fields_->NamingField() >= 0);
      CutInto(SourcePath, OutputPrefix, stage ? &stage : nullptr, files, staged);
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
  // What the reader found damaged, page by page for a file of several.
  for (std::size_t i = 0; i < staged.outcomes.size(); ++i) {
    const std::string& warnings = staged.outcomes[i].warnings;
    if (warnings.empty()) continue;
    if (!staged.warnings.empty()) staged.warnings += "; ";
    staged.warnings +=
        staged.outcomes.size() == 1 ? warnings : "page " + std::to_string(i + 1) + ": " + warnings;
  }
  for (const PageOutcome& outcome : staged.outcomes) {
    if (outcome.motion) staged.motion = outcome.motion;
  }
  return staged;
}

std::vector<std::string> Cutter::CutToMemory(const std::string& SourcePath, int page) {
  HeldOutputs outputs;
  StagedImage staged;
  CutInto(SourcePath, "", nullptr, outputs, staged, page);
  return std::move(outputs.bytes);
}

Cutter::Cutter(RegionList regions, const OutputOptions& options, PageRules rules)
    : regions_(std::move(regions)), options_(options), rules_(rules) {}
Cutter::~Cutter() = default;

bool Cutter::HeldWhole(OutputKind kind) const {
  return kind == OutputKind::kBmp && !options_.gray && !options_.CarriesResolution();
}

void Cutter::SetUpPass(const std::vector<Region>& regions, std::size_t first, std::size_t end,
                       OutputKind kind, const Picture& picture) {
  cuts_.resize(end - first);
  const bool held = HeldWhole(kind);
  // Bitmaps kept that this pass cannot use go first, so that old and new never add up.
  if (held) {
    for (std::size_t i = 0; i < cuts_.size(); ++i) {
      const Region& region = regions[first + i];
      const Bitmap& bitmap = cuts_[i].bitmap;
      if (bitmap.Width() != std::max<std::int64_t>(region.Width(), 0) ||
          bitmap.Height() != std::max<std::int64_t>(region.Height(), 0)) {
        cuts_[i].bitmap = Bitmap();
      }
    }
  }
  // Fields are read at the resolution of the pixels cut: the page's own, or none where a stage
  // resampled them onto the reference, whose resolution it does not know.
  const Resolution density = picture.Density();
  for (std::size_t i = 0; i < cuts_.size(); ++i) {
    SetUpCut(cuts_[i], regions[first + i], static_cast<int>(first + i) + 1, kind, held,
             options_.quality, picture);
    if (fields_ != nullptr) cuts_[i].meter.Start(*fields_, first + i, regions[first + i], density);
  }
}

void Cutter::CutInto(const std::string& SourcePath, const std::string& OutputPrefix,
                     const PictureStage* stage, CutOutputs& outputs, StagedImage& staged,
                     int only_page) {
  if (regions_.regions.empty()) {
    regions_.ThrowStop();
    return;
  }
  const OutputKind kind = OutputKindOf(SourcePath, options_.format);
  std::unique_ptr<Picture> source = LoadPages(SourcePath, context_);
  // A file of several pages names its outputs by page as well; each page is cut as an image.
  const int first_page = source->IsLastPage() ? 0 : 1;
  if (only_page > 0) {
    TurnToPage(*source, only_page, SourcePath);
    CutPage(*source, first_page == 0 ? 0 : only_page, SourcePath, OutputPrefix, stage, kind,
            outputs, staged);
    regions_.ThrowStop();
    return;
  }
  int page = first_page;
  bool shown = true;
  if (const std::exception_ptr unread = source->FirstPageFailure()) {
    try {
      std::rethrow_exception(unread);
    } catch (Exception& failure) {
      PassFailedPage(failure, page, SourcePath, kind, staged);
    }
    shown = TurnToNextPage(*source, page, SourcePath, kind, staged);
  }
  for (; shown; shown = TurnToNextPage(*source, page, SourcePath, kind, staged)) {
    CutPageAlone(*source, page, SourcePath, OutputPrefix, stage, kind, outputs, staged);
  }
  // The files of the regions before the list's stop are written; its failure ends the image.
  regions_.ThrowStop();
}

bool Cutter::TurnToNextPage(Picture& source, int& page, const std::string& SourcePath,
                            OutputKind planned, StagedImage& staged) {
  while (!source.IsLastPage()) {
    ++page;
    try {
      source.TurnPage();
      return true;
    } catch (Exception& failure) {
      PassFailedPage(failure, page, SourcePath, planned, staged);
    }
  }
  return false;
}

void Cutter::PassFailedPage(Exception& failure, int page, const std::string& SourcePath,
                            OutputKind planned, StagedImage& staged) {
  NamePage(failure, SourcePath, page);
  if (!rules_.go_on_past_failed_pages) throw;
  staged.pages.push_back({planned, -1});
  staged.outcomes.push_back(FailedPage(staged.files.size(), ""));
}

void Cutter::CutPageAlone(Picture& source, int page, const std::string& SourcePath,
                          const std::string& OutputPrefix, const PictureStage* stage,
                          OutputKind planned, CutOutputs& outputs, StagedImage& staged) {
  const std::size_t first_file = staged.files.size();
  try {
    CutPage(source, page, SourcePath, OutputPrefix, stage, planned, outputs, staged);
  } catch (Exception& failure) {
    if (page > 0) NamePage(failure, SourcePath, page);
    KeepFailedPage(page, first_file, staged);
  } catch (...) {
    KeepFailedPage(page, first_file, staged);
  }
}

void Cutter::KeepFailedPage(int page, std::size_t first_file, StagedImage& staged) const {
  if (page == 0 || !rules_.go_on_past_failed_pages) throw;
  staged.files.resize(first_file);
  if (fields_ != nullptr) staged.readings.resize(first_file);
  staged.outcomes.back() = FailedPage(first_file, staged.outcomes.back().warnings);
}

void Cutter::CutPage(Picture& source, int page, const std::string& SourcePath,
                     const std::string& OutputPrefix, const PictureStage* stage,
                     OutputKind planned, CutOutputs& outputs, StagedImage& staged) {
  const OutputKind kind = OutputKindOfPage(planned, options_.format, source.Bilevel());
  const bool held = HeldWhole(kind);
  outputs.BeginPage();
  const std::size_t first_reading = staged.readings.size();
  staged.pages.push_back({kind, -1});
  staged.outcomes.emplace_back();
  PageOutcome& outcome = staged.outcomes.back();
  const std::string* prefix = &OutputPrefix;
  Picture* picture = &source;
  outcome.warnings = picture->Warnings();
  if (rules_.skip_blank && IsBlankPage(source)) {
    staged.pages.back().blank = true;
    outcome.blank = true;
    outcome.end_file = staged.files.size();
    return;
  }
  // The source's own resolution and depth, before the stage puts another picture in its place.
  StreamFormat format;
  if (options_.gray) format.layout = PixelLayout::kGray;
  if (kind == OutputKind::kTiff && picture->Bilevel()) format.layout = PixelLayout::kBilevel;
  if (options_.CarriesResolution()) format.resolution = picture->Density();
  // The regions of this page, which the stage may move.
  std::vector<Region>& regions = page_regions_;
  regions = regions_.regions;
  std::unique_ptr<Picture> staged_picture;
  if (stage) {
    // The stage takes the picture it is given; the page stays this loop's to turn.
    StagedPage staged_page =
        (*stage)(std::make_unique<BorrowedPicture>(source), SourcePath, regions);
    staged_picture = std::move(staged_page.picture);
    picture = staged_picture.get();
    staged.pages.back().form = staged_page.form;
    outcome.motion = staged_page.motion;
    if (!staged_page.output_prefix.empty()) {
      page_prefix_ = std::move(staged_page.output_prefix);
      prefix = &page_prefix_;
    }
    outcome.warnings = picture->Warnings();
  }

  std::size_t next = 0;
  while (next < regions.size()) {
    // One pass: as many consecutive regions as fit the pass budget, at least one.
    const std::size_t first = next;
    std::size_t pass_bytes = 0;
    do {
      pass_bytes += HeldBytes(regions[next], kind, held);
      ++next;
    } while (next < regions.size() && pass_bytes <= kPassBytes &&
             HeldBytes(regions[next], kind, held) <= kPassBytes - pass_bytes);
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
      RegionFiller filler(cuts_, held, format, fields_ != nullptr);
      picture->DrawWindow(window, filler);
      outcome.warnings = picture->Warnings();
      if (rules_.strict && !outcome.warnings.empty()) throw DamagedPage(SourcePath, outcome.warnings);
    }
    if (!held) {
      for (Cut& cut : cuts_) CompleteStream(cut, format);
    }

    for (std::size_t i = 0; i < cuts_.size(); ++i) {
      outputs.Put(*prefix, kind, page, static_cast<int>(first + i) + 1, held, cuts_[i]);
      if (fields_ != nullptr) staged.readings.push_back(cuts_[i].meter.Finish());
    }
  }
  if (fields_ != nullptr && fields_->NamingField() >= 0) {
    staged.pages.back().name = ValueName(staged, first_reading, SourcePath, outcome);
  }
  outputs.EndPage(staged.pages.back().name);
  outcome.end_file = staged.files.size();
}

std::string Cutter::ValueName(const StagedImage& staged, std::size_t first_reading,
                              const std::string& SourcePath, PageOutcome& outcome) const {
  const auto field = static_cast<std::size_t>(fields_->NamingField());
  const std::string& field_name = fields_->FieldOf(field).name;
  std::string cause;
  std::string name;
  if (first_reading + field >= staged.readings.size()) {
    cause = "the coordinate table stops before its barcode field " + field_name;
  } else if (const FieldReading& reading = staged.readings[first_reading + field];
             !reading.inked) {
    cause = "its barcode field " + field_name + " cannot be read: " + reading.unread;
  } else {
    std::string refusal;
    name = ValueBaseName(reading.value, refusal);
    if (name.empty()) {
      cause = "its barcode field " + field_name + " makes no file name: " + refusal;
    }
  }
  if (cause.empty()) return name;
  if (!rules_.go_on_past_failed_pages) throw WithCause(CannotNameOutputs(SourcePath), cause);
  if (!outcome.warnings.empty()) outcome.warnings += "; ";
  outcome.warnings += cause + ", so its outputs are named by the source";
  return "";
}

}  // namespace orvandel
