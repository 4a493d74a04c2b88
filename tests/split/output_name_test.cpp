/*
 * Pins down how output paths are built from a source path, and how keys tell whether two images
 * may write the same path. BaseNameOf and OutputKindOf take the source apart, and OutputName joins
 * prefix, base name, region number and suffix. PageOutputName does this for files of several
 * pages, and ValueBaseName turns a barcode value into a base name. OutputNameKey and PathKey must
 * agree with those names, so the key tests also generate real names and compare them.
 */
#include "split/output_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>

namespace orvandel {
namespace {

struct NameCase {
  const char* name;
  std::string source;
  int region;
  std::string expected;
};

TEST(OutputNameTest, PrefixBaseNameNumberAndSuffix) {
  // The last four bytes of the file name are dropped and the last three choose the kind, so
  // scan.jpeg leaves "scan." and the key PEG, which falls back to JPEG. Numbers are filled to
  // three digits and grow beyond: page1 with 1000 gives page11000. The Big5 literal is split
  // before 001 because a hex escape would otherwise swallow those digits.
  const NameCase cases[] = {
      {"upper-case extension", "/in/page1.JPG", 1, "/out/page1001.JPG"},
      {"lower-case extension, same name", "/in/page1.jpg", 1, "/out/page1001.JPG"},
      {"bitmap in mixed case", "/in/x.Bmp", 1, "/out/x001.BMP"},
      {"two digits are filled", "/in/x.bmp", 42, "/out/x042.BMP"},
      {"three digits", "/in/x.bmp", 999, "/out/x999.BMP"},
      {"four digits", "/in/page1.jpg", 1000, "/out/page11000.JPG"},
      {"empty base name", "/in/.jpg", 2, "/out/002.JPG"},
      {"longer extension keeps its dot, key PEG", "/in/scan.jpeg", 1, "/out/scan.001.JPG"},
      {"key is the last three bytes only", "/in/scan.xbmp", 1, "/out/scan.001.BMP"},
      {"multi-byte UTF-8", "/in/許可.jpg", 3, "/out/許可003.JPG"},
      // Big5 許可: the trail byte of 許 is 0x5C, an ordinary byte where "/" separates.
      {"Big5 with byte 0x5C", "/in/\xB3\x5C\xA5\x69.jpg", 1,
       "/out/\xB3\x5C\xA5\x69"
       "001.JPG"},
      {"backslash in a folder name", "/in/a\\b/c.BMP", 1, "/out/c001.BMP"},
      {"no folder", "page1.jpg", 1, "/out/page1001.JPG"},
      {"file in the root", "/p.jpg", 1, "/out/p001.JPG"},
      {"slash inside the last four bytes", "/in/ab/cd", 1, "/out/001.JPG"},
      {"four bytes", "x.jp", 1, "/out/001.JPG"},
      {"three bytes", "bmp", 1, "/out/001.BMP"},
      {"two bytes", "mp", 1, "/out/001.JPG"},
      {"empty path", "", 1, "/out/001.JPG"},
      {"TIFF gives TIFF", "/in/scan.tif", 1, "/out/scan001.TIF"},
      {"so does a four-letter extension", "/in/scan.TIFF", 1, "/out/scan.001.TIF"},
      {"PNG gives PNG", "/in/scan.Png", 12, "/out/scan012.PNG"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected,
              OutputName("/out/", BaseNameOf(c.source), OutputKindOf(c.source), c.region));
  }
}

// Pages of a file of several pages: page first, then region, and never a name that a file of
// one page gives (those end in a digit before the suffix).
TEST(OutputNameTest, PagesOfAMultiPageFile) {
  // The page is filled to four digits and the region to three, and larger numbers are written in
  // full.
  EXPECT_EQ(PageOutputName("/out/", "scan", OutputKind::kTiff, 2, 1), "/out/scan.p0002.001.pg.TIF");
  EXPECT_EQ(PageOutputName("/out/", "scan", OutputKind::kJpeg, 12345, 1000),
            "/out/scan.p12345.1000.pg.JPG");
  const std::string names[] = {
      PageOutputName("", "a", OutputKind::kPng, 1, 1), PageOutputName("", "a", OutputKind::kPng, 1, 2),
      PageOutputName("", "a", OutputKind::kPng, 2, 1), PageOutputName("", "a", OutputKind::kPng, 10, 1)};
  // Zero filling makes text order equal page order: p0002 sorts before p0010. Without it page 10
  // would come before page 2.
  EXPECT_TRUE(std::is_sorted(std::begin(names), std::end(names)));
  // The "pg" before the suffix leaves no digits for PathKey to read as a region number, so the key
  // is empty.
  for (const std::string& name : names) EXPECT_EQ(PathKey(name, 5), "") << name;
}

// A barcode's value as a base name: bytes kept or made "_", never hidden, never too long.
TEST(OutputNameTest, ValueBaseNames) {
  // Replacement works byte by byte: 姓名 is six bytes in UTF-8 and the space adds one, giving seven
  // underscores. Only a leading dot is replaced, so ".." becomes "_.". The explicit length of 4
  // keeps the zero byte in the value. A refused value gives an empty name and a reason, and the
  // limit itself is still accepted.
  const struct {
    std::string value;
    std::string name;
    std::string refusal;
  } cases[] = {
      {"A123456789", "A123456789", ""},
      {"a.b_c-D9", "a.b_c-D9", ""},
      {"姓名 A/1", "_______A_1", ""},
      {"..", "_.", ""},
      {".", "_", ""},
      {".hidden", "_hidden", ""},
      {std::string("a\0b\n", 4), "a_b_", ""},
      {"", "", "the value is empty"},
      {std::string(kLongestValueName, 'x'), std::string(kLongestValueName, 'x'), ""},
      {std::string(kLongestValueName + 1, 'x'), "", "the value is longer than 200 bytes"},
  };
  for (const auto& c : cases) {
    std::string refusal;
    // This call fills in the refusal, so it has to come before the check of the reason.
    EXPECT_EQ(c.name, ValueBaseName(c.value, refusal)) << c.value;
    EXPECT_EQ(c.refusal, refusal) << c.value;
  }
}

TEST(OutputNameTest, AChosenFormatGivesEverySourceItsSuffix) {
  // No format means that the source decides. A chosen format changes just the suffix: scan.jpeg
  // still keeps its dot and gives scan.001.TIF.
  const struct {
    std::optional<OutputKind> format;
    std::string source;
    std::string expected;
  } cases[] = {
      {std::nullopt, "/in/p.bmp", "/out/p001.BMP"},
      {std::nullopt, "/in/p.jpg", "/out/p001.JPG"},
      {OutputKind::kPng, "/in/p.bmp", "/out/p001.PNG"},
      {OutputKind::kPng, "/in/p.JPG", "/out/p001.PNG"},
      {OutputKind::kTiff, "/in/scan.jpeg", "/out/scan.001.TIF"},
      {OutputKind::kJpeg, "/in/p.bmp", "/out/p001.JPG"},
      {OutputKind::kBmp, "/in/p.jpg", "/out/p001.BMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, OutputName("/out/", BaseNameOf(c.source),
                                     OutputKindOf(c.source, c.format), 1));
  }
  // With one format for every source, a JPEG and a BMP of the same name write the same files.
  EXPECT_EQ(OutputNameKey("/out/", "p", OutputKindOf("/in/p.jpg", OutputKind::kPng), 5),
            OutputNameKey("/out/", "p", OutputKindOf("/in/p.bmp", OutputKind::kPng), 5));
}

// What stays the same for one image while the region number varies.
struct Writer {
  std::string prefix;
  std::string base_name;
  OutputKind kind;
};

// Every name `writer` gives for regions 1 … region_count.
std::set<std::string> NamesOf(const Writer& writer, int region_count) {
  std::set<std::string> names;
  for (int k = 1; k <= region_count; ++k) {
    names.insert(OutputName(writer.prefix, writer.base_name, writer.kind, k));
  }
  return names;
}

struct KeyCase {
  const char* name;
  Writer a;
  Writer b;
  int region_count;
  bool same_key;
};

TEST(OutputNameKeyTest, SameKeyExactlyForImagesThatMayWriteOnePath) {
  // Up to 999 regions each number has three digits, so p and p1 cannot meet. With 1001 regions, p
  // + 1001 and p1 + 001 both give p1001.JPG, so their keys must be equal, while p and q stay
  // apart.
  const KeyCase cases[] = {
      {"flat duplicate names",
       {"/out/", "page1", OutputKind::kJpeg},
       {"/out/", "page1", OutputKind::kJpeg},
       3,
       true},
      {"bitmap and JPEG",
       {"/out/", "page1", OutputKind::kBmp},
       {"/out/", "page1", OutputKind::kJpeg},
       3,
       false},
      {"mirrored folders",
       {"/out/a/", "page1", OutputKind::kJpeg},
       {"/out/b/", "page1", OutputKind::kJpeg},
       3,
       false},
      {"p and p1 below 1000 regions",
       {"/out/", "p", OutputKind::kJpeg},
       {"/out/", "p1", OutputKind::kJpeg},
       999,
       false},
      {"p + 1001 and p1 + 001",
       {"/out/", "p", OutputKind::kJpeg},
       {"/out/", "p1", OutputKind::kJpeg},
       1001,
       true},
      {"other names with many regions",
       {"/out/", "p", OutputKind::kJpeg},
       {"/out/", "q", OutputKind::kJpeg},
       1001,
       false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key_a = OutputNameKey(c.a.prefix, c.a.base_name, c.a.kind, c.region_count);
    const std::string key_b = OutputNameKey(c.b.prefix, c.b.base_name, c.b.kind, c.region_count);
    EXPECT_EQ(c.same_key, key_a == key_b);

    const std::set<std::string> names_b = NamesOf(c.b, c.region_count);
    std::set<std::string> shared;
    for (const std::string& name : NamesOf(c.a, c.region_count)) {
      if (names_b.count(name) > 0) shared.insert(name);
    }
    // The check goes one way. Different keys promise that no name is shared, whereas equal keys
    // say only that one may be. The message is evaluated on failure alone, when shared has a first
    // element.
    if (key_a != key_b) {
      EXPECT_TRUE(shared.empty()) << *shared.begin();
    }
  }
}

TEST(PathKeyTest, SourceThatAnOutputNameCanEqualSharesItsKey) {
  const Writer page1{"/out/", "page1", OutputKind::kJpeg};
  const Writer root{"/out/", "", OutputKind::kBmp};
  struct PathCase {
    std::string path;
    int region_count;
    std::string expected;
  };
  // A key needs an upper-case suffix with at least three digits before it. page1002.JPG reads as
  // page1 with region 002, but 01.JPG has too few digits and gives an empty key, meaning that no
  // one-page output can have this path.
  const PathCase cases[] = {
      {"/out/page1002.JPG", 5, OutputNameKey(page1.prefix, page1.base_name, page1.kind, 5)},
      {"/out/001.BMP", 5, OutputNameKey(root.prefix, root.base_name, root.kind, 5)},
      {"/out/page11000.JPG", 1000, OutputNameKey(page1.prefix, page1.base_name, page1.kind, 1000)},
      {"/out/page1002.jpg", 5, ""},  // output names are upper case, file names case-sensitive
      {"/out/page1.JPG", 5, ""},
      {"/out/page1002.PNG", 5, OutputNameKey(page1.prefix, page1.base_name, OutputKind::kPng, 5)},
      {"/out/page1.p0001.002.pg.TIF", 5, ""},
      {"01.JPG", 5, ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.expected, PathKey(c.path, c.region_count));
  }
  // The kind is part of the key, so a BMP source is not mistaken for an output of a JPEG.
  EXPECT_NE(PathKey("/out/page1002.BMP", 5),
            OutputNameKey(page1.prefix, page1.base_name, page1.kind, 5));
}

}  // namespace
}  // namespace orvandel
