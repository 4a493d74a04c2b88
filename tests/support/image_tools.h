#pragma once

// Outside readers of the written images: ImageMagick's convert and identify, pngcheck and
// tiffinfo, so that a file counts as right only when tools other than ours read it so.

#include <cstdint>
#include <string>
#include <utility>

#include "jpeg_tools.h"
#include "run_program.h"

namespace orvandel::image_tools {

/// The pixels ImageMagick reads from an image file, gray as equal red, green, blue.
inline jpeg_tools::RgbImage MagickPixels(const std::string& path) {
  return jpeg_tools::ParsePnm(RunTool("convert " + ShellQuote(path) + " -depth 8 ppm:-"));
}

/// What `identify [OPTIONS] -format FORMAT` says of a file.
inline std::string Identify(const std::string& path, const std::string& format,
                            const std::string& options = "") {
  return RunTool("identify " + options + " -format " + ShellQuote(format) + " " +
                 ShellQuote(path));
}

/// identify's name of the file's format and whether it stores gray or colour ("PNG gray",
/// "TIFF srgb"). identify reports a BMP's colour table as colour even when every entry is gray,
/// so for a BMP the header's bit count tells: 8 bits is the gray table our writer gives it.
inline std::string Storage(const std::string& path) {
  const std::string format = Identify(path, "%m");
  if (format != "BMP3") return format + " " + Identify(path, "%[channels]");
  const std::string bytes = ReadText(path);
  return format + (bytes.size() > 28 && bytes[28] == 8 ? " gray" : " srgb");
}

/// `pngcheck -v`'s report; fails when pngcheck finds an error.
inline std::string Pngcheck(const std::string& path) {
  return RunTool("pngcheck -v " + ShellQuote(path));
}

/// A PNG file's width and height, from its IHDR chunk.
inline std::pair<int, int> PngSize(const std::string& png) {
  const auto at = [&png](std::size_t i) {
    return static_cast<int>(static_cast<std::uint8_t>(png[i])) << 24 |
           static_cast<std::uint8_t>(png[i + 1]) << 16 |
           static_cast<std::uint8_t>(png[i + 2]) << 8 | static_cast<std::uint8_t>(png[i + 3]);
  };
  return {at(16), at(20)};
}

/// `tiffinfo`'s report; fails when tiffinfo cannot read the file.
inline std::string Tiffinfo(const std::string& path) {
  return RunTool("tiffinfo " + ShellQuote(path) + " 2>&1");
}

/// The bitmap's pixels as red, green, blue bytes, rows top first.
inline jpeg_tools::RgbImage RgbOf(const Bitmap& bitmap) {
  jpeg_tools::RgbImage image{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* bgr = bitmap.Row(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      image.rgb.insert(image.rgb.end(), {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]});
    }
  }
  return image;
}

}  // namespace orvandel::image_tools
