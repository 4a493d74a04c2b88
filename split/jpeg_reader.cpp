#include "split/jpeg_reader.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>
#include <jerror.h>

#include "base/exceptions.h"

namespace orvandel {
namespace {

constexpr int kBytesPerPixel = 3;
constexpr int kGrayLevels = 236;

// libjpeg's own allocations for one image stay below this. Only whole-image buffers (the
// coefficients of progressive and multi-scan files) can grow with the page; a file that would
// need more fails with "Out of system resources" before they are allocated.
constexpr long kMaxDecoderMemory = 1L << 30;

// libjpeg rejects larger dimensions while reading the header, so a row buffer stays small
// whatever a file claims.
static_assert(JPEG_MAX_DIMENSION * kBytesPerPixel < (1L << 20));

// libjpeg is C: a C++ exception must not unwind through its frames. Its fatal errors jump
// back to Guarded, which throws from there.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (such as the end of a truncated file) and trace messages are ignored.
void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

// Runs libjpeg calls and turns a fatal error among them into an exception. `calls` must not
// create objects with destructors: the jump out of libjpeg skips them.
template <typename Calls>
void Guarded(jpeg_decompress_struct& info, Calls calls) {
  auto* errors = reinterpret_cast<ErrorManager*>(info.err);
  if (setjmp(errors->jump) == 0) {
    calls();
    return;
  }
  // Only the memory bound set below makes libjpeg ask for backing store.
  if (errors->pub.msg_code == JERR_NO_BACKING_STORE) throw OutOfResources();
  throw JpegError(errors->pub.msg_code);
}

// One libjpeg decompression object reading from a byte buffer; destroyed on every path out.
class Decompressor {
 public:
  Decompressor() {
    info_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = ErrorExit;
    errors_.pub.emit_message = IgnoreMessage;
    errors_.pub.output_message = IgnoreOutput;
    Guarded(info_, [this] {
      jpeg_create_decompress(&info_);
      info_.mem->max_memory_to_use = kMaxDecoderMemory;
    });
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() { jpeg_destroy_decompress(&info_); }

  jpeg_decompress_struct& info() { return info_; }

  /// Reads the header of the JPEG file in `bytes`, which must outlive the decompression.
  void ReadHeader(const std::string& bytes) {
    Guarded(info_, [this, &bytes] {
      // An empty buffer is reported by jpeg_mem_src itself.
      jpeg_mem_src(&info_, reinterpret_cast<const unsigned char*>(bytes.data()),
                   static_cast<unsigned long>(bytes.size()));
      jpeg_read_header(&info_, TRUE);
    });
  }

 private:
  ErrorManager errors_{};
  jpeg_decompress_struct info_{};
};

class JpegPicture : public Picture {
 public:
  JpegPicture(std::string bytes, int width, int height, bool grayscale)
      : bytes_(std::move(bytes)), width_(width), height_(height), grayscale_(grayscale) {}

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool IsBitmap() const override { return false; }

  void Draw(int row_end, RowSink& sink) override {
    const int rows = std::min(row_end, height_);
    if (rows <= 0) return;
    Decompressor decompressor;
    decompressor.ReadHeader(bytes_);
    jpeg_decompress_struct& info = decompressor.info();
    Guarded(info, [&info, this] {
      info.scale_num = 1;
      info.scale_denom = 1;
      info.dct_method = JDCT_ISLOW;
      info.do_fancy_upsampling = TRUE;
      info.do_block_smoothing = TRUE;
      info.buffered_image = FALSE;
      if (grayscale_) {
        // Grayscale output is quantized to evenly spread levels with error diffusion.
        info.out_color_space = JCS_GRAYSCALE;
        info.quantize_colors = TRUE;
        info.desired_number_of_colors = kGrayLevels;
        info.two_pass_quantize = FALSE;
        info.dither_mode = JDITHER_FS;
      } else {
        // Colour is never quantized. libjpeg refuses to convert four-component (CMYK, YCCK)
        // files to it, which fails the drawing with its conversion error.
        info.out_color_space = JCS_EXT_BGR;
        info.quantize_colors = FALSE;
      }
      jpeg_start_decompress(&info);
    });

    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width_) * kBytesPerPixel);
    std::vector<JSAMPLE> indices(grayscale_ ? static_cast<std::size_t>(width_) : 0);
    std::array<std::uint8_t, 256> gray_of_index{};
    if (grayscale_) {
      for (int i = 0; i < info.actual_number_of_colors; ++i) gray_of_index[i] = info.colormap[0][i];
    }
    JSAMPROW target = grayscale_ ? indices.data() : bgr.data();
    for (int y = 0; y < rows; ++y) {
      Guarded(info, [&info, &target] { jpeg_read_scanlines(&info, &target, 1); });
      if (grayscale_) {
        std::uint8_t* out = bgr.data();
        for (const JSAMPLE index : indices) {
          const std::uint8_t gray = gray_of_index[index];
          out[0] = out[1] = out[2] = gray;
          out += kBytesPerPixel;
        }
      }
      sink.Row(y, bgr.data());
    }
    Guarded(info, [&info, rows, this] {
      if (rows < height_) {
        jpeg_abort_decompress(&info);
      } else {
        jpeg_finish_decompress(&info);
      }
    });
  }

 private:
  std::string bytes_;
  int width_;
  int height_;
  bool grayscale_;
};

}  // namespace

std::unique_ptr<Picture> ReadJpeg(std::string bytes) {
  int width = 0;
  int height = 0;
  bool grayscale = false;
  {
    Decompressor decompressor;
    decompressor.ReadHeader(bytes);
    const jpeg_decompress_struct& info = decompressor.info();
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    grayscale = info.jpeg_color_space == JCS_GRAYSCALE;
  }
  return std::make_unique<JpegPicture>(std::move(bytes), width, height, grayscale);
}

}  // namespace orvandel
