/*
 * Pins down how file names are matched against a mask, how names are ordered, and what a real
 * folder yields once both rules apply. The first two tests pass plain strings to the functions.
 * The listing tests build a temporary folder holding files, folders and links, then compare the
 * returned names, order included.
 */
#include "split/file_list.h"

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

struct MaskCase {
  const char* name;
  const char* mask;
  bool matches;
};

// A pattern has to cover the whole name, so "x.jpg.txt" fails "*.JPG". The star may stand for
// nothing, which lets ".jpg" pass, while "jpg" fails for lack of the dot. "abcabd" against "*abd"
// needs a retry: the "ab" at index 0 is followed by "c", and only the one at index 3 fits.
TEST(MatchesMaskTest, WildcardsIgnoringAsciiCase) {
  const MaskCase cases[] = {
      {"page1.jpg", "*.JPG;*.BMP", true},
      {"X.Bmp", "*.JPG;*.BMP", true},
      {"x.JPG", "*.JPG;*.BMP", true},
      {"x.jpeg", "*.JPG;*.BMP", false},
      {"x.jpg.txt", "*.JPG;*.BMP", false},
      {"jpg", "*.JPG;*.BMP", false},
      {".jpg", "*.JPG;*.BMP", true},
      {"a.b.jpg", "*.JPG", true},
      {"p1.jpg", "p?.jpg", true},
      {"p10.jpg", "p?.jpg", false},
      {"abcabd", "*abd", true},
      {"anything", "*", true},
      {"", "*", true},
      {"\xB3\x5C.JPG", "*.jpg", true},          // Big5 bytes, never decoded
      {"\xC3\x89.jpg", "\xC3\xA9.jpg", false},  // only ASCII letters fold
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(c.matches, MatchesMask(c.name, c.mask)) << c.name << " / " << c.mask;
  }
}

TEST(ListOrderLessTest, IgnoresAsciiCaseThenBreaksTiesByBytes) {
  std::vector<std::string> names = {"b.jpg", "scan",         "A.jpg", "Scan", "a.bmp", "a",
                                    "B",     "\xE8\xA8\xB1", "_x",    "a10",  "a2"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return ListOrderLess(a, b); });
  // "_" (0x5F) comes before "a" (0x61) but after "Z" (0x5A), so "_x" leads only if letters fold to
  // lower case. Digits compare as characters, putting "a10" before "a2", and bytes above 0x7F
  // count as unsigned, so they come last.
  EXPECT_EQ((std::vector<std::string>{"_x", "a", "a.bmp", "A.jpg", "a10", "a2", "B", "b.jpg",
                                      "Scan", "scan", "\xE8\xA8\xB1"}),
            names);
  EXPECT_FALSE(ListOrderLess("scan", "scan"));
}

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "file_list_XXXXXX").string();
    // mkdtemp overwrites the six X in place, hence the writable buffer; the finished name is
    // copied before that buffer goes away.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  // The stream is a temporary, so the file is flushed and closed when the statement ends.
  void AddFile(const std::string& name) const { std::ofstream(path_ + "/" + name) << "x"; }
  void AddFolder(const std::string& name) const { ::mkdir((path_ + "/" + name).c_str(), 0755); }
  void AddLink(const std::string& name, const std::string& target) const {
    ::symlink(target.c_str(), (path_ + "/" + name).c_str());
  }

 private:
  std::string path_;
};

TEST(ListFilesTest, ListsMatchingVisibleRegularFilesInListOrder) {
  TempFolder folder;
  for (const char* name : {"b.jpg", "A.BMP", "c.jpeg", ".hidden.jpg", "Scan.jpg", "scan.jpg",
                           "\xB3\x5C\xA5\x69.jpg", "notes.txt"}) {
    folder.AddFile(name);
  }
  folder.AddFolder("folder.jpg");
  folder.AddLink("link.jpg", folder.path() + "/b.jpg");
  folder.AddLink("dangling.jpg", folder.path() + "/missing.jpg");
  folder.AddLink("dirlink.bmp", folder.path() + "/folder.jpg");
  // A link is judged by what it points to: "link.jpg" reaches a regular file and stays under its
  // own name, while "dirlink.bmp" and "dangling.jpg" drop out.
  EXPECT_EQ((std::vector<std::string>{"A.BMP", "b.jpg", "link.jpg", "Scan.jpg", "scan.jpg",
                                      "\xB3\x5C\xA5\x69.jpg"}),
            ListFiles(folder.path(), kImageMask));
}

TEST(ListFilesTest, MissingFolderFailsWithTheSystemText) {
  TempFolder folder;
  try {
    ListFiles(folder.path() + "/missing", kImageMask);
    FAIL() << "no failure";
  } catch (const EInOutError& error) {
    EXPECT_EQ(std::string(std::strerror(ENOENT)), error.what());
  }
}

}  // namespace
}  // namespace orvandel
