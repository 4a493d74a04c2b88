#pragma once

#include <string>

#include "imaging/jpeg_decoder.h"
#include "regions/region_table.h"

namespace orvandel {

/// Cuts every region of the region table out of one image and writes one file per region.
/// One object serves one thread; several may share one table, which they only read.
class Cutter {
 public:
  explicit Cutter(const RegionTable& regions) : regions_(regions) {}

  /// Writes OutputPrefix + base name + region number + ".BMP" (BMP source) or ".JPG" for every
  /// region, in region order, replacing existing files. The image is decoded once for all
  /// regions, whole rows from the top as they are decoded, stopping after the last row any
  /// region needs; pixels outside the image are white; a region of zero or negative width or
  /// height gives a zero-byte file. JPEG outputs are encoded as their rows are decoded, so only
  /// their compressed bytes are held until written; BMP outputs are held whole. A region that
  /// cannot be read ends the call after the files of the regions before it are written. No
  /// regions: the source is not even opened.
  void SplitImageFile(const std::string& SourcePath, const std::string& OutputPrefix);

 private:
  const RegionTable& regions_;
  // Kept from one image to the next.
  JpegDecoder jpeg_decoder_;
};

}  // namespace orvandel
