#include "imaging/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/exceptions.h"
#include "imaging/bit_row.h"
#include "imaging/on_white.h"

namespace orvandel {
namespace {

// The widest page read: rows of blue, green, red bytes must stay far inside what an int counts.
constexpr std::uint32_t kMaxWidth = std::uint32_t{1} << 24;

// A fax row of any width can be coded in one bit (a white row like the row above), while the
// fax decoder holds about a dozen bytes per column and writes every column of every row. A page
// up to this many columns (the widest plotter scans) reads whatever its data; a wider one must
// hold a bit of coded data per column and a bit per this many of its pixels, so that what its
// width costs stays in proportion to its bytes.
constexpr std::uint64_t kFaxFreeColumns = std::uint64_t{1} << 16;

// The colour models ConvertRow can turn into blue, green, red; ReadPage refuses a page of any
// other kind.
enum class Colour { kGray, kPalette, kRgb, kCmyk };
// How the first extra sample of a pixel acts on its colours. An extra sample of another type
// leaves this at kNone and is skipped over.
enum class Alpha { kNone, kStraight, kPremultiplied };

// Frees libtiff's open options however the open ends.
struct OpenOptions {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  OpenOptions() = default;
  OpenOptions(const OpenOptions&) = delete;
  OpenOptions& operator=(const OpenOptions&) = delete;
  ~OpenOptions() { TIFFOpenOptionsFree(options); }
};

class TiffPicture final : public Picture {
 public:
  explicit TiffPicture(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    OpenOptions options;
    if (options.options == nullptr) throw OutOfResources();
    TIFFOpenOptionsSetErrorHandlerExtR(options.options, Error, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.options, Warning, this);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.options,
                                        static_cast<tmsize_t>(kTiffMaxAllocation));
    // "m": no mapping, every byte comes through ReadProc.
    tiff_.reset(TIFFClientOpenExt("TIFF", "rm", this, ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, MapProc, UnmapProc, options.options));
    if (tiff_ == nullptr) Fail("not a TIFF file that libtiff opens");
    // The first page fails alone, as a later one does, when its directory was read and another
    // follows it.
    try {
      ReadPage();
    } catch (const Exception&) {
      if (last_page_) throw;
      first_page_failure_ = std::current_exception();
    }
  }
  TiffPicture(const TiffPicture&) = delete;
  TiffPicture& operator=(const TiffPicture&) = delete;
  ~TiffPicture() override = default;

  int Width() const override { return static_cast<int>(width_); }
  int Height() const override { return static_cast<int>(height_); }
  bool IsBitmap() const override { return false; }
  Resolution Density() const override { return density_; }
  bool Bilevel() const override {
    return colour_ == Colour::kGray && bits_ == 1 && samples_per_pixel_ == 1;
  }
  bool IsLastPage() const override { return last_page_; }
  std::exception_ptr FirstPageFailure() const override { return first_page_failure_; }

  void TurnPage() override {
    ++page_;
    first_page_failure_ = nullptr;
    // Past a directory that cannot be read nothing can be reached; a page that cannot be read
    // after its directory was, fails alone, and the page after it can still be turned to.
    last_page_ = true;
    // libtiff stops at a directory it has read before, saying why only in a warning.
    if (directories_.contains(NextDirectory())) Fail("the directory chain loops");
    Check(TIFFReadDirectory(tiff_.get()) == 1);
    ReadPage();
  }

  void Draw(int row_end, RowSink& sink) override {
    DrawWindow(PictureWindow{0, row_end, 0, Width()}, sink);
  }

  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    PictureWindow clamped = window;
    // A window may reach beyond the page: rows 90 to 120 of a 100-row page become 90 to 100. One
    // with nothing left draws nothing and is no error.
    clamped.row_begin = std::max(clamped.row_begin, 0);
    clamped.row_end = std::min(clamped.row_end, Height());
    clamped.col_begin = std::max(clamped.col_begin, 0);
    clamped.col_end = std::min(clamped.col_end, Width());
    if (clamped.row_begin >= clamped.row_end || clamped.col_begin >= clamped.col_end) return;
    // The row spans the whole page even for a narrow window, and only the window's columns are
    // filled; the rest holds whatever was there before.
    Allocate(row_, 3 * static_cast<std::size_t>(width_));
    if (TIFFIsTiled(tiff_.get())) {
      DrawTiles(clamped, sink);
    } else {
      DrawStrips(clamped, sink);
    }
  }

