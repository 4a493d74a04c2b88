/*
 * Pins down which names a folder listing takes and in what order. Masks and the order are tested
 * on plain strings first, then ListFiles is run on a real temporary folder where both rules meet.
 * InputMask closes the circle: the pattern list it builds from kind names is fed back into
 * MatchesMask.
 */
#include "folders/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

struct MaskCase {
  const char* name;
  const char* mask;
  bool matches;
};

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

// Letters compare as lower case: '_' (0x5F) sorts before 'a' (0x61), which it would not do against
// 'A' (0x41). Digits go one by one, so a10 precedes a2, and bytes count as unsigned, so 0xE8 comes
// last.
TEST(ListOrderLessTest, IgnoresAsciiCaseThenBreaksTiesByBytes) {
  std::vector<std::string> names = {"b.jpg", "scan",         "A.jpg", "Scan", "a.bmp", "a",
                                    "B",     "\xE8\xA8\xB1", "_x",    "a10",  "a2"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return ListOrderLess(a, b); });
  EXPECT_EQ((std::vector<std::string>{"_x", "a", "a.bmp", "A.jpg", "a10", "a2", "B", "b.jpg",
                                      "Scan", "scan", "\xE8\xA8\xB1"}),
            names);
  // std::sort needs a strict order, so a name must not be less than itself.
  EXPECT_FALSE(ListOrderLess("scan", "scan"));
}

TEST(ListFilesTest, ListsMatchingVisibleRegularFilesInListOrder) {
  TempTree folder;
  for (const char* name : {"b.jpg", "A.BMP", "c.jpeg", ".hidden.jpg", "Scan.jpg", "scan.jpg",
                           "\xB3\x5C\xA5\x69.jpg", "notes.txt"}) {
    folder.File(name, "x");
  }
  // A matching name is not enough. This folder and the link to it are left out, as is the link
  // without a target, while the link to a regular file is listed under its own name.
  folder.Folder("folder.jpg");
  folder.Link("link.jpg", folder.Root() + "/b.jpg");
  folder.Link("dangling.jpg", folder.Root() + "/missing.jpg");
  folder.Link("dirlink.bmp", folder.Root() + "/folder.jpg");
  EXPECT_EQ((std::vector<std::string>{"A.BMP", "b.jpg", "link.jpg", "Scan.jpg", "scan.jpg",
                                      "\xB3\x5C\xA5\x69.jpg"}),
            ListFiles(folder.Root(), kImageMask));
}

TEST(ListFilesTest, MissingFolderFailsWithTheSystemText) {
  TempTree folder;
  try {
    ListFiles(folder.Root() + "/missing", kImageMask);
    FAIL() << "no failure";
  } catch (const EInOutError& error) {
    EXPECT_EQ(std::string(std::strerror(ENOENT)), error.what());
  }
}

// Patterns follow the order in which the kinds are asked for, so png comes before tiff here but
// after it in "all". One bad part, such as the nothing after the comma in "jpeg,", voids the whole
// request, and kinds are case-sensitive although the masks are not.
TEST(InputMaskTest, KindsGiveTheirPatterns) {
  const struct {
    const char* kinds;
    std::optional<std::string> mask;
  } cases[] = {
      {"jpeg,bmp", "*.JPG;*.JPEG;*.BMP"},
      {"tiff", "*.TIF;*.TIFF"},
      {"png,tiff", "*.PNG;*.TIF;*.TIFF"},
      {"all", "*.JPG;*.JPEG;*.BMP;*.TIF;*.TIFF;*.PNG;*.PDF"},
      {"pdf", "*.PDF"},
      {"gif", std::nullopt},
      {"jpeg,", std::nullopt},
      {"", std::nullopt},
      {"JPEG", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(InputMask(c.kinds), c.mask) << c.kinds;
  EXPECT_TRUE(MatchesMask("scan.Tiff", *InputMask("tiff")));
}

}  // namespace
}  // namespace orvandel
