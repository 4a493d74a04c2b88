#pragma once

#include <optional>

#include "imaging/jpeg_writer.h"
#include "split/output_name.h"

namespace orvandel {

/// How the outputs are written. The defaults write what cutting always has: BMP files of BMP
/// sources, JPEG files of quality 90 of the others, in colour, stating no resolution.
struct OutputOptions {
  /// The one kind of every output; none: BMP for a BMP source, JPEG for the others.
  std::optional<OutputKind> format;
  /// The quality of JPEG outputs, 1 to 100.
  int quality = kJpegQuality;
  /// One 8-bit gray channel instead of colour (see BgrToGray).
  bool gray = false;
  /// Writes the source's resolution into every output.
  bool keep_dpi = false;

  /// The source's resolution goes into the outputs when asked for, and whenever a format is
  /// chosen: such outputs go to readers (OCR) that need it.
  bool CarriesResolution() const { return keep_dpi || format.has_value(); }
};

}  // namespace orvandel
