#include "imaging/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/on_white.h"

namespace orvandel {
namespace {

// The widest and tallest page read (libpng refuses more before allocating anything).
constexpr png_uint_32 kMaxSide = png_uint_32{1} << 24;

// libpng is C: a C++ exception must not unwind through its frames. Its errors jump back to the
// setjmp in Guarded, which throws from there.
class PngPicture final : public Picture {
 public:
  explicit PngPicture(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    Begin();
  }
  PngPicture(const PngPicture&) = delete;
  PngPicture& operator=(const PngPicture&) = delete;
  ~PngPicture() override { Release(); }

  int Width() const override { return static_cast<int>(width_); }
  int Height() const override { return static_cast<int>(height_); }
  bool IsBitmap() const override { return false; }
  Resolution Density() const override { return density_; }
  bool Bilevel() const override { return bilevel_; }

  void Draw(int row_end, RowSink& sink) override {
    DrawWindow(PictureWindow{0, row_end, 0, Width()}, sink);
  }

  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    const int row_begin = std::max(window.row_begin, 0);
    const int row_end = std::min(window.row_end, Height());
    if (row_begin >= row_end) return;
    // Rows come once, from the top: a window above the rows read so far starts the file over.
    if (png_ == nullptr || interlaced_ || next_row_ > row_begin) Begin();
    if (bgr_.size() < 3 * static_cast<std::size_t>(width_)) bgr_.resize(3 * std::size_t{width_});
    if (interlaced_) {
      DrawInterlaced(row_begin, row_end, sink);
      return;
    }
    if (rows_.size() < row_bytes_) rows_.resize(row_bytes_);
    for (; next_row_ < row_end; ++next_row_) {
      std::uint8_t* row = rows_.data();
      Guarded([&] { png_read_row(png_, row, nullptr); });
      if (next_row_ >= row_begin) sink.Row(next_row_, Converted(row));
    }
  }

