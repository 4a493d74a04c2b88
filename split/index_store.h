#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/append_log.h"
#include "split/split_run.h"

namespace orvandel {

/// What a run that reads fields (SplitRunOptions::fields) and notes its images (resume, done
/// folder) read of each image settled whole, so that a resumed run indexes the images it skips
/// as the run that cut them did. A hidden file in the output folder per share, beside the
/// resume manifest (".orvandel-index", ".orvandel-index-K-of-N"), one line per image appended
/// in one write as the image is settled:
///
///   I SOURCE PREFIX OUTPUTS FIELDS PAGES {PAGE COUNT {OUTPUT REGION X1 Y1 X2 Y2 INK INKED VALUE
///   UNREAD}…}…
///
/// texts written as ":" and the text with the bytes 0x00-0x20, "%" and 0x7F as "%XX";
/// OUTPUTS the digest of the outputs listed (OutputsDigest), FIELDS a hash of the fields'
/// names and kinds, both 16 hex digits. A line that does not parse (torn by a crash) is
/// ignored; the latest line of an image counts. Its readings are believed only while every
/// output it lists is the one on disk and the fields are the run's. Other processes may append
/// to the file while a run holds it (AppendLog); a run that reads it rewrites it with the latest
/// line of each image when it ends in a torn line or the older lines outnumber those
/// (WorthRewriting).
class IndexStore {
 public:
  /// Opens this share's file in `output_folder` for appending and reads it (unless `read` is
  /// false). Fails with "Cannot create file %s", "Stream read error" or "Stream write error".
  IndexStore(std::string output_folder, int shard, int shard_count,
             const std::vector<FormField>& fields, bool read = true);
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;
  ~IndexStore();

  /// The pages (number, outputs, readings) noted for the image at `source_path` cut to
  /// `output_prefix`, when they still hold; null otherwise. Any thread.
  const std::vector<ImageReport::Page>* PagesOf(const std::string& source_path,
                                                const std::string& output_prefix) const;
  /// Appends the pages of a settled image. Fails with "Stream write error".
  void Note(const std::string& source_path, const std::string& output_prefix,
            const std::vector<ImageReport::Page>& pages);

 private:
  AppendLog log_;
  std::uint64_t fields_hash_ = 0;
  std::unordered_map<std::string, std::vector<ImageReport::Page>> pages_;
};

/// The line IndexStore notes, with its line feed.
std::string FormatIndexLine(const std::string& source_path, const std::string& output_prefix,
                            std::uint64_t outputs, std::uint64_t fields,
                            const std::vector<ImageReport::Page>& pages);
/// Parses a line (without its line feed); false when it is none.
bool ParseIndexLine(std::string_view line, std::string& source_path, std::string& output_prefix,
                    std::uint64_t& outputs, std::uint64_t& fields,
                    std::vector<ImageReport::Page>& pages);

}  // namespace orvandel
