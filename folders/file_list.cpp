/*
 * Turns a folder on disk into a sorted list of names, and user-chosen page kinds into the mask
 * that filters such a list. ListFiles takes the regular files from ListNames and drops those that
 * MatchesMask rejects; InputMask builds a mask in the same ";"-separated form. Matching and
 * sorting share FoldCase, so both treat ASCII case alike. No state outlives a call.
 */
#include "folders/file_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "base/kinds.h"
#include "base/path.h"

namespace orvandel {
namespace {

// Compared as unsigned bytes, as std::char_traits<char> compares them.
unsigned char FoldCase(char c) { return static_cast<unsigned char>(AsciiLower(c)); }

// Wildcard match of one pattern: "*" any run of bytes, "?" one byte, ASCII case ignored.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  // Where the last "*" was seen, and the name position it has swallowed up to.
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  // On a mismatch the last "*" swallows one more byte and matching resumes just after it; earlier
  // stars need no retry. With "*.jpg" and "a.b.jpg", the first "." matches, "b" fails against "j",
  // and n goes back to 2 to look for a later ".".
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Closes the directory stream on every path out of a function.
class DirectoryStream {
 public:
  explicit DirectoryStream(const std::string& folder) : dir_(::opendir(folder.c_str())) {
    // Throwing here means the destructor never runs, so closedir is not called on a null stream.
    if (dir_ == nullptr) throw InOutError(errno);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream() { ::closedir(dir_); }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = mask.find(';', start);
    // For the last pattern end is npos; substr cuts the oversized count down to the rest of the
    // mask.
    if (MatchesPattern(name, mask.substr(start, end - start))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool ListOrderLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char fa = FoldCase(a[i]);
    const unsigned char fb = FoldCase(b[i]);
    if (fa != fb) return fa < fb;
  }
  // With equal folded prefixes the shorter name goes first; only names of equal length reach the
  // byte comparison, which puts "A.jpg" before "a.jpg".
  if (a.size() != b.size()) return a.size() < b.size();
  // std::char_traits<char> compares bytes as unsigned char.
  return a < b;
}

std::vector<std::string> ListNames(const std::string& folder, EntryType type) {
  const unsigned char wanted_type = type == EntryType::kFile ? DT_REG : DT_DIR;
  DirectoryStream dir(folder);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw InOutError(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name.front() == '.') continue;
    if (entry->d_type != wanted_type) {
      // Links and entries of unknown type count by what they lead to.
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
      struct stat info;
      // stat follows links, so a dangling link or an entry that has just vanished is skipped
      // without failing the listing.
      if (::stat(JoinPath(folder, name).c_str(), &info) != 0) continue;
      if (type == EntryType::kFile ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode)) continue;
    }
    // Copied, since the view points into the entry, which the next readdir may overwrite.
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return ListOrderLess(a, b); });
  return names;
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view mask) {
  std::vector<std::string> names = ListNames(folder, EntryType::kFile);
  std::erase_if(names, [mask](const std::string& name) { return !MatchesMask(name, mask); });
  return names;
}

std::optional<std::string> InputMask(std::string_view kinds) {
  std::string mask;
  const auto add = [&mask](const PageKind& kind) {
    if (!mask.empty()) mask += ';';
    mask += PageKindMask(kind);
  };
  if (kinds == "all") {
    for (const PageKind& kind : PageKinds()) add(kind);
    return mask;
  }
  std::size_t start = 0;
  // "<=" lets an empty last name be looked up too: for "jpeg," start becomes 5, the size, and the
  // empty name is tested before start reaches 6.
  while (start <= kinds.size()) {
    std::size_t end = kinds.find(',', start);
    if (end == std::string_view::npos) end = kinds.size();
    const PageKind* kind = PageKindOfOption(kinds.substr(start, end - start));
    if (kind == nullptr) return std::nullopt;
    add(*kind);
    start = end + 1;
  }
  return mask;
}

}  // namespace orvandel