 private:
  void DrawInterlaced(int row_begin, int row_end, RowSink& sink) {
    const std::size_t held = static_cast<std::size_t>(row_end) + 1;
    if (held > kPngMaxInterlacedBytes / row_bytes_) {
      throw WithCause(InvalidImage("PNG"), "page 1: the interlaced rows down to row " +
                                               std::to_string(row_end) +
                                               " need more memory than is allowed");
    }
    // Rows below the window share the last slot: their pixels are decoded and dropped.
    rows_.assign(held * row_bytes_, 0);
    const int passes = passes_;
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height_; ++y) {
        std::uint8_t* row = rows_.data() + std::min<std::size_t>(y, held - 1) * row_bytes_;
        Guarded([&] { png_read_row(png_, row, nullptr); });
      }
    }
    next_row_ = static_cast<int>(height_);
    for (int y = row_begin; y < row_end; ++y) {
      sink.Row(y, Converted(rows_.data() + static_cast<std::size_t>(y) * row_bytes_));
    }
  }

  // A row as libpng gives it (blue, green, red, perhaps alpha) as blue, green, red.
  const std::uint8_t* Converted(const std::uint8_t* row) {
    if (!alpha_) return row;
    std::uint8_t* out = bgr_.data();
    for (png_uint_32 x = 0; x < width_; ++x, row += 4, out += 3) {
      out[0] = OverWhite(row[0], row[3]);
      out[1] = OverWhite(row[1], row[3]);
      out[2] = OverWhite(row[2], row[3]);
    }
    return bgr_.data();
  }

  // Opens the file from its start and reads its header, setting libpng up to give 8-bit blue,
  // green, red rows (with alpha where the file has any).
  void Begin() {
    Release();
    position_ = 0;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, Error, Warning);
    if (png_ == nullptr) throw OutOfResources();
    Guarded([&] {
      info_ = png_create_info_struct(png_);
      if (info_ == nullptr) png_error(png_, "out of memory");
      png_set_user_limits(png_, kMaxSide, kMaxSide);
      png_set_read_fn(png_, this, ReadData);
      png_read_info(png_, info_);
    });
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    Guarded([&] {
      png_get_IHDR(png_, info_, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
      const bool transparent = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
      bilevel_ = depth == 1 && colour == PNG_COLOR_TYPE_GRAY && !transparent;
      alpha_ = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparent;
      png_set_expand(png_);
      png_set_strip_16(png_);
      png_set_gray_to_rgb(png_);
      png_set_bgr(png_);
      passes_ = png_set_interlace_handling(png_);
      png_read_update_info(png_, info_);
      row_bytes_ = png_get_rowbytes(png_, info_);
      png_uint_32 x = 0, y = 0;
      int unit = 0;
      density_ = {};
      if (png_get_pHYs(png_, info_, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        density_ = Resolution{Resolution::Unit::kMetre, x, y};
      }
    });
    width_ = width;
    height_ = height;
    interlaced_ = interlace != PNG_INTERLACE_NONE;
    next_row_ = 0;
    if (row_bytes_ != (alpha_ ? 4u : 3u) * std::size_t{width_}) {
      throw WithCause(InvalidImage("PNG"), "page 1: unexpected row layout");
    }
  }

  void Release() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    png_ = nullptr;
    info_ = nullptr;
  }

  // Runs libpng calls and turns an error among them into an exception, dropping the picture.
  // `calls` must not create objects with destructors: the jump out of libpng skips them.
  template <typename Calls>
  void Guarded(Calls calls) {
    if (setjmp(png_jmpbuf(png_)) == 0) {
      calls();
      return;
    }
    Release();
    std::exception_ptr failure = std::move(failure_);
    failure_ = nullptr;
    if (failure) std::rethrow_exception(failure);
    throw WithCause(InvalidImage("PNG"), "page 1: " + std::move(message_));
  }

  static void Error(png_structp png, png_const_charp text) {
    auto& picture = *static_cast<PngPicture*>(png_get_error_ptr(png));
    picture.message_ = text;
    png_longjmp(png, 1);
  }
  // libpng warns of chunks it skips or settles itself (a bad sRGB profile); the rows are sound.
  static void Warning(png_structp, png_const_charp) {}

  // A read that fails keeps its exception for Guarded; the jump is taken once it is caught.
  static void ReadData(png_structp png, png_bytep data, std::size_t size) {
    auto& picture = *static_cast<PngPicture*>(png_get_io_ptr(png));
    bool short_read = false;
    try {
      const std::uint64_t end = picture.source_->Size();
      const std::uint64_t at = picture.position_;
      if (at > end || size > end - at) {
        short_read = true;
      } else {
        const std::string_view bytes = picture.source_->Read(at, size, picture.scratch_);
        std::memcpy(data, bytes.data(), bytes.size());
        picture.position_ += bytes.size();
        short_read = bytes.size() < size;
      }
    } catch (...) {
      picture.failure_ = std::current_exception();
    }
    if (picture.failure_) png_error(png, "read failed");
    if (short_read) png_error(png, "the file ends early");
  }

  std::unique_ptr<ByteSource> source_;
  std::string scratch_;
  std::uint64_t position_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::string message_;
  std::exception_ptr failure_;

  png_uint_32 width_ = 0, height_ = 0;
  bool interlaced_ = false;
  int passes_ = 1;
  bool alpha_ = false;
  bool bilevel_ = false;
  std::size_t row_bytes_ = 0;
  Resolution density_;
  // The next row libpng gives.
  int next_row_ = 0;
  // The rows as libpng gives them: one, or for an interlaced file those down to the window's
  // last; then a row laid over white.
  std::vector<std::uint8_t> rows_;
  std::vector<std::uint8_t> bgr_;
};

}  // namespace

std::unique_ptr<Picture> ReadPng(std::unique_ptr<ByteSource> source) {
  return std::make_unique<PngPicture>(std::move(source));
}

}  // namespace orvandel
