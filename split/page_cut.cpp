#include "split/page_cut.h"

#include <utility>
#include <vector>

namespace orvandel {

PageCut::PageCut(const RegionList& regions, const OutputOptions& options,
                 const ReferencePage* reference, bool deskew)
    : cutter_(regions, options) {
  if (reference != nullptr) alignment_ = std::make_unique<PageAlignment>(*reference, deskew);
}

StagedImage PageCut::Stage(const std::string& SourcePath, const std::string& OutputPrefix) {
  if (!alignment_) return cutter_.StageImageFile(SourcePath, OutputPrefix);
  StagedImage staged =
      cutter_.StageImageFile(SourcePath, OutputPrefix,
                             [this](std::unique_ptr<Picture> picture, const std::string& path,
                                    std::vector<Region>& regions) {
                               return alignment_->Prepare(std::move(picture), path, regions);
                             });
  if (!staged.failure) staged.motion = alignment_->Motion();
  return staged;
}

}  // namespace orvandel
