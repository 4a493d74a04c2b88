#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "align/align_choice.h"
#include "align/form_choice.h"
#include "align/reference_page.h"
#include "regions/coordinate_file.h"
#include "regions/region_list.h"
#include "regions/region_table.h"

namespace orvandel {

/// One form of a run: the regions its pages are cut with and, when its pages are aligned, the
/// page they are aligned to.
struct Form {
  /// The stem its two files share; its outputs go to a folder of this name. "" for the one
  /// unnamed form of a plain run.
  std::string name;
  /// "" when its pages are cut where they lie.
  std::string reference_path;
  /// "" for the unnamed form.
  std::string regions_path;
  RegionTable table;
  RegionList regions;
  /// Null when its pages are cut where they lie.
  std::shared_ptr<const ReferencePage> reference;
};

/// What a run cuts each page with and where the outputs go: either the named forms of a forms
/// folder, each page sorted to the form it fits and cut into that form's folder below the
/// output folder, or one unnamed form made from a coordinate table, its outputs under each
/// image's own prefix, every page aligned to its reference page when it has one and cut where
/// it lies when not. Loaded and analysed once for a run and then only read.
class RunLayout {
 public:
  /// The regions of `table` as one unnamed form; aligned to `reference`, read from
  /// `reference_path`, when that is not null.
  static RunLayout Plain(const RegionTable& table,
                         std::shared_ptr<const ReferencePage> reference = nullptr,
                         std::string reference_path = {});

  /// The forms of `folder` in list order: per form a reference page (any input kind: JPEG,
  /// BMP, TIFF, PNG, PDF) and its coordinate file (".csv") of the same stem, "invoice.jpg"
  /// with "invoice.csv"; other files are no business of it. Each range message of a
  /// coordinate file goes to `show_message`. Fails with "Cannot use the forms of %s" (the
  /// folder), its cause naming the file at fault, when the folder holds no form, a reference
  /// page has no coordinate file or a coordinate file no reference page, two files of one kind
  /// share a stem, a stem cannot name a folder, a coordinate file or a reference page does not
  /// load (the cause gives the loader's words), a coordinate file holds no region, or a
  /// reference page shows too few distinctive places to align on; fails as reading the folder
  /// does otherwise, naming it.
  static RunLayout LoadForms(const std::string& folder, const ShowMessage& show_message);

  /// The layout `choice` asks for: the forms of its folder (LoadForms), or else `regions` as
  /// one unnamed form, aligned to its reference page when it names one (LoadReference). The
  /// one way the window and the command line build a run's layout; fails as those do.
  static RunLayout Chosen(const AlignChoice& choice, const RegionTable& regions,
                          const ShowMessage& show_message);

  RunLayout(RunLayout&&) = default;
  RunLayout& operator=(RunLayout&&) = default;
  // The alignment's pages point into the forms.
  RunLayout(const RunLayout&) = delete;
  RunLayout& operator=(const RunLayout&) = delete;

  /// Whether pages are sorted by the named form they fit; false for the unnamed form.
  bool SortsByForm() const { return !folder_.empty(); }
  /// Whether pages are aligned before they are cut: to their form, or to the reference page.
  bool Aligns() const { return forms_.front().reference != nullptr; }
  /// The forms, in list order; exactly one, unnamed, when pages are not sorted by form.
  const std::vector<Form>& Forms() const { return forms_; }
  /// The named forms as alignment chooses among them, in the same order; none for the
  /// unnamed form.
  const std::vector<FormPage>& Pages() const { return pages_; }
  /// The outputs an image is planned with before its form is known: the longest form's region
  /// count, or every row of the unnamed form's table (a row that does not read stops the cut).
  int LongestRegionCount() const;
  /// The prefix of the outputs of a page cut as form `form` (PageWrite::form) of an image
  /// whose own prefix is `image_prefix`: below that form's folder in the output folder
  /// (FormOutputPrefix) for a named form, `image_prefix` itself for the unnamed one.
  std::string OutputPrefix(std::size_t form, std::string_view output_folder,
                           const std::string& image_prefix) const;
  /// The folder the walk leaves out, as its reference pages are no scans: the forms folder;
  /// "" for the unnamed form.
  const std::string& ExcludedFolder() const { return folder_; }

 private:
  RunLayout() = default;

  std::string folder_;
  std::vector<Form> forms_;
  std::vector<FormPage> pages_;
};

}  // namespace orvandel
