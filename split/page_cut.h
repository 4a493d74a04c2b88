#pragma once

#include <memory>
#include <string>
#include <vector>

#include "align/page_alignment.h"
#include "align/reference_page.h"
#include "regions/region_list.h"
#include "split/cutter.h"
#include "split/form_set.h"
#include "split/output_options.h"

namespace orvandel {

/// One image as a run takes it, in three stages: load it, align it to the reference page when
/// the run aligns, cut its regions. The cutter knows nothing of alignment; this is where the
/// two meet. One object serves one worker thread and keeps the stages' buffers from one image
/// to the next; the reference page is shared and only read.
class PageCut {
 public:
  /// `reference` null: regions are cut where they lie. Otherwise it must outlive the object.
  /// `accept_weak`: a page aligned only weakly is cut with a warning instead of failing.
  PageCut(const RegionList& regions, const OutputOptions& options, const ReferencePage* reference,
          bool deskew, bool accept_weak = false, PageRules rules = {});
  /// Each page is aligned to the form it fits and cut with that form's regions into the form's
  /// folder below `output_folder` (FormOutputPrefix); `forms` must outlive the object.
  PageCut(const FormSet& forms, std::string output_folder, const OutputOptions& options,
          bool deskew, bool accept_weak = false, PageRules rules = {});

  /// Cuts the image at `SourcePath` as Cutter::StageImageFile does, aligned first when the run
  /// aligns (a page that cannot be aligned is a failed image); a page aligned records how it
  /// lay, and with forms, each page's form.
  StagedImage AlignAndCut(const std::string& SourcePath, const std::string& OutputPrefix);

  /// Reads the fields of every page cut from now on (Cutter::MeasureFields).
  void MeasureFields(const FieldPlan* plan) { cutter_.MeasureFields(plan); }

 private:
  Cutter cutter_;
  // Null unless pages are aligned.
  std::unique_ptr<PageAlignment> alignment_;
  // With forms: the forms and where their folders lie.
  const FormSet* forms_ = nullptr;
  std::string output_folder_;
};

}  // namespace orvandel
