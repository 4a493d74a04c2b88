/*
 * Picks a reader from the extension in the file name and reads the file only once that is settled,
 * so an unsupported name fails without touching the disk. Both public overloads go through Load; a
 * null decoder selects the ReadJpeg that takes none, and a decoder that is given goes unused for a
 * bitmap.
 */
#include "split/picture.h"

#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/path.h"
#include "split/bmp_reader.h"
#include "split/jpeg_reader.h"

namespace orvandel {
namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::unique_ptr<Picture> Load(const std::string& path, JpegDecoder* jpeg_decoder) {
  const std::string_view name = FileNameOf(path);
  const auto dot = name.rfind('.');
  // A name without a dot gives an empty extension, which matches no reader and is reported as
  // unknown.
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  const bool is_bmp = EqualsIgnoringAsciiCase(extension, "bmp");
  if (!is_bmp && !EqualsIgnoringAsciiCase(extension, "jpg") &&
      !EqualsIgnoringAsciiCase(extension, "jpeg")) {
    throw UnknownExtension(extension);
  }
  std::string bytes = ReadWholeFile(path);
  if (is_bmp) return ReadBmp(std::move(bytes));
  return jpeg_decoder ? ReadJpeg(std::move(bytes), *jpeg_decoder) : ReadJpeg(std::move(bytes));
}

}  // namespace

std::unique_ptr<Picture> LoadPicture(const std::string& path) { return Load(path, nullptr); }

std::unique_ptr<Picture> LoadPicture(const std::string& path, JpegDecoder& jpeg_decoder) {
  return Load(path, &jpeg_decoder);
}

}  // namespace orvandel
