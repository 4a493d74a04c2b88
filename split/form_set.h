#pragma once

#include <memory>
#include <string>
#include <vector>

#include "align/form_choice.h"
#include "align/reference_page.h"
#include "regions/coordinate_file.h"
#include "regions/region_list.h"
#include "regions/region_table.h"

namespace orvandel {

/// One form of a run that sorts its pages by form.
struct Form {
  /// The stem its two files share; its outputs go to a folder of this name.
  std::string name;
  std::string reference_path;
  std::string regions_path;
  RegionTable table;
  RegionList regions;
  std::unique_ptr<ReferencePage> reference;
};

/// The forms of a folder: per form a reference page (any input kind: JPEG, BMP, TIFF, PNG,
/// PDF) and its coordinate file (".csv") of the same stem, "invoice.jpg" with "invoice.csv".
/// Other files are no business of it. Loaded and analysed once for a run and then only read.
class FormSet {
 public:
  /// Loads the forms of `folder` in list order; each range message of a coordinate file goes
  /// to `show_message`. Fails with "Cannot use the forms of %s" (the folder), its cause naming
  /// the file at fault, when the folder holds no form, a reference page has no coordinate file
  /// or a coordinate file no reference page, two files of one kind share a stem, a stem cannot
  /// name a folder, a coordinate file or a reference page does not load (the cause gives the
  /// loader's words), a coordinate file holds no region, or a reference page shows too few
  /// distinctive places to align on; fails as reading the folder does otherwise, naming it.
  static std::unique_ptr<FormSet> Load(const std::string& folder, const ShowMessage& show_message);

  /// The folder the forms were loaded from, as given to Load.
  const std::string& Folder() const { return folder_; }
  const std::vector<Form>& Forms() const { return forms_; }
  /// The forms as alignment takes them, in the same order.
  const std::vector<FormPage>& Pages() const { return pages_; }

 private:
  std::string folder_;
  std::vector<Form> forms_;
  std::vector<FormPage> pages_;
};

}  // namespace orvandel
