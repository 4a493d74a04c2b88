/*
 * Plans the images of a run in walk order, works out the names they write, and judges whether
 * outputs recorded earlier still hold. Adding an image turns its paths into keys, leaves it out
 * when its key belongs to another share, and links it through writers_ to earlier images that
 * write or would supply the same paths. Those links decide whether names are shared, an answer
 * that stays open until the walk is over. Rechecking compares an image's records with its present
 * source, recipe and outputs, taking the outputs through a callback.
 */
#include "split/run_plan.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/fnv1a.h"
#include "split/run_layout.h"

namespace orvandel {
namespace {

std::string FoldAsciiCase(std::string text) {
  // Upper case, as output names end in ".JPG" and ".BMP".
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

}  // namespace

std::string ImageOutputs::Name(int k) const {
  return OutputName(output_prefix_, BaseNameOf(source_path_), kind_, k);
}

std::vector<std::string> ImageOutputs::Names() const {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count_));
  for (int k = 1; k <= count_; ++k) names.push_back(Name(k));
  return names;
}

// Rebuilds the names from what each page wrote, page by page and region by region within a page.
// Empty `pages` means the image wrote just the planned names. The result is none when a page names
// a form this layout does not have, since its region count and folder cannot then be known.
std::optional<std::vector<std::string>> ImageOutputs::WrittenNames(
    const std::vector<PageWrite>& pages, const RunLayout& layout,
    std::string_view output_folder) const {
  if (pages.empty()) return Names();
  std::vector<std::string> names;
  const std::string_view base_name = BaseNameOf(source_path_);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageWrite& page = pages[i];
    // A blank page adds no names but still uses up its number: if the second of three pages is
    // blank, the third is still numbered 3.
    if (page.blank) continue;
    std::string prefix = output_prefix_;
    int count = count_;
    if (page.form >= 0) {
      const std::size_t form = static_cast<std::size_t>(page.form);
      if (!layout.SortsByForm() || form >= layout.Forms().size()) return std::nullopt;
      prefix = layout.OutputPrefix(form, output_folder, output_prefix_);
      count = static_cast<int>(layout.Forms()[form].regions.regions.size());
    }
    // A file of one page keeps the names of a one-page image.
    const int number = pages.size() == 1 ? 0 : static_cast<int>(i) + 1;
    const std::string_view base = page.name.empty() ? base_name : std::string_view(page.name);
    for (int k = 1; k <= count; ++k) {
      names.push_back(number == 0 ? OutputName(prefix, base, page.kind, k)
                                  : PageOutputName(prefix, base, page.kind, number, k));
    }
  }
  return names;
}

// One key stands for the whole numbered series of a kind, so the plan compares images by one key
// per kind instead of one per region.
std::string ImageOutputs::Key(OutputKind kind) const {
  return OutputNameKey(output_prefix_, BaseNameOf(source_path_), kind, count_);
}

const char* StalenessText(Staleness staleness) {
  switch (staleness) {
    case Staleness::kUpToDate:
      return "up to date";
    case Staleness::kNoRecord:
      return "no record of its outputs";
    case Staleness::kSourceMissing:
      return "the source cannot be seen";
    case Staleness::kSourceChanged:
      return "the source changed";
    case Staleness::kRecipeChanged:
      return "the regions or output choices changed";
    case Staleness::kOutputMissing:
      return "an output is missing";
    case Staleness::kOutputChanged:
      return "an output changed";
    case Staleness::kNamesShared:
      return "another image of the run writes the same names";
    case Staleness::kNamedByValue:
      return "its outputs are named by a barcode, which another image may bear too";
  }
  return "";
}

// Any record that matches makes the image up to date, even when a newer one does not: with recipes
// A then B on record and A in force, the older record can still hold. If none matches, the reason
// and recipe returned are those of the last record, the newest. `outputs_now` is called only once
// source and recipe agree.
Recheck RecheckImage(
    const std::vector<ImageRecord>& records, const std::optional<FileStamp>& source,
    const std::function<std::optional<std::uint64_t>(const ImageRecord&)>& outputs_now,
    std::uint64_t recipe) {
  if (records.empty()) return {Staleness::kNoRecord};
  if (!source) return {Staleness::kSourceMissing};
  Recheck last;
  for (const ImageRecord& record : records) {
    last.recipe = record.recipe;
    if (record.source != *source) {
      last.staleness = Staleness::kSourceChanged;
    } else if (record.recipe != recipe) {
      last.staleness = Staleness::kRecipeChanged;
    } else if (const std::optional<std::uint64_t> outputs = outputs_now(record); !outputs) {
      last.staleness = Staleness::kOutputMissing;
    } else if (record.outputs != *outputs) {
      last.staleness = Staleness::kOutputChanged;
    } else {
      return {Staleness::kUpToDate, record.recipe};
    }
  }
  return last;
}