 private:
  // Puts the page number before the cause. The stored message is cleared, or the next Check would
  // fail on an error already reported.
  [[noreturn]] void Fail(const std::string& what) {
    std::string cause = "page " + std::to_string(page_) + ": ";
    cause += message_.empty() ? what : message_;
    message_.clear();
    throw WithCause(InvalidImage("TIFF"), std::move(cause));
  }

  // A libtiff call's result: an error it reported fails the picture even where the call
  // went on, since the rows it gave may be wrong.
  void Check(bool ok) {
    if (!ok || !message_.empty()) Fail("libtiff failed");
  }

  template <typename Buffer>
  void Allocate(Buffer& buffer, std::size_t bytes) {
    // Sizes derive from the file's own tags, so they are held to the limit before any memory is
    // taken.
    if (bytes > kTiffMaxAllocation) Fail("a row or tile band of " + std::to_string(bytes) + " bytes");
    // Buffers only grow and keep their old contents, so size() may exceed what the current page
    // needs and callers must overwrite what they use.
    if (buffer.size() < bytes) buffer.resize(bytes);
  }

  // Where the directory after the current one begins, as the file says (0: none).
  std::uint64_t NextDirectory() {
    const bool big = TIFFIsBigTIFF(tiff_.get()) != 0;
    const std::uint64_t at = TIFFCurrentDirOffset(tiff_.get());
    const std::size_t count_size = big ? 8 : 2, entry_size = big ? 20 : 12;
    // A number the file does not hold reads as 0: libtiff then says what is wrong.
    const auto number = [this](std::uint64_t from, std::size_t size) -> std::uint64_t {
      if (from > source_->Size() || size > source_->Size() - from) return 0;
      const std::string_view bytes = source_->Read(from, size, scratch_);
      if (bytes.size() < size) return 0;
      std::uint64_t value = 0;
      for (std::size_t i = 0; i < size; ++i) {
        const std::size_t byte = TIFFIsBigEndian(tiff_.get()) ? i : size - 1 - i;
        value = value << 8 | static_cast<unsigned char>(bytes[byte]);
      }
      return value;
    };
    const std::uint64_t entries = number(at, count_size);
    return number(at + count_size + entries * entry_size, big ? 8 : 4);
  }

