#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "imaging/bmp_reader.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"
#include "regions/region_list.h"
#include "split/output_name.h"
#include "split/page_alignment.h"
#include "split/output_options.h"

namespace orvandel {

/// The outputs of one image, complete under temporary names, in region order, and the failure
/// that ended the image after them (null when none).
struct StagedImage {
  std::vector<StagedFile> files;
  std::exception_ptr failure;
  /// What the reader found damaged but could still decode, in words; "" when nothing.
  std::string warnings;
  /// How the page lay against the reference page, when the cutter aligns pages.
  std::optional<PageMotion> motion;

  /// Puts the files in place in order, then throws the failure: what cutting the image
  /// straight into place would have left.
  void Commit();
};

/// One region of an image being cut, and where an image's outputs go; defined by the cutter.
struct Cut;
class CutOutputs;

/// Cuts every region of a region list out of one image and writes one file per region, as the
/// output options say. A list that stops at a bad row is cut up to that row, then the row's
/// conversion failure ends the image.
/// One object serves one thread; each holds its own copy of the list. It keeps
/// its decoders and buffers from one image to the next (the regions' bitmaps, encoders and row
/// buffers, a band of a BMP source's rows, the JPEG decoder), each as large as the largest
/// image cut so far needed; an image then allocates only what libjpeg takes for each picture
/// and the encoded bytes of its JPEG outputs.
class Cutter {
 public:
  explicit Cutter(RegionList regions, const OutputOptions& options = {});
  Cutter(const Cutter&) = delete;
  Cutter& operator=(const Cutter&) = delete;
  ~Cutter();

  /// Writes OutputPrefix + base name + region number + the suffix of the output kind (by
  /// default ".BMP" for a BMP source, ".JPG" for the others; see OutputName) for every region,
  /// in region order, replacing existing files; each file appears under its name only
  /// when complete. The image is decoded once for all regions, row by row from the top, and
  /// decoding stops after the last row any region needs; pixels outside the image are white; a
  /// region of zero or negative width or height gives a zero-byte file. Outputs are encoded as
  /// their rows are decoded, so only their compressed bytes are held until written; plain BMP
  /// outputs (no gray, no resolution) are filled into whole bitmaps, which are written as they
  /// are. Where the list stopped, its failure ends the call after the files of the regions
  /// before it are written. No regions: the source is not even opened.
  void SplitImageFile(const std::string& SourcePath, const std::string& OutputPrefix);

  /// Cuts as SplitImageFile does, but leaves the outputs under temporary names and returns the
  /// failure instead of throwing it, so that a run can put images in place in its own order.
  /// Running out of memory is reported as "Out of system resources".
  StagedImage StageImageFile(const std::string& SourcePath, const std::string& OutputPrefix);

  /// The bytes of every output StageImageFile would write for the image at `SourcePath`, in
  /// region order, held in memory instead of written: what the region editor's strip shows.
  /// Fails as StageImageFile's image would, with the first failure.
  std::vector<std::string> CutToMemory(const std::string& SourcePath);

  /// From here on, aligns every image to `reference` before cutting it, as PageAlignment
  /// says; `reference` must outlive the cutter.
  void AlignTo(const ReferencePage& reference, bool deskew);

 private:
  void CutInto(const std::string& SourcePath, CutOutputs& outputs, StagedImage& staged);
  // Sets up the cuts of regions first … end − 1, reusing the ones of the last pass.
  void SetUpPass(const std::vector<Region>& regions, std::size_t first, std::size_t end,
                 OutputKind kind, const Picture& picture);
  // Whether outputs of `kind` are filled into a kept bitmap rather than streamed to a writer.
  bool HeldWhole(OutputKind kind) const;

  const RegionList regions_;
  const OutputOptions options_;
  // Kept from one image to the next.
  JpegDecoder jpeg_decoder_;
  BmpBuffers bmp_buffers_;
  std::vector<Region> image_regions_;
  std::vector<Cut> cuts_;
  // Null unless pages are aligned.
  std::unique_ptr<PageAlignment> alignment_;
};

}  // namespace orvandel
