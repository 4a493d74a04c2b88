#pragma once

#include <string>

#include "imaging/bitmap.h"

namespace orvandel {

/// Encodes a bitmap with JpegStreamEncoder, its rows top first. An empty bitmap gives no
/// bytes. Fails with "JPEG error #%d".
std::string EncodeJpeg(const Bitmap& bitmap);

/// Writes a bitmap, or a picture file, as a JPEG file.
class TBmpToJpeg {
 public:
  /// The bitmap CopyImageToJpeg writes; not owned.
  Bitmap* Image = nullptr;
  std::string BmpFile;
  std::string JpegFile;

  /// Writes *Image to JpegFile in one write.
  void CopyImageToJpeg();
  /// Loads BmpFile with the picture loader and writes it to JpegFile; a file that is no
  /// bitmap gives an empty JpegFile.
  void CopyBmpToJpeg();
};

/// Design-time registration; no design environment exists, so it always fails with
/// "Invalid component registration".
void Register();

}  // namespace orvandel