  // The current directory's fields, checked against what ConvertRow reads. Whether another
  // directory follows is known first, so that a page that fails leaves the next to turn to.
  void ReadPage() {
    last_page_ = TIFFLastDirectory(tiff_.get()) != 0;
    directories_.insert(TIFFCurrentDirOffset(tiff_.get()));
    std::uint32_t width = 0, height = 0;
    Check(TIFFGetField(tiff_.get(), TIFFTAG_IMAGEWIDTH, &width) == 1 &&
          TIFFGetField(tiff_.get(), TIFFTAG_IMAGELENGTH, &height) == 1);
    if (width == 0 || height == 0 || width > kMaxWidth || height > INT_MAX) {
      Fail("a page of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    }
    width_ = width;
    height_ = height;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, format = 0,
                  compression = 0;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_COMPRESSION, &compression);
    if (TIFFGetField(tiff_.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
      Fail("no photometric interpretation");
    }
    if (!TIFFIsCODECConfigured(compression)) {
      Fail("compression " + std::to_string(compression) + " is not read");
    }
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
      // libjpeg converts to RGB, which also undoes the chroma subsampling.
      Check(TIFFSetField(tiff_.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1);
      photometric = PHOTOMETRIC_RGB;
    }
    int colour_samples = 1;
    std::vector<int> allowed_bits{8, 16};
    switch (photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK:
        colour_ = Colour::kGray;
        allowed_bits = {1, 2, 4, 8, 16};
        break;
      case PHOTOMETRIC_PALETTE:
        colour_ = Colour::kPalette;
        allowed_bits = {1, 2, 4, 8};
        break;
      case PHOTOMETRIC_RGB:
        colour_ = Colour::kRgb;
        colour_samples = 3;
        break;
      case PHOTOMETRIC_SEPARATED:
        colour_ = Colour::kCmyk;
        colour_samples = 4;
        break;
      default:
        Fail("photometric interpretation " + std::to_string(photometric) + " is not read");
    }
    min_is_white_ = photometric == PHOTOMETRIC_MINISWHITE;
    if (std::find(allowed_bits.begin(), allowed_bits.end(), bits) == allowed_bits.end() ||
        format != SAMPLEFORMAT_UINT) {
      Fail(std::to_string(bits) + "-bit samples of format " + std::to_string(format) +
           " are not read for photometric interpretation " + std::to_string(photometric));
    }
    if (samples < colour_samples) Fail(std::to_string(samples) + " samples per pixel");
    if (samples > 1 && planar != PLANARCONFIG_CONTIG) Fail("separate sample planes are not read");
    bits_ = bits;
    samples_per_pixel_ = samples;
    alpha_ = Alpha::kNone;
    alpha_sample_ = colour_samples;
    std::uint16_t extra_count = 0;
    const std::uint16_t* extra = nullptr;
    if (samples > colour_samples &&
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 &&
        extra_count > 0) {
      if (extra[0] == EXTRASAMPLE_ASSOCALPHA) alpha_ = Alpha::kPremultiplied;
      if (extra[0] == EXTRASAMPLE_UNASSALPHA) alpha_ = Alpha::kStraight;
    }
    if (colour_ == Colour::kPalette) ReadPalette();
    ReadDensity();
    const std::uint64_t coded = CodedBytes();
    if (compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
        compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4) {
      CheckFaxSize(coded);
    }
    // Strips that share their bytes would decode the same data again and again, rows growing
    // with the square of the file's size: the pages read so far may claim no more bytes than
    // the file holds, so that each byte is decoded for one page at most.
    if (coded > source_->Size() - std::min(claimed_bytes_, source_->Size())) {
      Fail(std::string(TIFFIsTiled(tiff_.get()) ? "the tiles" : "the strips") +
           (page_ > 1 ? " of pages 1 to " + std::to_string(page_) : "") + " claim " +
           std::to_string(claimed_bytes_ + coded) + " bytes of a file of " +
           std::to_string(source_->Size()) + ": they share its data");
    }
    claimed_bytes_ += coded;
    Check(true);
  }

  // The bytes of the current page's strips or tiles, each as far as the file holds it.
  std::uint64_t CodedBytes() {
    const std::uint64_t size = source_->Size();
    std::uint64_t bytes = 0;
    const std::uint32_t count =
        TIFFIsTiled(tiff_.get()) ? TIFFNumberOfTiles(tiff_.get()) : TIFFNumberOfStrips(tiff_.get());
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = std::min(TIFFGetStrileOffset(tiff_.get(), i), size);
      bytes += std::min(TIFFGetStrileByteCount(tiff_.get(), i), size - at);
    }
    return bytes;
  }

  // The rule of kFaxFreeColumns, for the rows the fax decoder makes: the page's, or its tiles'.
  void CheckFaxSize(std::uint64_t coded) {
    std::uint32_t tile_width = 0, tile_height = 0;
    std::uint64_t columns = width_, rows = height_;
    if (TIFFIsTiled(tiff_.get()) &&
        TIFFGetField(tiff_.get(), TIFFTAG_TILEWIDTH, &tile_width) == 1 &&
        TIFFGetField(tiff_.get(), TIFFTAG_TILELENGTH, &tile_height) == 1) {
      columns = std::max<std::uint64_t>(columns, tile_width);
      rows = std::uint64_t{TIFFNumberOfTiles(tiff_.get())} * tile_height;
    }
    const double bits = 8.0 * static_cast<double>(coded);
    if (columns > kFaxFreeColumns &&
        (static_cast<double>(columns) > bits ||
         static_cast<double>(rows) * static_cast<double>(columns) >
             bits * static_cast<double>(kFaxFreeColumns))) {
      Fail("a fax page of " + std::to_string(width_) + " x " + std::to_string(height_) +
           " pixels over " + std::to_string(coded) + " bytes of coded data");
    }
  }

  void ReadPalette() {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(tiff_.get(), TIFFTAG_COLORMAP, &red, &green, &blue) != 1) Fail("no colour map");
    // The map holds 2^bits entries per colour, such as 16 for a 4-bit page, and reading further
    // would leave it.
    const std::size_t entries = std::size_t{1} << bits_;
    // Some writers store 8-bit levels in the 16-bit map; a map that never exceeds 255 is one.
    bool eight_bit = true;
    for (std::size_t i = 0; i < entries; ++i) {
      // The choice is made for the whole map: a single level above 255 in any colour makes all of
      // them 16-bit.
      if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eight_bit = false;
    }
    palette_.resize(3 * 256);
    for (std::size_t i = 0; i < entries; ++i) {
      const auto level = [eight_bit](std::uint16_t v) {
        return eight_bit ? static_cast<std::uint8_t>(v) : EightBits(v);
      };
      // Stored in the order of the output row, so ConvertRow copies an entry straight across.
      palette_[3 * i] = level(blue[i]);
      palette_[3 * i + 1] = level(green[i]);
      palette_[3 * i + 2] = level(red[i]);
    }
  }

