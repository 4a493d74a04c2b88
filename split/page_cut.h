#pragma once

#include <memory>
#include <string>
#include <vector>

#include "align/page_alignment.h"
#include "split/cutter.h"
#include "split/output_options.h"
#include "split/run_layout.h"

namespace orvandel {

/// One image as a run takes it, in three stages: load it, align it when the run's layout
/// aligns, cut its regions. The cutter knows nothing of alignment; this is where the two
/// meet. One object serves one worker thread and keeps the stages' buffers from one image to
/// the next; the layout is shared and only read.
class PageCut {
 public:
  /// Cuts with the regions of `layout`, which must outlive the object: sorting by form, each
  /// page is aligned to the form it fits and cut with that form's regions into the form's
  /// folder below `output_folder` (RunLayout::OutputPrefix); otherwise the unnamed form's
  /// regions are cut, aligned first when it has a reference page, where they lie when not.
  /// `accept_weak`: a page aligned only weakly is cut with a warning instead of failing.
  PageCut(const RunLayout& layout, std::string output_folder, const OutputOptions& options,
          bool deskew, bool accept_weak = false, PageRules rules = {});

  /// Cuts the image at `SourcePath` as Cutter::StageImageFile does, aligned first when the run
  /// aligns (a page that cannot be aligned is a failed image); a page aligned records how it
  /// lay, and sorting by form, each page's form.
  StagedImage AlignAndCut(const std::string& SourcePath, const std::string& OutputPrefix);

  /// Reads the fields of every page cut from now on (Cutter::MeasureFields).
  void MeasureFields(const FieldPlan* plan) { cutter_.MeasureFields(plan); }

 private:
  Cutter cutter_;
  // Null unless pages are aligned.
  std::unique_ptr<PageAlignment> alignment_;
  const RunLayout& layout_;
  std::string output_folder_;
};

}  // namespace orvandel
