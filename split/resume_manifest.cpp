/*
 * Remembers, in text files in the output folder, which source was cut under which recipe and what
 * its outputs looked like, so that a later run can compare. The constructor loads the files of all
 * shares and tidies this share's own; RecordsOf and RecipeOf then answer from memory. Note and
 * NoteRecipe append lines to the share's own file. Each Format function has a Parse function that
 * must change along with it, and stamps and digests come from file metadata, not from contents.
 */
#include "split/resume_manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/append_log.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/fnv1a.h"

namespace orvandel {
namespace {

constexpr std::string_view kManifestStem = ".orvandel-resume";
// Must be the first line of a manifest. If this text changes, LinesOf finds no lines in files
// written with the old one.
constexpr std::string_view kHeader = "orvandel-resume 1\n";
constexpr std::string_view kRecipeWord = "recipe ";

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// `path` below `folder` as "./REST", else `path` itself (absolute).
std::string Relative(const std::string& path, const std::string& folder) {
  // The "/" test keeps "out2/a" from counting as below "out". Paths below the folder are stored
  // without it, so their text stays the same when the folder moves.
  if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
      path[folder.size()] == '/') {
    return "./" + path.substr(folder.size() + 1);
  }
  return path;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it cannot use, so the end is compared too: "12x" is
  // refused rather than read as 12.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string Hex(std::uint64_t value) {
  char text[17];
  // Always 16 digits, zeros in front; ParseRecord and ParseRecipe refuse a hash of any other
  // length.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The complete lines of a manifest file after its header; none when it has another header.
std::vector<std::string_view> LinesOf(std::string_view bytes) {
  std::vector<std::string_view> lines;
  if (!bytes.starts_with(kHeader)) return lines;
  bytes.remove_prefix(kHeader.size());
  // Text after the last newline is dropped, as it may be a line only partly written. The lines are
  // views into `bytes`, which must outlive them.
  for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

// Whether `name` is ManifestName of some share: ".orvandel-resume" or ".orvandel-resume-K-of-N".
// (A temporary output of an image named "orvandel-resume…" also begins with the stem.)
bool IsManifestName(std::string_view name) {
  if (!name.starts_with(kManifestStem)) return false;
  name.remove_prefix(kManifestStem.size());
  if (name.empty()) return true;
  int share = 0, count = 0;
  char rest = 0;
  // The extra %c catches trailing text, since a third match makes the result 3. Building the name
  // again refuses other spellings that sscanf accepts, such as "-01-of-4".
  return std::sscanf(std::string(name).c_str(), "-%d-of-%d%c", &share, &count, &rest) == 2 &&
         name == "-" + std::to_string(share) + "-of-" + std::to_string(count);
}

// The names of the manifests in `folder`: every share's, of any share count.
std::vector<std::string> ManifestNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) throw WithCause(CannotOpenFile(folder), ErrnoText(errno));
  while (const dirent* entry = ::readdir(dir.get())) {
    if (IsManifestName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  return names;
}

// A blank page, which wrote nothing.
constexpr char kBlankLetter = '-';
// The whole pages of a file this large are never listed; a record claiming more is no record.
constexpr int kMostPages = 1 << 20;

// Before the base name a page's outputs took by value (PageWrite::name), which has no "=",
// "," or "*" (ValueBaseName).
constexpr char kNameMark = '=';

// The PAGES field of a record: runs of alike pages.
std::string PagesField(const std::vector<PageWrite>& pages) {
  std::string field;
  for (std::size_t i = 0; i < pages.size();) {
    // Each run is written as letter, form, name and count, the last three only when needed. With L
    // for a kind's letter, three alike pages of form 2 named "scan" and then a blank one give
    // "L2=scan*3,-".
    std::size_t end = i + 1;
    while (end < pages.size() && pages[end] == pages[i]) ++end;
    if (!field.empty()) field += ',';
    field += pages[i].blank ? kBlankLetter : KindOf(pages[i].kind).letter;
    if (pages[i].form >= 0) field += std::to_string(pages[i].form);
    if (!pages[i].name.empty()) field += kNameMark + pages[i].name;
    if (end - i > 1) field += '*' + std::to_string(end - i);
    i = end;
  }
  return field;
}

bool ParsePages(std::string_view field, std::vector<PageWrite>& pages) {
  while (!field.empty()) {
    const std::size_t end = std::min(field.find(','), field.size());
    std::string_view run = field.substr(0, end);
    // A "," ends a run only when another follows.
    if (end + 1 == field.size()) return false;
    field.remove_prefix(end == field.size() ? end : end + 1);
    const char letter = run.empty() ? ' ' : run.front();
    const std::optional<OutputKind> kind =
        letter == kBlankLetter ? OutputKind::kJpeg : OutputKindOfLetter(letter);
    if (!kind) return false;
    run.remove_prefix(1);
    PageWrite page{*kind, -1, letter == kBlankLetter};
    // The rest is taken apart from the back: count, then name, then form. What remains after each
    // cut is the part before its mark.
    const std::size_t star = run.find('*');
    int count = 1;
    if (star != std::string_view::npos) {
      // PagesField writes no count for a single page, so "*1" and "*0" are refused.
      if (!ParseNumber(run.substr(star + 1), count) || count < 2) return false;
      run = run.substr(0, star);
    }
    if (const std::size_t mark = run.find(kNameMark); mark != std::string_view::npos) {
      std::string refusal;
      page.name = std::string(run.substr(mark + 1));
      // A name is accepted only if ValueBaseName would leave it as it is: "a/b" would become
      // "a_b", so the record is refused.
      if (page.name.empty() || ValueBaseName(page.name, refusal) != page.name) return false;
      run = run.substr(0, mark);
    }
    // No digits leave the form at -1. A written "-1" parses as a number, hence the separate test
    // for negatives.
    if (!run.empty() && (!ParseNumber(run, page.form) || page.form < 0)) return false;
    // Subtracting from the limit avoids the overflow that adding a huge count could cause. With
    // 1048570 pages already listed, a count of 6 fits and 7 is refused.
    if (count > kMostPages - static_cast<int>(pages.size())) return false;
    pages.insert(pages.end(), static_cast<std::size_t>(count), page);
  }
  return !pages.empty();
}

}  // namespace

std::string ManifestName(int shard, int shard_count) {
  // `shard` counts from 0 but the name from 1: shard 0 of 4 gives ".orvandel-resume-1-of-4".
  // IsManifestName must accept whatever is built here.
  if (shard_count <= 1) return std::string(kManifestStem);
  return std::string(kManifestStem) + "-" + std::to_string(shard + 1) + "-of-" +
         std::to_string(shard_count);
}

std::string ManifestField(std::string_view path) {
  std::string field;
  field.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces separate fields and newlines end records, so neither may appear as itself; "%" is
    // escaped to keep the result unambiguous. "a b%" gives "a%20b%25". The unsigned byte matters:
    // as a signed char, a byte from 0x80 up would be negative and be escaped too.
    if (byte <= 0x20 || byte == '%' || byte == 0x7f) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      field += escaped;
    } else {
      field += c;
    }
  }
  return field;
}