  void ReadDensity() {
    // Reset first, so that a page without resolution tags does not keep the previous page's
    // values.
    density_ = {};
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tiff_.get(), TIFFTAG_XRESOLUTION, &x) != 1 ||
        TIFFGetField(tiff_.get(), TIFFTAG_YRESOLUTION, &y) != 1) {
      return;
    }
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // 0.5 is the least value that rounds to 1, and 4e9 lies below 2^32. Written as a negation, the
    // test also turns away NaN, for which every comparison is false.
    if (!(x >= 0.5f && y >= 0.5f && x < 4e9f && y < 4e9f)) return;
    // Any other unit leaves kNone, and x and y then say nothing about size.
    if (unit == RESUNIT_INCH) density_.unit = Resolution::Unit::kInch;
    if (unit == RESUNIT_CENTIMETER) density_.unit = Resolution::Unit::kCentimetre;
    density_.x = static_cast<std::uint32_t>(std::lround(x));
    density_.y = static_cast<std::uint32_t>(std::lround(y));
  }

  void DrawStrips(const PictureWindow& window, RowSink& sink) {
    Allocate(samples_, static_cast<std::size_t>(TIFFScanlineSize(tiff_.get())));
    Check(!samples_.empty());
    const int count = window.col_end - window.col_begin;
    std::uint8_t* out = row_.data() + 3 * static_cast<std::size_t>(window.col_begin);
    // Codecs decode a strip from its start only: the strip that holds the first row is decoded
    // from its first row, and the rows above the window are not converted or handed out.
    std::uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, height_);
    const auto first = static_cast<std::uint32_t>(window.row_begin) / rows_per_strip * rows_per_strip;
    // A bilevel page goes to a sink that takes bits as libtiff decodes it, min-is-black
    // inverted: a fax page is never widened to bytes.
    const bool bits = Bilevel() && sink.TakesBits();
    data_ended_ = false;
    for (std::uint32_t y = first; y < static_cast<std::uint32_t>(window.row_end); ++y) {
      Check(TIFFReadScanline(tiff_.get(), samples_.data(), y, 0) == 1);
      if (data_ended_) {
        Fail("the coded data end after " + std::to_string(y) + " of " + std::to_string(height_) +
             " rows");
      }
      if (y < static_cast<std::uint32_t>(window.row_begin)) continue;
      if (bits && min_is_white_) {
        sink.BitRow(static_cast<int>(y), samples_.data());
      } else if (bits) {
        InvertBits(samples_.data(), static_cast<std::size_t>(window.col_begin),
                   static_cast<std::size_t>(window.col_end), row_.data());
        sink.BitRow(static_cast<int>(y), row_.data());
      } else {
        ConvertRow(samples_.data(), window.col_begin, count, out);
        sink.Row(static_cast<int>(y), row_.data());
      }
    }
  }

  void DrawTiles(const PictureWindow& window, RowSink& sink) {
    std::uint32_t tile_width = 0, tile_height = 0;
    Check(TIFFGetField(tiff_.get(), TIFFTAG_TILEWIDTH, &tile_width) == 1 &&
          TIFFGetField(tiff_.get(), TIFFTAG_TILELENGTH, &tile_height) == 1 && tile_width > 0 &&
          tile_height > 0);
    const auto tile_bytes = static_cast<std::size_t>(TIFFTileSize(tiff_.get()));
    const auto tile_row_bytes = static_cast<std::size_t>(TIFFTileRowSize(tiff_.get()));
    Check(tile_bytes > 0 && tile_row_bytes > 0);
    const std::uint32_t first = static_cast<std::uint32_t>(window.col_begin) / tile_width;
    const std::uint32_t last = static_cast<std::uint32_t>(window.col_end - 1) / tile_width;
    const std::size_t columns = last - first + 1;
    if (tile_bytes > kTiffMaxAllocation / columns) Fail("tiles too large for the window");
    Allocate(samples_, tile_bytes * columns);
    const std::uint32_t band_begin =
        static_cast<std::uint32_t>(window.row_begin) / tile_height * tile_height;
    for (std::uint32_t top = band_begin; top < static_cast<std::uint32_t>(window.row_end);
         top += tile_height) {
      for (std::size_t i = 0; i < columns; ++i) {
        const std::uint32_t x = (first + static_cast<std::uint32_t>(i)) * tile_width;
        data_ended_ = false;
        Check(TIFFReadTile(tiff_.get(), samples_.data() + i * tile_bytes, x, top, 0, 0) >= 0);
        if (data_ended_) {
          Fail("the coded data of the tile at row " + std::to_string(top) + ", column " +
               std::to_string(x) + " end early");
        }
      }
      const std::uint32_t row_begin = std::max(top, static_cast<std::uint32_t>(window.row_begin));
      const std::uint32_t row_end = std::min<std::uint64_t>(
          std::uint64_t{top} + tile_height, static_cast<std::uint32_t>(window.row_end));
      for (std::uint32_t y = row_begin; y < row_end; ++y) {
        for (std::size_t i = 0; i < columns; ++i) {
          const std::uint64_t x = std::uint64_t{first + i} * tile_width;
          const std::uint64_t begin = std::max<std::uint64_t>(x, window.col_begin);
          const std::uint64_t end =
              std::min<std::uint64_t>(x + tile_width, static_cast<std::uint64_t>(window.col_end));
          ConvertRow(samples_.data() + i * tile_bytes + (y - top) * tile_row_bytes,
                     static_cast<int>(begin - x), static_cast<int>(end - begin),
                     row_.data() + 3 * begin);
        }
        sink.Row(static_cast<int>(y), row_.data());
      }
    }
  }

  // Sample `index` of a row of `bits_`-bit samples, at its own depth (unscaled).
  unsigned RawSample(const std::uint8_t* row, std::size_t index) const {
    switch (bits_) {
      case 8:
        return row[index];
      case 16: {
        std::uint16_t value;
        // The copy works at any alignment. libtiff has already put 16-bit samples into the
        // machine's byte order.
        std::memcpy(&value, row + 2 * index, 2);
        return value;
      }
      default: {
        // Samples are packed from the high bit down, and depths of 1, 2 and 4 never straddle two
        // bytes. At 2 bits, index 1 starts at bit 2 and is shifted by 4, so the byte 11100100
        // gives binary 10, or 2.
        const std::size_t bit = index * bits_;
        const unsigned shift = 8 - bits_ - static_cast<unsigned>(bit % 8);
        return (row[bit / 8] >> shift) & ((1u << bits_) - 1);
      }
    }
  }

  // The same sample as an 8-bit level.
  unsigned Sample(const std::uint8_t* row, std::size_t index) const {
    const unsigned raw = RawSample(row, index);
    if (bits_ == 8) return raw;
    if (bits_ == 16) return EightBits(raw);
    // Stretches the range so that the largest sample becomes 255: a 2-bit 2 gives 2 × 255 / 3 =
    // 170.
    return raw * 255 / ((1u << bits_) - 1);
  }

  // `count` pixels of a row of samples from pixel `first` on, as blue, green, red at `bgr`.
  void ConvertRow(const std::uint8_t* row, int first, int count, std::uint8_t* bgr) const {
    // XOR with 0xFF is 255 minus the level, so a min-is-white sample of 30 becomes 225; XOR with 0
    // changes nothing.
    const std::uint8_t invert = min_is_white_ ? 0xFF : 0x00;
    if (Bilevel()) {
      // Faxes and bilevel scans: the hot case of large batches.
      for (int i = first; i < first + count; ++i, bgr += 3) {
        const std::uint8_t level =
            static_cast<std::uint8_t>(((row[i >> 3] >> (7 - (i & 7))) & 1) ? 0xFF : 0x00) ^ invert;
        bgr[0] = bgr[1] = bgr[2] = level;
      }
      return;
    }
    const std::size_t step = samples_per_pixel_;
    for (int i = first; i < first + count; ++i, bgr += 3) {
      const std::size_t at = static_cast<std::size_t>(i) * step;
      unsigned blue = 0, green = 0, red = 0;
      switch (colour_) {
        case Colour::kGray:
          blue = green = red = Sample(row, at) ^ invert;
          break;
        case Colour::kPalette: {
          // A palette index is taken unscaled, as stretching it to 8 bits would pick another
          // entry.
          const std::uint8_t* entry = palette_.data() + 3 * RawSample(row, at);
          blue = entry[0];
          green = entry[1];
          red = entry[2];
          break;
        }
        case Colour::kRgb:
          red = Sample(row, at);
          green = Sample(row, at + 1);
          blue = Sample(row, at + 2);
          break;
        case Colour::kCmyk: {
          // Black dims what each ink leaves: with black at 55, white is 200, and a cyan of 155
          // gives red 100 × 200 / 255 = 78.
          const unsigned white = 255 - Sample(row, at + 3);
          red = (255 - Sample(row, at)) * white / 255;
          green = (255 - Sample(row, at + 1)) * white / 255;
          blue = (255 - Sample(row, at + 2)) * white / 255;
          break;
        }
      }
      if (alpha_ != Alpha::kNone) {
        // Alpha is brought to 8 bits like the colours, and the blend comes after the conversion to
        // blue, green, red, so it serves every colour model alike.
        const unsigned alpha = Sample(row, at + alpha_sample_);
        const auto over = alpha_ == Alpha::kStraight ? OverWhite : PremultipliedOverWhite;
        blue = over(blue, alpha);
        green = over(green, alpha);
        red = over(red, alpha);
      }
      bgr[0] = static_cast<std::uint8_t>(blue);
      bgr[1] = static_cast<std::uint8_t>(green);
      bgr[2] = static_cast<std::uint8_t>(red);
    }
  }

  static TiffPicture& Of(thandle_t handle) { return *static_cast<TiffPicture*>(handle); }

  static int Error(TIFF*, void* user_data, const char* module, const char* format,
                   va_list arguments) {
    TiffPicture& picture = *static_cast<TiffPicture*>(user_data);
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (picture.message_.empty()) {
      picture.message_ = std::string(module ? module : "libtiff") + ": " + text;
    }
    return 1;
  }
  // Warnings concern tags libtiff does not know or settles itself, where the rows are sound,
  // but for the fax decoder's end of data before the rows end: it would give every further
  // row white, one by one, whatever number of rows the file claims.
  static int Warning(TIFF*, void* user_data, const char*, const char* format, va_list) {
    if (std::strncmp(format, "Premature EOF", 13) == 0) {
      static_cast<TiffPicture*>(user_data)->data_ended_ = true;
    }
    return 1;
  }

  static tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
    TiffPicture& picture = Of(handle);
    const std::uint64_t end = picture.source_->Size();
    // Reading at or past the end gives 0 bytes, which libtiff sees as a short read.
    if (size <= 0 || picture.position_ >= end) return 0;
    const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), end - picture.position_));
    const std::string_view bytes = picture.source_->Read(picture.position_, count, picture.scratch_);
    std::memcpy(data, bytes.data(), bytes.size());
    // Moves on by what was delivered: with 10 bytes left, a request for 100 copies 10 and advances
    // by 10.
    picture.position_ += bytes.size();
    return static_cast<tmsize_t>(bytes.size());
  }

  // The file is opened for reading, so a write is answered with failure.
  static tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

  static toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    TiffPicture& picture = Of(handle);
    const std::uint64_t base = whence == SEEK_CUR   ? picture.position_
                               : whence == SEEK_END ? picture.source_->Size()
                                                    : 0;
    // The position is not held to the file's size; ReadProc deals with one past the end. A
    // backward offset arrives as a large unsigned number, and the sum wraps round to the right
    // place.
    picture.position_ = base + offset;
    return picture.position_;
  }

  // There is nothing to close here, as the picture owns the source and frees it itself.
  static int CloseProc(thandle_t) { return 0; }
  static toff_t SizeProc(thandle_t handle) { return Of(handle).source_->Size(); }
  // 0 says that the file cannot be mapped.
  static int MapProc(thandle_t, void**, toff_t*) { return 0; }
  static void UnmapProc(thandle_t, void*, toff_t) {}

  std::unique_ptr<ByteSource> source_;
  std::string scratch_;
  std::uint64_t position_ = 0;
  struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
  };
  std::unique_ptr<TIFF, Closer> tiff_;
  std::string message_;
  // Set by libtiff's warning that a page's coded data end before its rows do.
  bool data_ended_ = false;
  // The bytes that the strips or tiles of the pages read so far claim.
  std::uint64_t claimed_bytes_ = 0;
  // Where the directories of the pages read so far lie.
  std::unordered_set<std::uint64_t> directories_;
  // Counted from 1 and used in error texts; libtiff tracks the directory itself.
  int page_ = 1;

  std::uint32_t width_ = 0, height_ = 0;
  Colour colour_ = Colour::kGray;
  Alpha alpha_ = Alpha::kNone;
  int alpha_sample_ = 1;
  unsigned bits_ = 8;
  int samples_per_pixel_ = 1;
  bool min_is_white_ = false;
  bool last_page_ = true;
  std::exception_ptr first_page_failure_;
  Resolution density_;
  // Blue, green, red of each palette index.
  std::vector<std::uint8_t> palette_;
  // A row of samples, or a band of tiles; then the row handed out.
  std::vector<std::uint8_t> samples_;
  std::vector<std::uint8_t> row_;
};

}  // namespace

// The first page's tags are read and checked here, so an unreadable one throws now and not at the
// first draw.
std::unique_ptr<Picture> ReadTiff(std::unique_ptr<ByteSource> source) {
  return std::make_unique<TiffPicture>(std::move(source));
}

}  // namespace orvandel
