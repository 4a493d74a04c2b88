#include "split/page_cut.h"

#include <utility>
#include <vector>

namespace orvandel {

PageCut::PageCut(const RegionList& regions, const OutputOptions& options,
                 const ReferencePage* reference, bool deskew, bool accept_weak, PageRules rules)
    : cutter_(regions, options, rules) {
  if (reference != nullptr) {
    alignment_ = std::make_unique<PageAlignment>(*reference, deskew, accept_weak);
  }
}

// The cutter starts from the first form's regions; the alignment hands it each page's own.
PageCut::PageCut(const FormSet& forms, std::string output_folder, const OutputOptions& options,
                 bool deskew, bool accept_weak, PageRules rules)
    : cutter_(forms.Forms().front().regions, options, rules),
      alignment_(std::make_unique<PageAlignment>(forms.Pages(), deskew, accept_weak)),
      forms_(&forms),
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
        if (forms_ == nullptr) return page;
        page.form = alignment_->Form();
        page.output_prefix = FormOutputPrefix(
            output_folder_, OutputPrefix, forms_->Forms()[static_cast<std::size_t>(page.form)].name);
        return page;
      });
  return staged;
}

}  // namespace orvandel
