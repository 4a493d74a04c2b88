#pragma once

// The one table of JPEG files the readers meet, made with cjpeg, with djpeg's decode of each,
// and random windows into them that fall on and beside block edges.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "imaging/picture.h"
#include "jpeg_tools.h"

namespace orvandel::jpeg_tools {

/// A kind of JPEG file; truncated ones end part-way through their data.
struct JpegVariant {
  const char* name;
  const char* cjpeg_options;
  const char* djpeg_options;
  double kept = 1;  // the share of the file's bytes kept
};

// Grayscale files are decoded to 236 levels with one-pass Floyd–Steinberg dithering; colour
// files are not quantized.
inline constexpr const char* kDithered = "-colors 236 -onepass -dither fs";

inline constexpr JpegVariant kJpegVariants[] = {
    {"sampled_420", "-sample 2x2", ""},
    {"sampled_422", "-sample 2x1", ""},
    {"sampled_440", "-sample 1x2", ""},
    {"sampled_444", "-sample 1x1", ""},
    {"sampled_411", "-sample 4x1", ""},
    {"rgb_components", "-rgb", ""},
    {"progressive", "-progressive", ""},
    {"restart_markers", "-restart 1", ""},
    {"restart_every_block", "-sample 2x2 -restart 1b", ""},
    {"arithmetic", "-arithmetic", ""},
    {"grayscale", "-grayscale", kDithered},
    {"truncated", "-sample 2x2", "", 0.6},
    {"truncated_progressive", "-progressive", "", 0.6},
    {"truncated_progressive_early", "-progressive", "", 0.3},
    {"truncated_grayscale", "-grayscale", kDithered, 0.6},
};

/// A file whose tables differ from those of the files beside it, and the options of djpeg's
/// decode of it; null options for a file that fails to decode.
struct TableVariant {
  const char* name;
  std::string jpeg;
  const char* djpeg_options;
};

/// Files of DetailedImage(width, height) that carry other Huffman and quantization tables, or
/// none: a decoder that kept one file's tables for the next would decode these otherwise.
inline std::vector<TableVariant> MakeTableVariants(int width, int height) {
  const std::string ppm = Ppm(DetailedImage(width, height));
  // Baseline files from cjpeg carry the standard Huffman tables.
  const std::string baseline = Cjpeg("-quality 90", ppm);
  return {
      {"optimized", Cjpeg("-optimize -quality 40 -sample 1x1", ppm), ""},
      {"without_huffman_tables", WithoutSegments(baseline, kDhtMarker), ""},
      {"grayscale", Cjpeg("-grayscale -optimize -quality 70", ppm), kDithered},
      {"progressive", Cjpeg("-progressive -quality 60", ppm), ""},
      {"without_quantization_tables", WithoutSegments(baseline, kDqtMarker), nullptr},
  };
}

/// A file of one variant and djpeg's decode of the whole of it.
struct JpegSample {
  std::string jpeg;
  RgbImage full;
};

/// The variant's file of DetailedImage(width, height).
inline JpegSample MakeSample(const JpegVariant& variant, int width, int height) {
  JpegSample sample{Cjpeg(variant.cjpeg_options, Ppm(DetailedImage(width, height))), {}};
  if (variant.kept < 1) {
    sample.jpeg.resize(
        static_cast<std::size_t>(static_cast<double>(sample.jpeg.size()) * variant.kept));
  }
  sample.full = ParsePnm(Djpeg(variant.djpeg_options, sample.jpeg));
  return sample;
}

/// A coordinate along a side of `size` pixels: anywhere, often on or beside a block edge, now
/// and then beyond the image.
inline int RandomCoordinate(std::mt19937& rng, int size) {
  auto between = [&rng](int low, int high) {
    return std::uniform_int_distribution(low, high)(rng);
  };
  switch (between(0, 3)) {
    case 0:
      return between(-4, size + 4);
    case 1:
      return 8 * between(0, size / 8 + 1) + between(-1, 1);
    case 2:
      return between(0, 1) == 0 ? between(0, 2) : size - between(0, 2);
    default:
      return between(0, size);
  }
}

/// A window of random rows and columns, built of RandomCoordinate.
inline PictureWindow RandomWindow(std::mt19937& rng, int width, int height) {
  const int r1 = RandomCoordinate(rng, height), r2 = RandomCoordinate(rng, height);
  const int c1 = RandomCoordinate(rng, width), c2 = RandomCoordinate(rng, width);
  return {std::min(r1, r2), std::max(r1, r2), std::min(c1, c2), std::max(c1, c2)};
}

}  // namespace orvandel::jpeg_tools
