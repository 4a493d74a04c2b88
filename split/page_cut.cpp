/*
 * Cuts one source image into staged outputs, aligning each page first when there is a reference
 * page or a set of forms. Without either, the image goes straight to the cutter. Otherwise a
 * callback prepares each picture and, with forms, redirects its outputs to the folder of the
 * chosen form.
 */
#include "split/page_cut.h"

#include <utility>
#include <vector>

namespace orvandel {

PageCut::PageCut(const RegionList& regions, const OutputOptions& options,
                 const ReferencePage* reference, bool deskew)
    : cutter_(regions, options) {
  if (reference != nullptr) alignment_ = std::make_unique<PageAlignment>(*reference, deskew);
}

// The cutter starts from the first form's regions; the alignment hands it each page's own.
PageCut::PageCut(const FormSet& forms, std::string output_folder, const OutputOptions& options,
                 bool deskew)
    : cutter_(forms.Forms().front().regions, options),
      alignment_(std::make_unique<PageAlignment>(forms.Pages(), deskew)),
      forms_(&forms),
      output_folder_(std::move(output_folder)) {}

StagedImage PageCut::Stage(const std::string& SourcePath, const std::string& OutputPrefix) {
  if (!alignment_) return cutter_.StageImageFile(SourcePath, OutputPrefix);
  page_forms_.clear();
  form_prefix_ = OutputPrefix;
  StagedImage staged = cutter_.StageImageFile(
      SourcePath, form_prefix_,
      [&](std::unique_ptr<Picture> picture, const std::string& path,
          std::vector<Region>& regions) {
        // Form() is read only after Prepare has handled this page, since the choice belongs to the
        // page just prepared.
        std::unique_ptr<Picture> prepared = alignment_->Prepare(std::move(picture), path, regions);
        if (forms_ == nullptr) return prepared;
        const int form = alignment_->Form();
        // Built from the unchanged OutputPrefix each time, so that a second page does not get its
        // form's folder nested in the first one's.
        form_prefix_ = FormOutputPrefix(output_folder_, OutputPrefix,
                                        forms_->Forms()[static_cast<std::size_t>(form)].name);
        page_forms_.push_back(form);
        return prepared;
      });
  if (staged.failure) return staged;
  staged.motion = alignment_->Motion();
  // With a single reference page_forms_ is empty and this does nothing. With forms, the entries
  // were added in callback order and are matched to the staged pages by index.
  for (std::size_t page = 0; page < page_forms_.size(); ++page) {
    staged.pages[page].form = page_forms_[page];
  }
  return staged;
}

}  // namespace orvandel
