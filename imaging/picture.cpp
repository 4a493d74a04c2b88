#include "imaging/picture.h"

#include "base/ascii.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/path.h"
#include "imaging/bmp_reader.h"
#include "imaging/jpeg_reader.h"

namespace orvandel {
namespace {

std::unique_ptr<Picture> Load(const std::string& path, JpegDecoder* jpeg_decoder) {
  const std::string_view name = FileNameOf(path);
  const auto dot = name.rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (!EqualsIgnoringAsciiCase(extension, "bmp") && !EqualsIgnoringAsciiCase(extension, "jpg") &&
      !EqualsIgnoringAsciiCase(extension, "jpeg")) {
    throw UnknownExtension(extension);
  }
  std::string bytes = ReadWholeFile(path);
  // With one of these extensions, the name's last three bytes tell the same as the extension.
  if (IsBitmapName(path)) return ReadBmp(std::move(bytes));
  return jpeg_decoder ? ReadJpeg(std::move(bytes), *jpeg_decoder) : ReadJpeg(std::move(bytes));
}

}  // namespace

bool IsBitmapName(std::string_view path) {
  return path.size() >= 3 && EqualsIgnoringAsciiCase(path.substr(path.size() - 3), "bmp");
}

std::unique_ptr<Picture> LoadPicture(const std::string& path) { return Load(path, nullptr); }

std::unique_ptr<Picture> LoadPicture(const std::string& path, JpegDecoder& jpeg_decoder) {
  return Load(path, &jpeg_decoder);
}

}  // namespace orvandel
