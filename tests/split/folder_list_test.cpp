/*
 * Checks the list that shows the folders from the root down to the open one, followed by its
 * subfolders. The first two tests build entries from plain strings; the others run FolderList on
 * real folders. There, Open switches to another folder, Rebuild rereads the current one, and
 * EntryPath turns an entry's index back into a full path. The open folder and its entries change
 * together, and a failed call leaves both as they were.
 */
#include "split/folder_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/exceptions.h"

namespace orvandel {
namespace {

using Kind = FolderEntry::Kind;

// Only the last component is kOwn; those between it and the root are kPath. Subfolders follow in
// the order given.
TEST(FolderEntriesTest, PathEntriesThenSubfolders) {
  EXPECT_EQ((std::vector<FolderEntry>{{"/", Kind::kRoot},
                                      {"home", Kind::kPath},
                                      {"ann", Kind::kPath},
                                      {"scan", Kind::kOwn},
                                      {"a", Kind::kSubfolder},
                                      {"B", Kind::kSubfolder}}),
            FolderEntries("/home/ann/scan", {"a", "B"}));
}

// With "/" open there is no kOwn entry, so code looking for the open folder's entry must accept
// kRoot at index 0.
TEST(FolderEntriesTest, RootIsItsOwnEntry) {
  EXPECT_EQ((std::vector<FolderEntry>{{"/", Kind::kRoot}, {"home", Kind::kSubfolder}}),
            FolderEntries("/", {"home"}));
}

// A fresh folder, spelled as the OS resolves it, removed with its contents.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "folder_list_XXXXXX").string();
    // The temporary folder may itself lie behind a link. FolderList reports resolved paths, so
    // without canonical the comparisons with path() could fail.
    path_ = std::filesystem::canonical(::mkdtemp(pattern.data())).string();
  }
  ~TempTree() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string At(const std::string& name) const { return path_ + "/" + name; }
  // mkdir makes a single level, so a parent has to be added before its children.
  void AddFolder(const std::string& name) const { ::mkdir(At(name).c_str(), 0755); }
  void AddFile(const std::string& name) const { std::ofstream(At(name)) << "x"; }

 private:
  std::string path_;
};

