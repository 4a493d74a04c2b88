/*
 * Checks JPEG output at two levels: EncodeJpeg, which turns a Bitmap into bytes, and TBmpToJpeg,
 * which writes such bytes to JpegFile. The first test pins the encoder to the output of cjpeg, and
 * the file tests then take EncodeJpeg itself as their expected value. A TBmpToJpeg gets its fields
 * first and its copy call last: Image feeds CopyImageToJpeg, BmpFile feeds CopyBmpToJpeg. Failure
 * tests look at the target as well as the message, because what remains in it depends on the step
 * that failed.
 */
#include "imaging/bmp_to_jpeg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "base/exceptions.h"
#include "support/jpeg_tools.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::TempTree;
using testing::WriteFile;

using jpeg_tools::BitmapOf;
using testing::ErrorMessage;

using jpeg_tools::Cjpeg;
using jpeg_tools::DetailedImage;
using jpeg_tools::ParsePnm;
using jpeg_tools::RgbImage;

TEST(EncodeJpegTest, BytesEqualCjpegAtQuality90) {
  // 16 × 16 fills whole 8 × 8 blocks, while 17 × 9 runs one pixel over in both directions, so the
  // filling of partial blocks at the edges must agree too.
  const std::pair<int, int> sizes[] = {{1, 1}, {16, 16}, {17, 9}, {67, 45}, {3, 130}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const RgbImage image = DetailedImage(width, height);
    const std::string expected = Cjpeg("-quality 90", jpeg_tools::Ppm(image));
    const std::string actual = EncodeJpeg(BitmapOf(image));
    // A differing length is reported in numbers; the contents are compared as a plain truth value,
    // which keeps binary data out of the log.
    EXPECT_EQ(expected.size(), actual.size());
    EXPECT_TRUE(expected == actual);
  }
}

TEST(EncodeJpegTest, PureRedDecodesRed) {
  RgbImage red{9, 7, {}};
  for (int i = 0; i < red.width * red.height; ++i) red.rgb.insert(red.rgb.end(), {255, 0, 0});
  const RgbImage decoded = ParsePnm(jpeg_tools::Djpeg("", EncodeJpeg(BitmapOf(red))));
  ASSERT_EQ(red.rgb.size(), decoded.rgb.size());
  for (std::size_t i = 0; i < decoded.rgb.size(); i += 3) {
    // JPEG is lossy, so a margin of 5 is allowed. Swapped red and blue channels would decode as
    // blue and fail here by far.
    EXPECT_GE(decoded.rgb[i], 250);
    EXPECT_LE(decoded.rgb[i + 1], 5);
    EXPECT_LE(decoded.rgb[i + 2], 5);
  }
}

TEST(EncodeJpegTest, EmptyBitmapGivesNoBytes) {
  EXPECT_EQ("", EncodeJpeg(Bitmap()));
  // A bitmap with one dimension of 0 has no pixels and is treated like a default one: no bytes and
  // no exception.
  EXPECT_EQ("", EncodeJpeg(Bitmap(0, 5)));
  EXPECT_EQ("", EncodeJpeg(Bitmap(5, 0)));
}

