#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "split/output_name.h"

namespace orvandel {

class RunLayout;

/// The outputs one image writes. Every part of a run takes the names from here.
class ImageOutputs {
 public:
  /// `kinds`: every kind the image's pages may write, the planned one first.
  ImageOutputs(std::string source_path, std::string output_prefix, std::vector<OutputKind> kinds,
               int region_count)
      : source_path_(std::move(source_path)),
        output_prefix_(std::move(output_prefix)),
        kind_(kinds.front()),
        kinds_(std::move(kinds)),
        count_(region_count) {}

  const std::string& SourcePath() const { return source_path_; }
  const std::string& OutputPrefix() const { return output_prefix_; }
  OutputKind Kind() const { return kind_; }
  int Count() const { return count_; }
  /// The name of output k, 1 … Count().
  std::string Name(int k) const;
  /// Every name, in region order.
  std::vector<std::string> Names() const;
  /// Every kind its pages may write, the planned one (Kind()) first.
  const std::vector<OutputKind>& Kinds() const { return kinds_; }
  /// The names the image wrote when its pages wrote `pages` (StagedImage::pages), in page and
  /// region order: each page of a file of several pages by PageOutputName, each page cut as a
  /// named form of `layout` in the form's folder below `output_folder` with the form's
  /// regions. No pages: Names(). None when a page names a form `layout` does not sort by.
  std::optional<std::vector<std::string>> WrittenNames(const std::vector<PageWrite>& pages,
                                                       const RunLayout& layout,
                                                       std::string_view output_folder) const;
  /// The key all its names of `kind` share (OutputNameKey).
  std::string Key(OutputKind kind) const;

 private:
  std::string source_path_;
  std::string output_prefix_;
  OutputKind kind_;
  std::vector<OutputKind> kinds_;
  int count_;
};

/// An image of the run and the images it must follow in walk order.
struct PlannedImage {
  ImageOutputs outputs;
  /// The image whose outputs this one reads as its source: they must be in place first. -1:
  /// none.
  int read_after = -1;
  /// The latest earlier image that may write outputs of the same names, which this one then
  /// replaces. -1: none. (With names by value, any image may: the settlement compares the
  /// names each wrote.)
  int write_after = -1;
  /// Every earlier image that may write names of this one: the latest of each name key that
  /// it may write (a source whose pages may take two kinds has two), latest first. Which names
  /// they share is known once both are cut (the settlement compares what each wrote).
  std::vector<int> earlier_writers;
  /// A later image of the run may write outputs of the same names.
  bool written_again = false;
  /// Its output folder takes names that differ only in case as one.
  bool ignores_case = false;
};

/// Why an image must be cut again, or that it need not (kUpToDate).
enum class Staleness {
  kUpToDate,
  kNoRecord,
  kSourceMissing,
  kSourceChanged,
  kRecipeChanged,
  kOutputMissing,
  kOutputChanged,
  kNamesShared,
  kNamedByValue,
};

/// In words, for messages and tests.
const char* StalenessText(Staleness staleness);

/// A file's size and modification time, as a record keeps them.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// What a resumable run noted when it put an image's outputs in place.
struct ImageRecord {
  FileStamp source;
  /// RecipeHash of the run's recipe for this image: every choice that changes its bytes.
  std::uint64_t recipe = 0;
  /// OutputsDigest of the outputs right after they were put in place.
  std::uint64_t outputs = 0;
  /// What each page wrote (ImageOutputs::WrittenNames); empty when the image was one page
  /// that wrote what the plan names (ImageOutputs::Names).
  std::vector<PageWrite> pages{};
  friend bool operator==(const ImageRecord&, const ImageRecord&) = default;
};

/// Whether cutting an image again would change nothing, and if not, why.
struct Recheck {
  Staleness staleness = Staleness::kNoRecord;
  /// The recipe of the record that decided: with kRecipeChanged, what the outputs were made by.
  std::uint64_t recipe = 0;
};

/// Rechecks an image against its records: the first that matches what is on disk in every
/// respect (source stamp `source`, recipe, and the outputs it names, whose digest
/// `outputs_now` gives, none when one is missing) makes it up to date. Without a matching
/// record the reason is that of the last record, the one most recently noted. Anything unknown
/// means stale. (Whether another image writes the same names is the plan's to say.)
Recheck RecheckImage(
    const std::vector<ImageRecord>& records, const std::optional<FileStamp>& source,
    const std::function<std::optional<std::uint64_t>(const ImageRecord&)>& outputs_now,
    std::uint64_t recipe);

/// The images of a run in walk order, the share that this run cuts, and which images must
/// wait for which. Pure: it sees only names, never the disk.
class RunPlan {
 public:
  struct Settings {
    /// How the output kind is chosen (OutputOptions::format).
    std::optional<OutputKind> format;
    int region_count = 0;
    /// Share `shard` (0-based) of `shard_count`.
    int shard = 0;
    int shard_count = 1;
    /// Cut off a path key before hashing it into a share, so that machines mounting the folders
    /// elsewhere agree.
    std::string output_folder;
    std::string top_folder;
    /// Pages name their outputs by a barcode's value (FieldPlan::NameBy): which names an image
    /// writes is known only once it is cut, and any other image of its folder may write them.
    bool names_by_value = false;
  };

  explicit RunPlan(Settings settings) : settings_(std::move(settings)) {}

  /// Adds the next image of the walk, under the names of every kind it may write
  /// (OutputKindsOf); returns its index, or -1 when it belongs to another share.
  /// `ignores_case`: its output folder takes names that differ only in case as one.
  int Add(const std::string& source_path, const std::string& output_prefix, bool ignores_case);

  const PlannedImage& operator[](std::size_t index) const { return images_[index]; }
  bool NamesByValue() const { return settings_.names_by_value; }
  std::size_t Size() const { return images_.size(); }

  /// Whether another image of the run writes names of image `index`; none when a later image
  /// may still do so (the walk has not ended). Always, when names are by value.
  std::optional<bool> NamesShared(std::size_t index, bool walk_complete) const;

  /// The share of a path key: FNV-1a of the key after its output or top folder, less its
  /// kind's suffix, so that images whose names differ only in kind stay in one share.
  int ShareOf(std::string_view key) const;

 private:
  Settings settings_;
  // A deque: appending never moves the images that workers read.
  std::deque<PlannedImage> images_;
  // The images writing each output-name key, in walk order.
  std::unordered_map<std::string, std::vector<int>> writers_;
};

}  // namespace orvandel
