#include "imaging/bmp_to_jpeg.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "imaging/jpeg_writer.h"
#include "imaging/picture.h"

namespace orvandel {
namespace {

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
  JpegWriter encoder;
  encoder.Start(bitmap.Width(), bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y) encoder.WriteRow(bitmap.Row(y));
  return std::string(encoder.Finish());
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
