#pragma once

#include <string>

#include "imaging/bitmap.h"

namespace orvandel {

// The BMP-to-JPEG component of the program this one replaces. It, its design-time Register
// and the cutter's SplitImageFile keep that program's names and behaviour because its
// documented uses name them; the run itself writes through the row writers (JpegWriter and
// its siblings) and needs none of this file.

/// Encodes a bitmap with JpegWriter, its rows top first. An empty bitmap gives no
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
