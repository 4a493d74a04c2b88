#include "imaging/jpeg_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "imaging/libjpeg_error.h"
#include "split/picture.h"

namespace orvandel {
namespace {

constexpr int kQuality = 90;

// The compression object and the memory destination's buffer, released on every path out.
struct Compressor {
  Compressor() {
    info.err = libjpeg::UseErrorManager(errors);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }

  libjpeg::ErrorManager errors{};
  jpeg_compress_struct info{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// Compresses the bitmap into compressor.buffer; returns libjpeg's message code of a fatal
// error, or 0. Nothing here has a destructor, so the jump out of libjpeg skips none.
int Compress(const Bitmap& bitmap, Compressor& compressor) {
  jpeg_compress_struct& info = compressor.info;
  if (setjmp(compressor.errors.jump) != 0) return compressor.errors.pub.msg_code;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &compressor.buffer, &compressor.size);
  info.image_width = static_cast<JDIMENSION>(bitmap.Width());
  info.image_height = static_cast<JDIMENSION>(bitmap.Height());
  info.input_components = 3;
  // Our bitmaps hold blue, green, red; libjpeg-turbo takes that order directly.
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // Rows lie bottom-up in memory, so each is handed over in place, one per call.
  for (int y = 0; y < bitmap.Height(); ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.Row(y));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return 0;
}

// Whether both paths exist and name the same file (through links or other spellings too).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat info_a;
  struct stat info_b;
  return ::stat(a.c_str(), &info_a) == 0 && ::stat(b.c_str(), &info_b) == 0 &&
         info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

class BitmapSink : public RowSink {
 public:
  explicit BitmapSink(Bitmap& bitmap) : bitmap_(bitmap) {}
  void Row(int y, const std::uint8_t* bgr) override {
    std::copy_n(bgr, static_cast<std::size_t>(bitmap_.Width()) * 3, bitmap_.Row(y));
  }

 private:
  Bitmap& bitmap_;
};

}  // namespace

std::string EncodeJpeg(const Bitmap& bitmap) {
  if (bitmap.Empty()) return {};
  Compressor compressor;
  if (const int code = Compress(bitmap, compressor); code != 0) throw JpegError(code);
  return std::string(reinterpret_cast<const char*>(compressor.buffer), compressor.size);
}

void TBmpToJpeg::CopyImageToJpeg() {
  OutputFile output(JpegFile);
  if (Image != nullptr) output.Write(EncodeJpeg(*Image));
  output.Close();
}

void TBmpToJpeg::CopyBmpToJpeg() {
  // Deleting JpegFile first would destroy the very file that is to be read.
  if (SameFile(BmpFile, JpegFile)) throw CannotCreateFile(JpegFile);
  DeleteFileQuietly(JpegFile);
  OutputFile output(JpegFile);
  const std::unique_ptr<Picture> picture = LoadPicture(BmpFile);
  // Only a bitmap is converted; any other picture leaves the file empty.
  if (picture->IsBitmap()) {
    Bitmap bitmap(picture->Width(), picture->Height());
    BitmapSink sink(bitmap);
    picture->Draw(bitmap.Height(), sink);
    output.Write(EncodeJpeg(bitmap));
  }
  output.Close();
}

void Register() { throw InvalidComponentRegistration(); }

}  // namespace orvandel
