/*
 * Tests the list that shows a folder as the chain of its parents, itself and then its subfolders.
 * The pure function FolderEntries is checked on literal paths, and FolderList on temporary trees
 * and on the real root. An entry's index carries the meaning: entries up to the open folder's own
 * are path steps, later ones are subfolders, and EntryPath turns an index back into a path that
 * Open accepts. Open and Rebuild are tested for when they read the disk and for what stays after a
 * failure.
 */
#include "folders/folder_list.h"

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
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

using Kind = FolderEntry::Kind;

TEST(FolderEntriesTest, PathEntriesThenSubfolders) {
  EXPECT_EQ((std::vector<FolderEntry>{{"/", Kind::kRoot},
                                      {"home", Kind::kPath},
                                      {"ann", Kind::kPath},
                                      {"scan", Kind::kOwn},
                                      {"a", Kind::kSubfolder},
                                      {"B", Kind::kSubfolder}}),
            FolderEntries("/home/ann/scan", {"a", "B"}));
}

// The root has no path entries above it, and it keeps the kind kRoot instead of becoming kOwn.
TEST(FolderEntriesTest, RootIsItsOwnEntry) {
  EXPECT_EQ((std::vector<FolderEntry>{{"/", Kind::kRoot}, {"home", Kind::kSubfolder}}),
            FolderEntries("/", {"home"}));
}