int RunPlan::Add(const std::string& source_path, const std::string& output_prefix,
                 bool ignores_case) {
  const int count = settings_.region_count;
  ImageOutputs outputs(source_path, output_prefix, OutputKindsOf(source_path, settings_.format),
                       count);
  // On a folder that ignores case, names that differ only in case are one output.
  std::vector<std::string> writes;
  for (const OutputKind kind : outputs.Kinds()) {
    writes.push_back(ignores_case ? FoldAsciiCase(outputs.Key(kind)) : outputs.Key(kind));
  }
  // An empty key means the source does not count as an output of another image. It is then left
  // out of both the share choice and the read_after lookup.
  std::string reads = PathKey(ignores_case ? FoldAsciiCase(source_path) : source_path, count);
  // Images that write or read the same paths must stay in one share, where they are cut in
  // walk order: the share follows the path the image reads from another image's outputs, or
  // else the paths it writes.
  if (settings_.shard_count > 1 &&
      ShareOf(reads.empty() ? writes.front() : reads) != settings_.shard) {
    // Returned before writers_ is touched, so images of other shares leave no links behind and
    // take no index.
    return -1;
  }
  const int index = static_cast<int>(images_.size());
  PlannedImage image{std::move(outputs), -1, -1, {}, false, ignores_case};
  if (!reads.empty()) {
    // Looked up before the image's own keys are entered below, so an image that overwrites its own
    // source does not come to wait for itself.
    if (auto it = writers_.find(reads); it != writers_.end()) image.read_after = it->second.back();
  }
  for (const std::string& key : writes) {
    // Only the latest earlier writer is linked, as it is linked to the one before it: if images 0,
    // 2 and 5 write one key, 5 follows 2 and 2 follows 0. The search keeps an image that shares
    // several kinds from being listed twice.
    std::vector<int>& earlier = writers_[key];
    if (!earlier.empty() && std::find(image.earlier_writers.begin(), image.earlier_writers.end(),
                                      earlier.back()) == image.earlier_writers.end()) {
      image.earlier_writers.push_back(earlier.back());
      images_[static_cast<std::size_t>(earlier.back())].written_again = true;
    }
    earlier.push_back(index);
  }
  // Sorting through reverse iterators puts the highest index first, so {2, 5} becomes {5, 2} and
  // write_after is 5, the last of them in walk order.
  std::sort(image.earlier_writers.rbegin(), image.earlier_writers.rend());
  if (!image.earlier_writers.empty()) image.write_after = image.earlier_writers.front();
  images_.push_back(std::move(image));
  return index;
}

// A true answer can be given at once, since links are never taken back. A false one has to wait
// for the end of the walk, because a later Add may still set written_again.
std::optional<bool> RunPlan::NamesShared(std::size_t index, bool walk_complete) const {
  if (settings_.names_by_value) return true;
  const PlannedImage& image = images_[index];
  if (image.write_after >= 0 || image.written_again) return true;
  if (!walk_complete) return std::nullopt;
  return false;
}

// Dropping the folder and the suffix lets "/a/b.JPG" below the output folder and "/a/b.BMP" below
// the top folder both hash as "/a/b" and fall to one share. Only one folder is removed, the output
// folder being tried first. FNV-1a gives the same value in every process, so separately started
// shares agree on who takes an image; a hash of 17 with 5 shares gives share 2.
int RunPlan::ShareOf(std::string_view key) const {
  for (const std::string* folder : {&settings_.output_folder, &settings_.top_folder}) {
    if (key.size() > folder->size() && key.compare(0, folder->size(), *folder) == 0) {
      key.remove_prefix(folder->size());
      break;
    }
  }
  // Every key ends in its kind's four-byte suffix (OutputNameKey, PathKey).
  if (key.size() >= 4) key.remove_suffix(4);
  return static_cast<int>(Fnv1a().Add(key).Value() %
                          static_cast<std::uint64_t>(settings_.shard_count));
}

}  // namespace orvandel
