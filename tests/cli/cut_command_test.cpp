/*
 * Runs the cut command on one image at a time and checks which files appear, what they contain and
 * what is said. Each case builds a fresh folder with an image and a coordinate file, so a file
 * found afterwards comes from that case. Exit 0 covers images cut with a warning, 1 an image that
 * cannot be cut, and 2 a coordinate file or command line that is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "imaging/bitmap.h"
#include "support/jpeg_tools.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace {

using orvandel::testing::FilesIn;

using orvandel::testing::TempTree;
using orvandel::testing::WriteFile;

// An empty set of files states that nothing may be written, not that the files go unchecked.
struct CutCase {
  const char* name;
  std::string regions;
  std::string image;  // "@" stands for the test's folder and "/", here and in `err`
  int exit_code;
  std::string err;
  std::set<std::string> files;
};

// A wrong range is reported here and still cut with exit 0, while the check command answers the
// same file with 1. A bad field in the second line stops everything, so the good first region
// leaves no file either.
TEST(CutCommandTest, ExitCodeMessagesAndFiles) {
  const CutCase cases[] = {
      {"two regions", "0,0,2,2\r\n1,1,3,3\r\n", "@page.bmp", 0, "", {"page001.BMP", "page002.BMP"}},
      {"range messages still cut",
       "0,0,0,0\n",
       "@page.bmp",
       0,
       "切割影像1設定的範圍錯誤!\n",
       {"page001.BMP"}},
      {"failed load",
       "0,0,2,2\n1,2,abc,4\n",
       "@page.bmp",
       2,
       "載入座標設定檔失敗!\nline 2: 'abc' is not a valid integer value\n",
       {}},
      {"cut failure gets the error box's dot",
       "0,0,2,2\n",
       "/x/y.jpg",
       1,
       "Cannot open file /x/y.jpg.\n/x/y.jpg: No such file or directory\n",
       {}},
      {"a text ending in ')' keeps its end",
       "0,0,2,2\n",
       "@page.gif",
       1,
       "Unknown picture file extension (.gif)\n@page.gif\n",
       {}},
      {"a folder as the image", "0,0,2,2\n", "@out", 1, "Cannot open file @out.\n@out: it is a folder\n",
       {}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree folder;
    orvandel::Bitmap white(4, 3);
    folder.File("page.bmp", white.BmpFile());
    folder.File("regions.csv", c.regions);
    std::filesystem::create_directory(folder.Path("out"));
    std::string image = c.image;
    // A path without the leading "@", such as /x/y.jpg, is passed on as it is.
    if (image[0] == '@') image = folder.Path(image.substr(1));

    const SplitResult result =
        RunSplit({"cut", folder.Path("regions.csv"), image, folder.Path("out/")});
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ("", result.out);
    std::string err = c.err;
    // Runs until no "@" is left, so the folder's own path must not contain one.
    for (std::size_t at; (at = err.find('@')) != std::string::npos;) {
      err.replace(at, 1, folder.Path(""));
    }
    EXPECT_EQ(err, result.err);
    // Compares the whole set, so a file too many fails as well as a missing one.
    EXPECT_EQ(c.files, FilesIn(folder.Path("out")));
  }
}

// Right and bottom are exclusive: 1,1,3,3 gives 2 x 2 pixels. The prefix is joined to the name as
// plain text, so p- and page001.BMP make p-page001.BMP.
TEST(CutCommandTest, OutputsHoldTheRegions) {
  TempTree folder;
  orvandel::Bitmap white(4, 3);
  folder.File("page.bmp", white.BmpFile());
  folder.File("regions.csv", "1,1,3,3\n");
  const SplitResult result =
      RunSplit({"cut", folder.Path("regions.csv"), folder.Path("page.bmp"), folder.Path("p-")});
  ASSERT_EQ(0, result.exit_code);
  orvandel::Bitmap expected(2, 2);
  // Compares header and pixels byte for byte; the comparison sits inside EXPECT_TRUE so that a
  // failure doesn't print binary data.
  EXPECT_TRUE(expected.BmpFile() == ReadText(folder.Path("p-page001.BMP")));
}

// A failure names its file and cause on a second line; a damaged image that still decodes is
// cut, with a warning naming it.
TEST(CutCommandTest, CauseAndWarningLines) {
  using orvandel::jpeg_tools::Cjpeg;
  using orvandel::jpeg_tools::DetailedImage;
  using orvandel::jpeg_tools::Ppm;
  const std::string jpeg = Cjpeg("", Ppm(DetailedImage(64, 48)));
  std::string short_bmp(orvandel::Bitmap(8, 6).BmpFile());
  // A row of 8 pixels takes 24 bytes and needs no padding, so dropping 2 * 24 removes exactly two
  // rows and leaves the 4 of 6 that the warning names.
  short_bmp.resize(short_bmp.size() - 2 * 24);
  struct Case {
    const char* name;
    std::string source;  // the bytes of page.jpg or page.bmp
    const char* image;
    const char* prefix;  // below the test's folder
    int exit_code;
    std::string err;  // "@" stands for the test's folder and "/"
    // The default lets the cases leave this field out; just the one about a region too large sets
    // its own.
    const char* regions = "0,0,8,8\n";
  };
  // The bytes 0x6e 0x6f in the first message are the "no" of "not a jpeg". In the large region the
  // rows run from -5 to 39995, which makes 40000.
  const Case cases[] = {
      {"not a JPEG file", "not a jpeg", "page.jpg", "out/", 1,
       "JPEG error #53.\n@page.jpg: Not a JPEG file: starts with 0x6e 0x6f\n"},
      {"output folder missing", jpeg, "page.jpg", "gone/", 1,
       "Cannot create file @gone/page001.JPG.\n@page.jpg: the output folder @gone/ does not "
       "exist\n"},
      {"output folder a file", jpeg, "page.jpg", "page.jpg/", 1,
       "Cannot create file @page.jpg/page001.JPG.\n@page.jpg: the output folder @page.jpg/ is "
       "not a folder\n"},
      {"region too large", jpeg, "page.jpg", "out/", 1,
       "Out of system resources.\n@page.jpg: region 2 (0,-5,40000,39995) is 40000 x 40000 "
       "pixels; a picture of 40000 pixels a row may have at most 8947 rows (1 GiB of 24-bit "
       "pixels)\n",
       "0,0,8,8\n0,-5,40000,39995\n"},
      {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2), "page.jpg", "out/", 0,
       "warning: @page.jpg: Premature end of JPEG file"},
      {"BMP pixel data cut short", short_bmp, "page.bmp", "out/", 0,
       "warning: @page.bmp: the pixel data ends after 4 of 6 rows\n"},
      {"empty BMP", "", "page.bmp", "out/", 0, "warning: @page.bmp: the file is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree folder;
    // The same bytes rules apply to both kinds, but the name decides the format, so the source is
    // stored under the name its case asks for.
    folder.File(c.image, c.source);
    folder.File("regions.csv", c.regions);
    folder.Folder("out");
    const SplitResult result =
        RunSplit({"cut", folder.Path("regions.csv"), folder.Path(c.image), folder.Path(c.prefix)});
    EXPECT_EQ(c.exit_code, result.exit_code);
    std::string err = c.err;
    for (std::size_t at; (at = err.find('@')) != std::string::npos;) {
      err.replace(at, 1, folder.Path(""));
    }
    // libjpeg may count further warnings after the first.
    EXPECT_EQ(err, result.err.substr(0, err.size()));
  }
}

// The image isn't looked for: with one path short, the command line is refused with 2, not with
// the 1 of an image that failed.
TEST(CutCommandTest, MissingArgumentsAreBadUsage) {
  const SplitResult usage = RunSplit({"cut", "a.csv", "b.jpg"});
  EXPECT_EQ(2, usage.exit_code);
  EXPECT_FALSE(usage.err.empty());
}

}  // namespace