std::string FormatRecord(std::string_view key, const ImageRecord& record) {
  std::string line(key);
  // The key is already two fields, source and output prefix, so a line has six fields, or seven
  // with pages.
  line += ' ' + std::to_string(record.source.size) + ' ' + std::to_string(record.source.mtime_ns) +
          ' ' + Hex(record.recipe) + ' ' + Hex(record.outputs);
  if (!record.pages.empty()) line += ' ' + PagesField(record.pages);
  return line + '\n';
}

bool ParseRecord(std::string_view line, std::string& key, ImageRecord& record) {
  std::string_view fields[7];
  int count = 0;
  for (; count < 7 && !line.empty(); ++count) {
    const std::size_t end = std::min(line.find(' '), line.size());
    // A field of no length, from a leading or doubled space, makes the line no record.
    if (end == 0) return false;
    fields[count] = line.substr(0, end);
    line.remove_prefix(end == line.size() ? end : end + 1);
  }
  // Text left over means an eighth field. The lengths are checked because a shortened hash would
  // still parse, as another number.
  if (count < 6 || !line.empty() || fields[4].size() != 16 || fields[5].size() != 16) return false;
  if (!ParseNumber(fields[2], record.source.size) ||
      !ParseNumber(fields[3], record.source.mtime_ns) || !ParseNumber(fields[4], record.recipe, 16) ||
      !ParseNumber(fields[5], record.outputs, 16)) {
    return false;
  }
  // Callers reuse one record for many lines and ParsePages only appends, so the pages of the line
  // before must go. After a failure `record` may be partly filled, while `key` is set only on
  // success.
  record.pages.clear();
  if (count == 7 && !ParsePages(fields[6], record.pages)) return false;
  key.assign(fields[0]).append(" ").append(fields[1]);
  return true;
}