TEST(CopyImageToJpegTest, ReplacesTheFileWithTheEncodedBitmap) {
  TempTree folder;
  Bitmap picture = BitmapOf(DetailedImage(20, 10));
  Bitmap empty;
  struct Case {
    const char* name;
    Bitmap* image;
    std::string expected;
  };
  const Case cases[] = {
      {"bitmap", &picture, EncodeJpeg(picture)},
      {"empty_bitmap", &empty, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Path("out.JPG");
    // Far longer than the new contents, so a write that failed to shorten the file would leave a
    // tail of x behind.
    WriteFile(path, std::string(100000, 'x'));
    TBmpToJpeg writer;
    // A plain pointer to a bitmap that the test owns and that must outlive the copy call.
    writer.Image = c.image;
    writer.JpegFile = path;
    writer.CopyImageToJpeg();
    EXPECT_TRUE(c.expected == ReadText(path));
  }
}

TEST(CopyImageToJpegTest, Failures) {
  TempTree folder;
  std::filesystem::create_directory(folder.Path("folder"));
  Bitmap small(4, 4);
  // libjpeg refuses dimensions above 65500.
  Bitmap too_wide(65501, 1);
  folder.File("wide.JPG", "old content");
  struct Case {
    const char* name;
    std::string path;
    Bitmap* image;
    std::string message;
  };
  // The first two targets cannot be opened as files. /dev/full opens but reports a full disk on
  // writing, which gives a different message. The last one fails in the encoder, and its text
  // carries the libjpeg error number.
  const Case cases[] = {
      {"missing_folder", folder.Path("missing/out.JPG"), &small,
       "Cannot create file " + (folder.Path("missing/out.JPG"))},
      {"folder", folder.Path("folder"), &small, "Cannot create file " + (folder.Path("folder"))},
      {"disk_full", "/dev/full", &small, "Stream write error"},
      {"encoder_error", folder.Path("wide.JPG"), &too_wide,
       "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBmpToJpeg writer;
    writer.Image = c.image;
    writer.JpegFile = c.path;
    EXPECT_EQ(c.message, ErrorMessage([&] { writer.CopyImageToJpeg(); }));
  }
  // An existing file is replaced only by a complete new one: a failed encoding leaves it whole.
  EXPECT_EQ("old content", ReadText(folder.Path("wide.JPG")));
}

TEST(CopyBmpToJpegTest, ConvertsABitmapAndEmptiesForOtherPictures) {
  TempTree folder;
  Bitmap picture = BitmapOf(DetailedImage(23, 11));
  folder.File("page.bmp", picture.BmpFile());
  // A valid JPEG loads without error but is not a bitmap, so the target ends up empty and nothing
  // is thrown.
  folder.File("page.jpg", EncodeJpeg(picture));
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
  };
  const Case cases[] = {
      {"bitmap", folder.Path("page.bmp"), EncodeJpeg(picture)},
      {"jpeg", folder.Path("page.jpg"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = folder.Path("out.JPG");
    WriteFile(target, std::string(100000, 'x'));
    TBmpToJpeg writer;
    writer.BmpFile = c.source;
    writer.JpegFile = target;
    writer.CopyBmpToJpeg();
    EXPECT_TRUE(c.expected == ReadText(target));
  }
}

TEST(CopyBmpToJpegTest, SameFileFailsAndKeepsTheSource) {
  TempTree folder;
  Bitmap picture = BitmapOf(DetailedImage(5, 5));
  const std::string source = folder.Path("page.bmp");
  const std::string bytes(picture.BmpFile());
  WriteFile(source, bytes);
  std::filesystem::create_symlink(source, folder.Path("link.bmp"));
  std::filesystem::create_hard_link(source, folder.Path("hard.bmp"));
  // Four names for one file. Comparing path texts would miss the last three, and even resolving
  // symbolic links would miss the hard link.
  for (const std::string& target :
       {source, folder.Path("./page.bmp"), folder.Path("link.bmp"), folder.Path("hard.bmp")}) {
    SCOPED_TRACE(target);
    TBmpToJpeg writer;
    writer.BmpFile = source;
    writer.JpegFile = target;
    EXPECT_EQ("Cannot create file " + target, ErrorMessage([&] { writer.CopyBmpToJpeg(); }));
    EXPECT_TRUE(bytes == ReadText(source));
    // The refusal must not remove the target name either.
    EXPECT_TRUE(std::filesystem::exists(target));
  }
}

TEST(CopyBmpToJpegTest, LoadFailuresLeaveAnEmptyFile) {
  TempTree folder;
  // The message names the extension, so the file is refused by its name even though it exists.
  folder.File("page.gif", "GIF89a");
  struct Case {
    const char* name;
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      {"unknown_extension", folder.Path("page.gif"), "Unknown picture file extension (.gif)"},
      {"missing_source", folder.Path("missing.bmp"),
       "Cannot open file " + (folder.Path("missing.bmp"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = folder.Path("out.JPG");
    WriteFile(target, "old content");
    TBmpToJpeg writer;
    writer.BmpFile = c.source;
    writer.JpegFile = target;
    EXPECT_EQ(c.message, ErrorMessage([&] { writer.CopyBmpToJpeg(); }));
    // Unlike a failed encoding in CopyImageToJpeg, a failed load costs the old target its
    // contents.
    EXPECT_EQ("", ReadText(target));
  }
}

TEST(RegisterTest, FailsOutsideADesignEnvironment) {
  // Called with no set-up at all, Register has to throw and not return quietly.
  EXPECT_EQ("Invalid component registration", ErrorMessage([] { Register(); }));
}

}  // namespace
}  // namespace orvandel
