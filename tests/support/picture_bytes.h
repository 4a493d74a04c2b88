#pragma once

// Reading pictures from bytes in memory, as tests, benchmarks and fuzz targets hand them over:
// shorthands for ReadPicture with the reader named.

#include <memory>
#include <string>
#include <utility>

#include "imaging/bmp_reader.h"
#include "imaging/byte_source.h"
#include "imaging/jpeg_reader.h"
#include "imaging/picture.h"

namespace orvandel {

inline std::unique_ptr<Picture> ReadJpeg(std::string bytes) {
  return ReadPicture(PictureReader::kJpeg, std::make_unique<MemoryBytes>(std::move(bytes)));
}
inline std::unique_ptr<Picture> ReadJpeg(std::string bytes, JpegDecoder& decoder) {
  return ReadJpeg(std::make_unique<MemoryBytes>(std::move(bytes)), decoder);
}
inline std::unique_ptr<Picture> ReadBmp(std::unique_ptr<ByteSource> source) {
  return ReadPicture(PictureReader::kBmp, std::move(source));
}
inline std::unique_ptr<Picture> ReadBmp(std::string bytes) {
  return ReadBmp(std::make_unique<MemoryBytes>(std::move(bytes)));
}

}  // namespace orvandel
