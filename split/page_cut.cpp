#include "split/page_cut.h"

#include <utility>
#include <vector>

namespace orvandel {

namespace {

// Pages sorted by form fail as fitting no form; pages aligned to the one reference page as not
// aligning to it.
std::unique_ptr<PageAlignment> AlignmentOf(const RunLayout& layout, bool deskew, bool accept_weak) {
  if (layout.SortsByForm()) {
    return std::make_unique<PageAlignment>(layout.Pages(), deskew, accept_weak);
  }
  const ReferencePage* reference = layout.Forms().front().reference.get();
  if (reference == nullptr) return nullptr;
  return std::make_unique<PageAlignment>(*reference, deskew, accept_weak);
}

}  // namespace

// The cutter starts from the first form's regions; sorting by form, the alignment hands it
// each page's own.
PageCut::PageCut(const RunLayout& layout, std::string output_folder, const OutputOptions& options,
                 bool deskew, bool accept_weak, PageRules rules)
    : cutter_(layout.Forms().front().regions, options, rules),
      alignment_(AlignmentOf(layout, deskew, accept_weak)),
      layout_(layout),
      output_folder_(std::move(output_folder)) {}

StagedImage PageCut::AlignAndCut(const std::string& SourcePath,
                                 const std::string& OutputPrefix) {
  if (!alignment_) return cutter_.StageImageFile(SourcePath, OutputPrefix);
  StagedImage staged = cutter_.StageImageFile(
      SourcePath, OutputPrefix,
      [&](std::unique_ptr<Picture> picture, const std::string& path,
          std::vector<Region>& regions) {
        Cutter::StagedPage page;
        page.picture = alignment_->Prepare(std::move(picture), path, regions);
        page.motion = alignment_->Motion();
        page.form = alignment_->Form();
        // A page of no named form stays under the image's own prefix.
        if (page.form >= 0) {
          page.output_prefix = layout_.OutputPrefix(static_cast<std::size_t>(page.form),
                                                    output_folder_, OutputPrefix);
        }
        return page;
      });
  return staged;
}

}  // namespace orvandel