std::string FormatRecipe(const std::vector<RecipePart>& parts) {
  std::string line = std::string(kRecipeWord) + Hex(RecipeHash(parts));
  // Names must hold no "=" and neither names nor values a space, as ParseRecipe splits at spaces
  // and at the first "=" of each field.
  for (const RecipePart& part : parts) line += ' ' + part.name + '=' + part.value;
  return line + '\n';
}

bool ParseRecipe(std::string_view line, std::uint64_t& recipe, std::vector<RecipePart>& parts) {
  if (!line.starts_with(kRecipeWord)) return false;
  line.remove_prefix(kRecipeWord.size());
  const std::size_t end = std::min(line.find(' '), line.size());
  if (end != 16 || !ParseNumber(line.substr(0, end), recipe, 16)) return false;
  line.remove_prefix(end);
  parts.clear();
  while (!line.empty()) {
    // The rest begins with the space before the next field.
    line.remove_prefix(1);
    const std::size_t field_end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, field_end);
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    parts.push_back({std::string(field.substr(0, equals)), std::string(field.substr(equals + 1))});
    line.remove_prefix(field_end);
  }
  // A torn line describes another recipe than the one it names.
  return RecipeHash(parts) == recipe;
}

ResumeManifest::ResumeManifest(std::string output_folder, std::string top_folder, int shard,
                               int shard_count, bool read)
    : output_folder_(std::move(output_folder)), top_folder_(std::move(top_folder)) {
  const std::string own = ManifestName(shard, shard_count);
  std::string key;
  ImageRecord record;
  std::uint64_t recipe = 0;
  std::vector<RecipePart> parts;
  for (const std::string& name : read ? ManifestNamesIn(output_folder_) : std::vector<std::string>{}) {
    // The own file is read further down under its lock; reading it here as well would enter its
    // records twice.
    if (name == own) continue;
    const std::string bytes = ReadWholeFile(output_folder_ + "/" + name);
    for (const std::string_view line : LinesOf(bytes)) {
      // A line that is neither a recipe nor a record is passed over without an error, so a damaged
      // line costs only what it held.
      if (ParseRecipe(line, recipe, parts)) {
        recipes_.try_emplace(recipe, parts);
      } else if (ParseRecord(line, key, record)) {
        // Everything found in the other shares' files is kept, older lines for the same image
        // included, so RecordsOf can give several records. The own file adds at most one for each
        // image.
        records_[key].push_back(record);
      }
    }
  }
  log_ = std::make_unique<AppendLog>(output_folder_ + "/" + own, std::string(kHeader));
  // Without `read` the maps start empty and the lines already in the own file are left unexamined.
  if (!read) return;
  // This share's own file, read under its lock: only the latest line of each image counts, the
  // older ones describe outputs that were since replaced, and each recipe is described once.
  log_->Rewrite([&](std::string_view bytes) -> std::optional<std::string> {
    const std::vector<std::string_view> lines = LinesOf(bytes);
    std::string kept(kHeader);
    std::unordered_map<std::string, std::string_view> latest;
    // The map has no order of its own; this list keeps the images in the order they first appear,
    // so the rewritten file does too.
    std::vector<std::string> order;
    std::unordered_map<std::uint64_t, bool> kept_recipes;
    for (const std::string_view line : lines) {
      if (ParseRecipe(line, recipe, parts)) {
        recipes_.try_emplace(recipe, parts);
        if (kept_recipes.try_emplace(recipe, true).second) kept.append(line).append("\n");
      } else if (ParseRecord(line, key, record)) {
        auto [it, added] = latest.try_emplace(key, line);
        if (added) order.push_back(key);
        // A later line replaces the earlier one, but the image keeps its first place in the order.
        it->second = line;
      }
    }
    for (const std::string& image : order) {
      // By now `kept` holds the header and all recipe lines, so the records follow the recipes
      // they refer to.
      kept.append(latest[image]).append("\n");
      // The result goes unchecked because this same line was parsed successfully in the loop
      // above.
      ParseRecord(latest[image], key, record);
      records_[image].push_back(record);
    }
    // A torn last line goes too, so that the next line appended does not join it.
    const bool whole = bytes.starts_with(kHeader) && bytes.ends_with('\n');
    // A file that is empty, has another header or ends in a partial line is rewritten whatever its
    // size. With another header no lines were found, so only the new header is returned.
    if (whole && !WorthRewriting(lines.size(), order.size() + kept_recipes.size())) {
      return std::nullopt;
    }
    return kept;
  });
}

