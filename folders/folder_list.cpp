/*
 * Turns a folder path into one flat list (root, names on the way down, subfolders) and maps a
 * position in that list back to a path. Opening resolves the path first, since both the splitting
 * and the lookup rely on its separators. The path and the entries form a pair: a lookup cuts the
 * stored path by entry position, so they must change together.
 */
#include "folders/folder_list.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/exceptions.h"
#include "base/path.h"
#include "folders/file_list.h"

namespace orvandel {
namespace {

// The folder as the OS resolves it: absolute, links followed, no "." or "..", no trailing "/".
std::string ResolveFolder(const std::string& folder) {
  // Given a null buffer, realpath allocates the result with malloc, so free must release it.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                             &std::free);
  if (resolved == nullptr) throw InOutError(errno);
  return resolved.get();
}

}  // namespace

std::vector<std::string> ListSubfolders(const std::string& folder) {
  return ListNames(folder, EntryType::kFolder);
}

std::vector<FolderEntry> FolderEntries(const std::string& folder,
                                       const std::vector<std::string>& subfolders) {
  std::vector<FolderEntry> entries;
  entries.push_back({"/", FolderEntry::Kind::kRoot});
  std::size_t start = 0;
  while (start < folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    if (end > start)
      entries.push_back({folder.substr(start, end - start), FolderEntry::Kind::kPath});
    start = end + 1;
  }
  if (entries.size() > 1) entries.back().kind = FolderEntry::Kind::kOwn;
  for (const std::string& name : subfolders) {
    entries.push_back({name, FolderEntry::Kind::kSubfolder});
  }
  return entries;
}

FolderList::FolderList(const std::string& folder) { Open(folder); }

// Looks for the last entry before the subfolders rather than for kOwn, because at the root the
// only such entry is kRoot, at index 0.
int FolderList::OwnEntryIndex() const {
  int index = 0;
  while (index + 1 < static_cast<int>(entries_.size()) &&
         entries_[index + 1].kind != FolderEntry::Kind::kSubfolder) {
    ++index;
  }
  return index;
}

std::string FolderList::EntryPath(int index) const {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return "";
  const FolderEntry& entry = entries_[index];
  switch (entry.kind) {
    case FolderEntry::Kind::kRoot:
      return "/";
    case FolderEntry::Kind::kOwn:
      return folder_;
    case FolderEntry::Kind::kSubfolder:
      // Entry paths never double the separator, also below the root.
      return IsRootFolder(folder_) ? folder_ + entry.text : JoinPath(folder_, entry.text);
    case FolderEntry::Kind::kPath:
      break;
  }
  // The path entry at position k names the folder that ends before the (k + 1)-th separator.
  std::size_t cut = 0;
  // With "/usr/share/doc" and index 1, the passes find separators at 0 and 4, which gives "/usr".
  for (int separators = 0; separators <= index; ++separators) {
    cut = folder_.find('/', cut + (separators > 0 ? 1 : 0));
  }
  return folder_.substr(0, cut);
}

void FolderList::Open(const std::string& folder) {
  if (!folder_.empty() && folder == folder_) return;
  std::string resolved = ResolveFolder(folder);
  // Another spelling of the open folder, such as a link to it, ends here without a new listing.
  if (resolved == folder_) return;
  // The listing can throw, so it runs before either member changes.
  std::vector<FolderEntry> entries = FolderEntries(resolved, ListSubfolders(resolved));
  folder_ = std::move(resolved);
  entries_ = std::move(entries);
}

void FolderList::Rebuild() { entries_ = FolderEntries(folder_, ListSubfolders(folder_)); }

}  // namespace orvandel