// The separators in a path: the position of its own entry.
int SeparatorCount(const std::string& path) {
  // Each separator precedes one component and the root takes index 0, so "/home/ann/scan" has
  // three separators and "scan" is entry 3. This does not hold for "/" itself, whose entry is 0,
  // or for a path with a trailing separator.
  return static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

TEST(FolderListTest, EntriesAndEntryPathsOfANestedFolder) {
  TempTree tree;
  for (const char* name : {"scan", "scan/b", "scan/Scan", "scan/scan", "scan/.hidden", "scan/a"}) {
    tree.AddFolder(name);
  }
  tree.AddFile("scan/page.jpg");
  ::symlink(tree.At("scan/b").c_str(), tree.At("scan/link").c_str());
  ::symlink(tree.At("scan/page.jpg").c_str(), tree.At("scan/file_link").c_str());

  const FolderList list(tree.At("scan"));
  const std::string open = tree.At("scan");
  EXPECT_EQ(open, list.OpenFolder());
  const int own = SeparatorCount(open);
  // Fatal on mismatch, because own is used as an index from here on.
  ASSERT_EQ(own, list.OwnEntryIndex());
  EXPECT_EQ((FolderEntry{"scan", Kind::kOwn}), list.Entries()[own]);
  const std::vector<FolderEntry> subfolders(list.Entries().begin() + own + 1, list.Entries().end());
  // The link to a folder counts as a subfolder; the hidden folder, the file and the link to a file
  // do not. "Scan" precedes "scan" because equal names apart from case are ordered by bytes.
  EXPECT_EQ((std::vector<FolderEntry>{{"a", Kind::kSubfolder},
                                      {"b", Kind::kSubfolder},
                                      {"link", Kind::kSubfolder},
                                      {"Scan", Kind::kSubfolder},
                                      {"scan", Kind::kSubfolder}}),
            subfolders);

  EXPECT_EQ("/", list.EntryPath(0));
  EXPECT_EQ(tree.path(), list.EntryPath(own - 1));
  // Searching from position 1 skips the leading separator, so this is the first component alone,
  // such as "/tmp" for "/tmp/x/scan".
  EXPECT_EQ(open.substr(0, open.find('/', 1)), list.EntryPath(1));
  EXPECT_EQ(open, list.EntryPath(own));
  EXPECT_EQ(open + "/a", list.EntryPath(own + 1));
  EXPECT_EQ(open + "/scan", list.EntryPath(own + 5));
  // Five subfolders end at own + 5, so this index is one past the end. Indexes out of range on
  // either side give an empty string rather than an exception.
  EXPECT_EQ("", list.EntryPath(own + 6));
  EXPECT_EQ("", list.EntryPath(-1));
}

TEST(FolderListTest, RootListsOnlyItselfThenItsSubfolders) {
  const FolderList list("/");
  EXPECT_EQ("/", list.OpenFolder());
  EXPECT_EQ(0, list.OwnEntryIndex());
  // The entry at index 1 is read below, so the root needs at least one subfolder.
  ASSERT_GE(list.Entries().size(), 2u);
  EXPECT_EQ((FolderEntry{"/", Kind::kRoot}), list.Entries()[0]);
  EXPECT_EQ("/", list.EntryPath(0));
  // No doubled separator below the root.
  EXPECT_EQ("/" + list.Entries()[1].text, list.EntryPath(1));
  // The extra one is the root's own entry. Both sides read the live root folder, so its subfolders
  // must not change in between.
  EXPECT_EQ(ListSubfolders("/").size() + 1, list.Entries().size());
}

TEST(FolderListTest, OpenResolvesThePathLikeTheSystem) {
  TempTree tree;
  tree.AddFolder("a");
  tree.AddFolder("b");
  ::symlink(tree.At("b").c_str(), tree.At("link").c_str());
  // Both the ".." step and the trailing separator must be gone from the reported path.
  FolderList list(tree.path() + "/b/../a/");
  EXPECT_EQ(tree.At("a"), list.OpenFolder());
  // Opening a link reports its target, so the entries above it are the target's real parents, not
  // the link's.
  list.Open(tree.At("link"));
  EXPECT_EQ(tree.At("b"), list.OpenFolder());
}

TEST(FolderListTest, OpeningTheOpenFolderDoesNothingButRebuildRereads) {
  TempTree tree;
  FolderList list(tree.path());
  const std::vector<FolderEntry> before = list.Entries();
  tree.AddFolder("new");
  // The path is already open, so nothing is read and the new folder stays unseen until Rebuild.
  list.Open(tree.path());
  EXPECT_EQ(before, list.Entries());
  list.Rebuild();
  EXPECT_EQ((FolderEntry{"new", Kind::kSubfolder}), list.Entries().back());
}

TEST(FolderListTest, FailedOpenOrRebuildLeavesTheList) {
  TempTree tree;
  tree.AddFolder("gone");
  tree.AddFile("file.jpg");
  FolderList list(tree.path());
  const std::vector<FolderEntry> before = list.Entries();
  struct Case {
    std::string folder;
    int error_number;
  };
  // One path does not exist and the other is a file, which must give different system errors.
  for (const Case& c : {Case{tree.At("missing"), ENOENT}, Case{tree.At("file.jpg"), ENOTDIR}}) {
    try {
      list.Open(c.folder);
      ADD_FAILURE() << "opened " << c.folder;
    } catch (const EInOutError& error) {
      EXPECT_EQ(std::string(std::strerror(c.error_number)), error.what());
    }
    EXPECT_EQ(tree.path(), list.OpenFolder());
    EXPECT_EQ(before, list.Entries());
  }

  // This Open succeeds, so the state to be kept is now that of "gone", which is then deleted while
  // open.
  list.Open(tree.At("gone"));
  const std::vector<FolderEntry> gone_entries = list.Entries();
  std::filesystem::remove(tree.At("gone"));
  EXPECT_THROW(list.Rebuild(), EInOutError);
  EXPECT_EQ(gone_entries, list.Entries());
}

TEST(FolderListTest, NonUtf8NamesAreWalkedLikeAnyOther) {
  TempTree tree;
  // 0x5C is the backslash in ASCII. Code that took it for a separator or an escape would break the
  // name in two or alter it.
  const std::string big5 = "\xB3\x5C\xA5\x69";  // a Big5 name whose second byte is 0x5C
  tree.AddFolder(big5);
  tree.AddFolder(big5 + "/sub");
  FolderList list(tree.path());
  const int entry = list.OwnEntryIndex() + 1;
  ASSERT_EQ((FolderEntry{big5, Kind::kSubfolder}), list.Entries()[entry]);
  // Feeds an entry's path back into Open, as going down into a subfolder does, so the bytes must
  // survive the round trip.
  list.Open(list.EntryPath(entry));
  EXPECT_EQ(tree.At(big5), list.OpenFolder());
  EXPECT_EQ((FolderEntry{big5, Kind::kOwn}), list.Entries()[list.OwnEntryIndex()]);
  EXPECT_EQ(tree.At(big5 + "/sub"), list.EntryPath(list.OwnEntryIndex() + 1));
  EXPECT_EQ(tree.path(), list.EntryPath(list.OwnEntryIndex() - 1));
}

}  // namespace
}  // namespace orvandel