// Defined here, where AppendLog is a complete type, which deleting the log requires.
ResumeManifest::~ResumeManifest() = default;

std::string ResumeManifest::Key(const ImageOutputs& image) const {
  // Both paths count, so one source cut to two output prefixes has separate records. Escaping
  // leaves the space between them as the only one.
  return ManifestField(Relative(image.SourcePath(), top_folder_)) + " " +
         ManifestField(Relative(image.OutputPrefix(), output_folder_));
}

const std::vector<ImageRecord>& ResumeManifest::RecordsOf(const ImageOutputs& image) const {
  // Static, so that the reference returned for an unknown image stays valid after the call.
  static const std::vector<ImageRecord> kNone;
  const auto it = records_.find(Key(image));
  return it == records_.end() ? kNone : it->second;
}

void ResumeManifest::Note(const ImageOutputs& image, const ImageRecord& record) {
  // Goes to the file only; RecordsOf goes on giving what the constructor read.
  Append(FormatRecord(Key(image), record));
}

void ResumeManifest::NoteRecipe(const std::vector<RecipePart>& parts) {
  const std::uint64_t recipe = RecipeHash(parts);
  if (recipes_.contains(recipe)) return;
  // Appended before it is remembered: if writing throws, the recipe is still unknown and the next
  // call tries again. One already read from any share's file is not written again.
  Append(FormatRecipe(parts));
  recipes_.emplace(recipe, parts);
}

const std::vector<RecipePart>* ResumeManifest::RecipeOf(std::uint64_t recipe) const {
  const auto it = recipes_.find(recipe);
  return it == recipes_.end() ? nullptr : &it->second;
}

void ResumeManifest::Append(std::string_view line) { log_->Append(line); }

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(info.st_size), Nanoseconds(info.st_mtim)};
}

std::optional<std::uint64_t> OutputsDigest(const ImageOutputs& image) {
  return OutputsDigest(image.Names());
}

std::optional<std::uint64_t> OutputsDigest(const std::vector<std::string>& names) {
  Fnv1a hash;
  struct stat info;
  for (const std::string& name : names) {
    // One output that is missing or not a regular file leaves the whole image without a digest. An
    // empty list does have one, the hash of no data.
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The inode number tells a replaced file from the old one even when size and time agree. Names
    // are not hashed but their order counts, so the same list must be given each time.
    hash.Add(static_cast<std::int64_t>(info.st_ino)).Add(static_cast<std::int64_t>(info.st_size));
    hash.Add(Nanoseconds(info.st_mtim));
  }
  return hash.Value();
}

}  // namespace orvandel
