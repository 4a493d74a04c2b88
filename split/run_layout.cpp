/*
 * Builds the layout a run cuts with, either one unnamed form around a coordinate table or a set of
 * forms read from a folder. Loading a folder first pairs reference pages with coordinate files by
 * stem and refuses a lone file by name, and only then opens each pair, so a missing partner is
 * reported before the costly page analysis starts. A non-empty folder_ marks a layout that sorts
 * by form, and the region count and output prefix switch on it. The entries of pages_ point into
 * forms_, so they are filled only once forms_ has stopped growing.
 */
#include "split/run_layout.h"

#include <algorithm>
#include <map>
#include <utility>

#include "align/held_page.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/path.h"
#include "folders/file_list.h"
#include "imaging/picture.h"
#include "split/output_name.h"

namespace orvandel {
namespace {

constexpr std::string_view kCoordinateMask = "*.CSV";

// Cuts at the last dot, so "scan.v2.jpg" gives "scan.v2" and ".csv" gives an empty stem. Without a
// dot, rfind returns npos and the whole name comes back.
std::string_view StemOf(std::string_view name) { return name.substr(0, name.rfind('.')); }

EAlignError Refusal(const std::string& folder, const std::string& cause) {
  EAlignError refusal = WithCause(UnusableForms(folder), cause);
  refusal.SetPath(folder);
  return refusal;
}

// The stems of the files of `names`, each with its file name; two of one stem are refused.
std::map<std::string, std::string> ByStem(const std::string& folder,
                                          const std::vector<std::string>& names,
                                          const char* kind) {
  std::map<std::string, std::string> stems;
  for (const std::string& name : names) {
    const std::string stem(StemOf(name));
    // The stem later names an output folder, where "." would be the output folder itself and ".."
    // its parent. A file called "..csv" has the stem "." and is refused here.
    if (stem.empty() || stem == "." || stem == "..") {
      throw Refusal(folder, "the " + std::string(kind) + " " + JoinPath(folder, name) +
                                " has no name that can name a folder");
    }
    // When the stem is taken, emplace leaves the first entry in place, so it->second still holds
    // the earlier file and the message can name both, as for "a.jpg" and "a.png".
    const auto [it, added] = stems.emplace(stem, name);
    if (!added) {
      throw Refusal(folder, "two " + std::string(kind) + "s of the form " + stem + ": " +
                                JoinPath(folder, it->second) + " and " + JoinPath(folder, name));
    }
  }
  return stems;
}

// The page at `path`, analysed as a reference, and its signature.
std::shared_ptr<ReferencePage> LoadPage(const std::string& path, FormSignature& signature) {
  // The page has to be started with the picture's size before the picture is drawn into it, and
  // drawn to its full height before the signature and the reference are taken from it.
  std::unique_ptr<Picture> picture = LoadPicture(path);
  HeldPage page;
  page.Start(picture->Width(), picture->Height(), ReferencePage::MediumFactor());
  picture->Draw(picture->Height(), page);
  signature = SignatureOf(page.Reduced());
  return std::make_shared<ReferencePage>(page);
}

}  // namespace

RunLayout RunLayout::Plain(const RegionTable& table, std::shared_ptr<const ReferencePage> reference,
                           std::string reference_path) {
  RunLayout layout;
  Form form;
  form.table = table;
  form.regions = ReadRegions(table);
  // The test has to come before the pointer is moved on the next line, as a moved-from shared_ptr
  // is null. Without a reference the path is dropped, so a form never names a page it does not
  // hold.
  if (reference != nullptr) form.reference_path = std::move(reference_path);
  form.reference = std::move(reference);
  layout.forms_.push_back(std::move(form));
  return layout;
}

RunLayout RunLayout::LoadForms(const std::string& folder, const ShowMessage& show_message) {
  std::vector<std::string> page_names, coordinate_names;
  try {
    page_names = ListFiles(folder, *InputMask("all"));
    coordinate_names = ListFiles(folder, kCoordinateMask);
  } catch (Exception& failure) {
    // A failure that already names a path keeps it, as that is more exact than the folder.
    if (failure.Path().empty()) failure.SetPath(folder);
    throw;
  }
  const std::map<std::string, std::string> pages =
      ByStem(folder, page_names, "reference page");
  const std::map<std::string, std::string> coordinates =
      ByStem(folder, coordinate_names, "coordinate file");
  // Refuses only a folder with neither kind of file. When just one kind is there, the loops below
  // name a file that lacks its partner.
  if (pages.empty() && coordinates.empty()) {
    throw Refusal(folder, "it holds no reference page with a coordinate file of the same name");
  }
  // Once this loop and the next have passed, both maps hold the same stems, so coordinates.at()
  // below finds every page's partner. Stems are compared byte for byte, so "Invoice.jpg" does not
  // pair with "invoice.csv".
  for (const auto& [stem, name] : pages) {
    if (!coordinates.contains(stem)) {
      throw Refusal(folder, "the reference page " + JoinPath(folder, name) +
                                " has no coordinate file " + JoinPath(folder, stem + ".csv"));
    }
  }
  for (const auto& [stem, name] : coordinates) {
    if (!pages.contains(stem)) {
      throw Refusal(folder, "the coordinate file " + JoinPath(folder, name) +
                                " has no reference page of the same name");
    }
  }
  RunLayout set;
  set.folder_ = folder;
  std::vector<FormSignature> signatures;
  // In list order, which outputs and reports follow.
  for (const std::string& name : page_names) {
    Form form;
    form.name = std::string(StemOf(name));
    form.reference_path = JoinPath(folder, name);
    form.regions_path = JoinPath(folder, coordinates.at(form.name));
    try {
      LoadCoordinateText(form.table, ReadWholeFile(form.regions_path), show_message);
    } catch (const std::exception& error) {
      throw Refusal(folder, "the coordinate file " + form.regions_path + " does not load: " +
                                error.what());
    }
    form.regions = ReadRegions(form.table);
    if (form.regions.regions.empty()) {
      throw Refusal(folder, "the coordinate file " + form.regions_path + " holds no region");
    }
    FormSignature signature;
    std::shared_ptr<ReferencePage> reference;
    try {
      reference = LoadPage(form.reference_path, signature);
    } catch (const Exception& failure) {
      // Whatever the file turns out to be (a link to a text file, a damaged page), the run
      // cannot use the forms; the reader's own words say why.
      const std::string why = failure.Cause().empty()
                                  ? std::string(failure.what())
                                  : std::string(failure.what()) + " (" + failure.Cause() + ")";
      throw Refusal(folder, "the reference page " + form.reference_path + " does not load: " + why);
    }
    // Counted on the whole page, before KeepPlacesAround narrows the places to those near the
    // regions.
    if (reference->PlaceCount() < ReferencePage::kLeastMatched) {
      throw Refusal(folder, "the reference page " + form.reference_path + " shows " +
                                std::to_string(reference->PlaceCount()) +
                                " distinctive places, at least " +
                                std::to_string(ReferencePage::kLeastMatched) +
                                " needed: it is too small or too blank to align on");
    }
    // Only the places around the form's own regions are ever sought on its reference page, so
    // the page itself goes before the next form is read.
    reference->KeepPlacesAround(form.regions.regions);
    form.reference = std::move(reference);
    set.forms_.push_back(std::move(form));
    // Pushed in step with forms_, so that index i means the same form in both when they are joined
    // below.
    signatures.push_back(signature);
  }
  // The regions and pages stay where they are from here on.
  for (std::size_t i = 0; i < set.forms_.size(); ++i) {
    // Growing forms_ would have moved the Form objects and left earlier region pointers dangling,
    // hence a second loop. Moving the finished layout is harmless, since a moved vector hands over
    // its buffer and the elements keep their addresses.
    const Form& form = set.forms_[i];
    set.pages_.push_back({form.reference.get(), signatures[i], &form.regions.regions});
  }
  return set;
}

RunLayout RunLayout::Chosen(const AlignChoice& choice, const RegionTable& regions,
                            const ShowMessage& show_message) {
  if (choice.SortsForms()) return LoadForms(choice.forms, show_message);
  return Plain(regions, LoadReference(choice), choice.reference);
}

int RunLayout::LongestRegionCount() const {
  // The unnamed form counts table rows, not parsed regions. Named forms with 3, 7 and 5 regions
  // give 7.
  if (!SortsByForm()) return forms_.front().table.RegionCount();
  int longest = 0;
  for (const Form& form : forms_) {
    longest = std::max(longest, static_cast<int>(form.regions.regions.size()));
  }
  return longest;
}

std::string RunLayout::OutputPrefix(std::size_t form, std::string_view output_folder,
                                    const std::string& image_prefix) const {
  // For the unnamed form the index is not looked at. For named forms it must be below
  // Forms().size(), which ImageOutputs::WrittenNames checks before it calls this.
  if (!SortsByForm()) return image_prefix;
  return FormOutputPrefix(output_folder, image_prefix, forms_[form].name);
}

}  // namespace orvandel
