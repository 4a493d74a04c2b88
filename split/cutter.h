#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/picture.h"
#include "imaging/picture_context.h"
#include "regions/region_list.h"
#include "split/field_reading.h"
#include "split/output_options.h"
#include "split/staged_image.h"

namespace orvandel {

/// Why region `number` cannot be cut from any page: it holds more pixels than one output's
/// bitmap may ("region 2 (0,0,40000,40000) is 40000 x 40000 pixels; a picture of 40000 pixels
/// a row may have at most 8947 rows (1 GiB of 24-bit pixels)"); "" when it can be cut. A cut
/// of such a region fails with "Out of system resources" and this as its cause.
std::string RegionSizeFault(const Region& region, int number);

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
/// How a cutter treats the pages of a file beyond cutting them.
struct PageRules {
  /// A page of a file of several pages that fails (it cannot be read, aligned or sorted) fails
  /// alone: its outputs are dropped, its failure is kept in its PageOutcome, and the pages
  /// after it are cut. Otherwise its failure ends the image, as a file of one page's does.
  bool go_on_past_failed_pages = false;
  /// A page whose reader found damaged data (a truncated JPEG) fails instead of being cut with
  /// what the reader made of it.
  bool strict = false;
  /// A page with next to no ink (IsBlankPage) is cut to nothing and reported blank.
  bool skip_blank = false;
  friend bool operator==(const PageRules&, const PageRules&) = default;
};

class Cutter {
 public:
  explicit Cutter(RegionList regions, const OutputOptions& options = {}, PageRules rules = {});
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
  /// page and region order, held in memory instead of written: what the region editor's strip
  /// shows. With `page` (1-based) only that page of the file is cut, failing as TurnToPage
  /// does when the file holds no such page. Fails as StageImageFile's image would, with the
  /// first failure.
  std::vector<std::string> CutToMemory(const std::string& SourcePath, int page = 0);

  /// From now on reads each field as it is cut (StagedImage::readings): its ink and a barcode's
  /// text, at the cost of a look at each pixel cut and a barcode's decoding. `plan` null: no
  /// more; otherwise it must outlive the cutter's use of it.
  void MeasureFields(const FieldPlan* plan) { fields_ = plan; }

  /// What a stage makes of a page: the picture to cut in place of the one loaded, the prefix
  /// of the page's outputs ("": the image's own), and the form it is cut as (-1: none).
  struct StagedPage {
    std::unique_ptr<Picture> picture;
    std::string output_prefix;
    int form = -1;
    /// How the page lay against the reference page, when the stage aligned it.
    std::optional<PageMotion> motion;
  };
  /// A stage between loading an image and cutting it: it may hand back another picture to cut
  /// in place of the loaded one, move the regions and put the page's outputs elsewhere (a
  /// run's page alignment does the first two; with forms, each page goes to its form's folder).
  using PictureStage = std::function<StagedPage(std::unique_ptr<Picture> picture,
                                                const std::string& SourcePath,
                                                std::vector<Region>& regions)>;
  /// StageImageFile with `stage` run on each page after it is loaded; a failure of the stage
  /// is the image's failure.
  StagedImage StageImageFile(const std::string& SourcePath, const std::string& OutputPrefix,
                             const PictureStage& stage);

 private:
  // Cuts every page of the file, or page `only_page` (1-based) alone when it is above 0.
  void CutInto(const std::string& SourcePath, const std::string& OutputPrefix,
               const PictureStage* stage, CutOutputs& outputs, StagedImage& staged,
               int only_page = 0);
  // Turns to the next page that can be read, counting `page` on; one that cannot fails alone
  // when the rules say so, as far as the reader can go on past it (IsLastPage tells). False
  // when no page is left.
  bool TurnToNextPage(Picture& source, int& page, const std::string& SourcePath,
                      OutputKind planned, StagedImage& staged);
  // A page the reader could not show, its failure being handled: named by its page, and kept
  // as the page's own when the rules go on past failed pages, else rethrown.
  void PassFailedPage(Exception& failure, int page, const std::string& SourcePath,
                      OutputKind planned, StagedImage& staged);
  // CutPage, with a failure of a page of a file of several named by its page and, when the
  // rules say so, kept as the page's own.
  void CutPageAlone(Picture& source, int page, const std::string& SourcePath,
                    const std::string& OutputPrefix, const PictureStage* stage, OutputKind planned,
                    CutOutputs& outputs, StagedImage& staged);
  // The failure being handled of page `page`, whose files begin at `first_file`: rethrown for
  // a file of one page or when the rules end the image, else kept as the page's own, its files
  // dropped.
  void KeepFailedPage(int page, std::size_t first_file, StagedImage& staged) const;
  // Cuts the regions out of the page `source` shows; page 0 for a file of one page.
  void CutPage(Picture& source, int page, const std::string& SourcePath,
               const std::string& OutputPrefix, const PictureStage* stage, OutputKind planned,
               CutOutputs& outputs, StagedImage& staged);
  // The base name of the outputs of a page whose fields were read into `staged.readings` from
  // `first_reading` on, when they are named by a barcode field: its value made safe
  // (ValueBaseName). A page whose value names nothing fails with "Cannot name the outputs of
  // %s", or, going on past failed pages, is named by its source ("") with a warning.
  std::string ValueName(const StagedImage& staged, std::size_t first_reading,
                        const std::string& SourcePath, PageOutcome& outcome) const;
  // Sets up the cuts of regions first … end − 1, reusing the ones of the last pass.
  void SetUpPass(const std::vector<Region>& regions, std::size_t first, std::size_t end,
                 OutputKind kind, const Picture& picture);
  // Whether outputs of `kind` are filled into a kept bitmap rather than streamed to a writer.
  bool HeldWhole(OutputKind kind) const;

  const RegionList regions_;
  const OutputOptions options_;
  const PageRules rules_;
  const FieldPlan* fields_ = nullptr;
  // Kept from one image to the next.
  PictureContext context_;
  std::vector<Region> page_regions_;
  // The prefix a stage gave the page being cut.
  std::string page_prefix_;
  std::vector<Cut> cuts_;
};

}  // namespace orvandel
