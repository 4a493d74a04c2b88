#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/append_log.h"
#include "split/recipe.h"
#include "split/run_plan.h"

namespace orvandel {

/// The manifest of a resumable run: hidden files in the output folder, one per share
/// (".orvandel-resume" for a run of one share, ".orvandel-resume-K-of-N" for share K of N), so
/// that the shares of a job array never write one file. Each is a header line and then one line
/// per image whose outputs were put in place, appended in one write as the image is settled:
///
///   orvandel-resume 1
///   SOURCE PREFIX SIZE MTIME_NS RECIPE OUTPUTS [PAGES]
///
/// SOURCE is the image's path below the top input folder, PREFIX its output prefix below the
/// output folder (absolute when outside), each with the bytes 0x00-0x20, 0x25 ("%") and 0x7F
/// written as "%XX"; SIZE and MTIME_NS the source's size and modification time in nanoseconds;
/// RECIPE (RecipeHash) and OUTPUTS (OutputsDigest) 16 hex digits. Each recipe a record names
/// is described once, in a line of its own, so that a later run can say what changed:
///
///   recipe RECIPE NAME=VALUE …
///
/// (RecipeParts; a reader that knows no such line takes it for a torn one and ignores it). PAGES, when the image was
/// not one page writing the names planned, says what each page wrote (ImageRecord::pages), so
/// that the names can be found again: runs of pages joined by ",", each the output kind's
/// letter (base/kinds.h; "-" for a blank page, which wrote nothing), the form's index when cut as a form, and "*" and the count when more
/// than one page in a row wrote alike: "T*12" for twelve TIFF pages, "J0,J1*2". A line that does
/// not parse
/// (the torn end of a file after a crash) is ignored. A record is believed only while the
/// outputs it describes are those on disk (same inode, size and time), so a crash, another run
/// or a copy that changed them makes the image stale, whatever order the writes reached the
/// disk in.
class ResumeManifest {
 public:
  /// Reads the manifests of every share in `output_folder`, and opens this share's for
  /// appending (AppendLog, which other processes may append to meanwhile); rewrites it with
  /// only its latest line per image and one line per recipe when it ends in a torn line or the
  /// lines that no longer count outnumber the others (WorthRewriting). Fails with "Cannot
  /// create file %s", "Stream read error" or "Stream write error". `read` false: only opens this
  /// share's for appending, for a run whose images are known to have no outputs yet (so no
  /// record can hold for them); it then knows no record, and its memory does not grow with
  /// the manifests.
  ResumeManifest(std::string output_folder, std::string top_folder, int shard, int shard_count,
                 bool read = true);
  ResumeManifest(const ResumeManifest&) = delete;
  ResumeManifest& operator=(const ResumeManifest&) = delete;
  ~ResumeManifest();

  /// What the manifests say of `image`, oldest first.
  const std::vector<ImageRecord>& RecordsOf(const ImageOutputs& image) const;
  /// Appends `record` for `image`. Fails with "Stream write error".
  void Note(const ImageOutputs& image, const ImageRecord& record);
  /// Appends the description of the recipe of `parts` unless a manifest holds it already.
  /// Fails with "Stream write error".
  void NoteRecipe(const std::vector<RecipePart>& parts);
  /// The parts of the recipe of hash `recipe`; null when no manifest describes it.
  const std::vector<RecipePart>* RecipeOf(std::uint64_t recipe) const;

 private:
  std::string Key(const ImageOutputs& image) const;
  void Append(std::string_view line);

  std::string output_folder_;
  std::string top_folder_;
  std::unique_ptr<AppendLog> log_;
  std::unordered_map<std::string, std::vector<ImageRecord>> records_;
  std::unordered_map<std::uint64_t, std::vector<RecipePart>> recipes_;
};

/// The file name of share `shard` (0-based) of `shard_count`.
std::string ManifestName(int shard, int shard_count);

/// `path` with the bytes a manifest line cannot hold as "%XX".
std::string ManifestField(std::string_view path);

/// The manifest line of a record, with its line feed.
std::string FormatRecord(std::string_view key, const ImageRecord& record);
/// Parses a line (without its line feed) into its key ("SOURCE PREFIX") and record; false when
/// it is no record.
bool ParseRecord(std::string_view line, std::string& key, ImageRecord& record);
/// The manifest line describing the recipe of `parts`, with its line feed.
std::string FormatRecipe(const std::vector<RecipePart>& parts);
/// Parses a recipe line (without its line feed); false when it is none.
bool ParseRecipe(std::string_view line, std::uint64_t& recipe, std::vector<RecipePart>& parts);

/// The size and time of the file at `path`; none when it cannot be seen.
std::optional<FileStamp> StampOf(const std::string& path);

/// A hash of the inode, size and time of every output of `image`; none when one is missing or
/// is not a regular file.
std::optional<std::uint64_t> OutputsDigest(const ImageOutputs& image);
/// The same for the outputs named `names`.
std::optional<std::uint64_t> OutputsDigest(const std::vector<std::string>& names);

}  // namespace orvandel
