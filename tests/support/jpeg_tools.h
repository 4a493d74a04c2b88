#pragma once

// libjpeg-turbo's cjpeg and djpeg as outside oracles for the JPEG tests, the PPM/PGM files they
// exchange, and test pictures.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"
#include "run_program.h"
#include "temp_tree.h"

namespace orvandel::jpeg_tools {

/// `cjpeg OPTIONS` applied to a PPM file's bytes: the JPEG file's bytes.
inline std::string Cjpeg(const std::string& options, std::string_view ppm) {
  testing::TempTree folder;
  folder.File("in.ppm", ppm);
  return ::RunTool("cjpeg " + options + " " + folder.Path("in.ppm"));
}

/// `djpeg -pnm OPTIONS` applied to a JPEG file's bytes: the PPM (or PGM) file's bytes. Warnings
/// (such as a premature end of the data) are accepted.
inline std::string Djpeg(const std::string& options, std::string_view jpeg) {
  testing::TempTree folder;
  folder.File("in.jpg", jpeg);
  constexpr int kExitWarning = 2;
  return ::RunTool("djpeg -pnm " + options + " " + folder.Path("in.jpg") + " 2>/dev/null",
                   kExitWarning);
}

/// Marker codes of the JPEG segments that carry Huffman and quantization tables.
inline constexpr unsigned char kDhtMarker = 0xC4;
inline constexpr unsigned char kDqtMarker = 0xDB;

/// The JPEG file without its segments of `marker` before the first scan, as webcams and
/// motion-JPEG cameras leave out the standard Huffman tables.
inline std::string WithoutSegments(std::string_view jpeg, unsigned char marker) {
  std::string kept(jpeg.substr(0, 2));
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at + 1]) != 0xDA) {
    const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) * 256u +
                               static_cast<unsigned char>(jpeg[at + 3]);
    if (static_cast<unsigned char>(jpeg[at + 1]) != marker) kept += jpeg.substr(at, 2 + length);
    at += 2 + length;
  }
  kept += jpeg.substr(at);
  return kept;
}

/// Pixels as red, green, blue bytes, rows top first.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

inline std::string Ppm(const RgbImage& image) {
  std::string bytes =
      "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  bytes.append(image.rgb.begin(), image.rgb.end());
  return bytes;
}

/// Reads the binary PPM (P6) or PGM (P5) files that djpeg writes; gray becomes equal R, G, B.
inline RgbImage ParsePnm(std::string_view bytes) {
  std::size_t at = 2;
  auto number = [&] {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    int value = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
      value = value * 10 + (bytes[at++] - '0');
    return value;
  };
  const bool gray = bytes.substr(0, 2) == "P5";
  if (!gray && bytes.substr(0, 2) != "P6") throw std::runtime_error("not a binary PPM/PGM");
  RgbImage image;
  image.width = number();
  image.height = number();
  if (number() != 255) throw std::runtime_error("not an 8-bit PPM/PGM");
  ++at;  // The single white space before the samples.
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  if (bytes.size() - at != pixels * (gray ? 1 : 3))
    throw std::runtime_error("PPM/PGM size mismatch");
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c)
      image.rgb.push_back(static_cast<std::uint8_t>(bytes[at + (gray ? i : 3 * i + c)]));
  }
  return image;
}

/// A test picture with detail in every block: gradients in each channel plus fixed noise.
inline RgbImage DetailedImage(int width, int height) {
  RgbImage image{width, height, {}};
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int jitter = static_cast<int>((noise >> 16) % 41) - 20;
      const int base[3] = {x * 255 / width, y * 255 / height,
                           (x + y) * 127 / (width + height) + 64};
      for (const int value : base)
        image.rgb.push_back(static_cast<std::uint8_t>(std::clamp(value + jitter, 0, 255)));
    }
  }
  return image;
}

/// The image as a bitmap (blue, green, red pixels).
inline Bitmap BitmapOf(const RgbImage& image) {
  Bitmap bitmap(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* rgb = &image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
      std::uint8_t* bgr = bitmap.Row(y) + 3 * x;
      bgr[0] = rgb[2];
      bgr[1] = rgb[1];
      bgr[2] = rgb[0];
    }
  }
  return bitmap;
}

}  // namespace orvandel::jpeg_tools