// The separators in a path: the position of its own entry.
int SeparatorCount(const std::string& path) {
  // /home/ann/scan has three separators and its own entry is at 3, since / takes index 0. This
  // does not hold for / itself, whose entry is at 0.
  return static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

TEST(FolderListTest, EntriesAndEntryPathsOfANestedFolder) {
  TempTree tree;
  // Scan and scan are two folders on a case-sensitive file system, so the tie in the list order
  // can be tested with real names.
  for (const char* name : {"scan", "scan/b", "scan/Scan", "scan/scan", "scan/.hidden", "scan/a"}) {
    tree.Folder(name);
  }
  tree.File("scan/page.jpg", "x");
  // A link to a folder counts as a subfolder and is listed under the link's name; the link to a
  // file below is not listed.
  tree.Link("scan/link", tree.Path("scan/b"));
  tree.Link("scan/file_link", tree.Path("scan/page.jpg"));

  const FolderList list(tree.Path("scan"));
  const std::string open = tree.Path("scan");
  EXPECT_EQ(open, list.OpenFolder());
  const int own = SeparatorCount(open);
  // Everything after this indexes from own, so a wrong value has to end the test here.
  ASSERT_EQ(own, list.OwnEntryIndex());
  EXPECT_EQ((FolderEntry{"scan", Kind::kOwn}), list.Entries()[own]);
  const std::vector<FolderEntry> subfolders(list.Entries().begin() + own + 1, list.Entries().end());
  EXPECT_EQ((std::vector<FolderEntry>{{"a", Kind::kSubfolder},
                                      {"b", Kind::kSubfolder},
                                      {"link", Kind::kSubfolder},
                                      {"Scan", Kind::kSubfolder},
                                      {"scan", Kind::kSubfolder}}),
            subfolders);

  EXPECT_EQ("/", list.EntryPath(0));
  EXPECT_EQ(tree.Root(), list.EntryPath(own - 1));
  // The search starts at 1 to pass over the leading separator, so the cut leaves the first folder
  // below the root.
  EXPECT_EQ(open.substr(0, open.find('/', 1)), list.EntryPath(1));
  EXPECT_EQ(open, list.EntryPath(own));
  EXPECT_EQ(open + "/a", list.EntryPath(own + 1));
  EXPECT_EQ(open + "/scan", list.EntryPath(own + 5));
  // The five subfolders fill own + 1 to own + 5. An index past either end gives an empty path
  // instead of failing.
  EXPECT_EQ("", list.EntryPath(own + 6));
  EXPECT_EQ("", list.EntryPath(-1));
}

TEST(FolderListTest, RootListsOnlyItselfThenItsSubfolders) {
  const FolderList list("/");
  EXPECT_EQ("/", list.OpenFolder());
  EXPECT_EQ(0, list.OwnEntryIndex());
  // Needs a machine whose root has at least one visible subfolder, because Entries()[1] is read
  // below.
  ASSERT_GE(list.Entries().size(), 2u);
  EXPECT_EQ((FolderEntry{"/", Kind::kRoot}), list.Entries()[0]);
  EXPECT_EQ("/", list.EntryPath(0));
  // No doubled separator below the root.
  EXPECT_EQ("/" + list.Entries()[1].text, list.EntryPath(1));
  EXPECT_EQ(ListSubfolders("/").size() + 1, list.Entries().size());
}

TEST(FolderListTest, OpenResolvesThePathLikeTheSystem) {
  TempTree tree;
  tree.Folder("a");
  tree.Folder("b");
  tree.Link("link", tree.Path("b"));
  // Both the .. step and the trailing separator have to vanish, or the separators would no longer
  // match the entry positions.
  FolderList list(tree.Root() + "/b/../a/");
  EXPECT_EQ(tree.Path("a"), list.OpenFolder());
  list.Open(tree.Path("link"));
  EXPECT_EQ(tree.Path("b"), list.OpenFolder());
}

TEST(FolderListTest, OpeningTheOpenFolderDoesNothingButRebuildRereads) {
  TempTree tree;
  FolderList list(tree.Root());
  const std::vector<FolderEntry> before = list.Entries();
  tree.Folder("new");
  // The folder is already open, so this returns without reading the disk and "new" stays unseen
  // until Rebuild.
  list.Open(tree.Root());
  EXPECT_EQ(before, list.Entries());
  list.Rebuild();
  EXPECT_EQ((FolderEntry{"new", Kind::kSubfolder}), list.Entries().back());
}

// A failed call must leave the folder and its entries as a matching pair, so a caller can report
// the error and go on with the old list.
TEST(FolderListTest, FailedOpenOrRebuildLeavesTheList) {
  TempTree tree;
  tree.Folder("gone");
  tree.File("file.jpg", "x");
  FolderList list(tree.Root());
  const std::vector<FolderEntry> before = list.Entries();
  struct Case {
    std::string folder;
    int error_number;
  };
  for (const Case& c : {Case{tree.Path("missing"), ENOENT}, Case{tree.Path("file.jpg"), ENOTDIR}}) {
    try {
      list.Open(c.folder);
      ADD_FAILURE() << "opened " << c.folder;
    } catch (const EInOutError& error) {
      EXPECT_EQ(std::string(std::strerror(c.error_number)), error.what());
    }
    EXPECT_EQ(tree.Root(), list.OpenFolder());
    EXPECT_EQ(before, list.Entries());
  }

  // Here the folder vanishes while it is open. Rebuild throws, yet the entries read before the
  // removal stay.
  list.Open(tree.Path("gone"));
  const std::vector<FolderEntry> gone_entries = list.Entries();
  std::filesystem::remove(tree.Path("gone"));
  EXPECT_THROW(list.Rebuild(), EInOutError);
  EXPECT_EQ(gone_entries, list.Entries());
}

TEST(FolderListTest, NonUtf8NamesAreWalkedLikeAnyOther) {
  TempTree tree;
  // 0x5C is the ASCII backslash, so code that took it for a separator would split this name in
  // two.
  const std::string big5 = "\xB3\x5C\xA5\x69";  // a Big5 name whose second byte is 0x5C
  tree.Folder(big5);
  tree.Folder(big5 + "/sub");
  FolderList list(tree.Root());
  const int entry = list.OwnEntryIndex() + 1;
  ASSERT_EQ((FolderEntry{big5, Kind::kSubfolder}), list.Entries()[entry]);
  list.Open(list.EntryPath(entry));
  EXPECT_EQ(tree.Path(big5), list.OpenFolder());
  EXPECT_EQ((FolderEntry{big5, Kind::kOwn}), list.Entries()[list.OwnEntryIndex()]);
  EXPECT_EQ(tree.Path(big5 + "/sub"), list.EntryPath(list.OwnEntryIndex() + 1));
  // Going back up works as well: the entry before the own one is the parent.
  EXPECT_EQ(tree.Root(), list.EntryPath(list.OwnEntryIndex() - 1));
}

}  // namespace
}  // namespace orvandel
