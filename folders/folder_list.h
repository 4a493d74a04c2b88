#pragma once

#include <string>
#include <vector>

namespace orvandel {

/// One line of a folder list.
struct FolderEntry {
  enum class Kind { kRoot, kPath, kOwn, kSubfolder };
  std::string text;
  Kind kind;
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

/// The names of the subfolders of `folder` (not ".", "..", nor hidden names) in list order.
/// Fails with EInOutError (the OS's text) when the folder cannot be read.
std::vector<std::string> ListSubfolders(const std::string& folder);

/// The entries of a folder list whose open folder is `folder` (an absolute path, "/" for the
/// root): "/", then one entry per name on the way down, the last being the open folder's own
/// entry (position = number of separators; the root entry is its own entry at the root), then
/// `subfolders` as given.
std::vector<FolderEntry> FolderEntries(const std::string& folder,
                                       const std::vector<std::string>& subfolders);

/// The folder list of one open folder, as the window's folder lists and the walk see it.
class FolderList {
 public:
  /// Opens `folder` (see Open).
  explicit FolderList(const std::string& folder);

  const std::string& OpenFolder() const { return folder_; }
  const std::vector<FolderEntry>& Entries() const { return entries_; }
  int OwnEntryIndex() const;
  /// The folder an entry stands for; empty at or beyond the end of the list.
  std::string EntryPath(int index) const;

  /// Opens `folder`: nothing happens when it is the open one; otherwise the folder becomes the
  /// open one, spelled as the OS resolves it (absolute, no "." or ".." or trailing "/"), and
  /// the entries are read from the disk. Fails with EInOutError, leaving the list as it was.
  void Open(const std::string& folder);
  /// Reads the entries anew from the disk for the open folder.
  void Rebuild();

 private:
  std::string folder_;
  std::vector<FolderEntry> entries_;
};

}  // namespace orvandel
