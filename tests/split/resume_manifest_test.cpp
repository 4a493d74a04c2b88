/*
 * Pins the text format and the file handling of the record a resumed run relies on to tell which
 * images are up to date. A record ties a key, made of the image's source and output prefix
 * relative to the two top folders, to the source's stamp, two 64-bit values and optionally a list
 * of pages. The tests go from a single line, through manifests that several runs and shares leave
 * in one output folder, to the digest that notices outputs changed on disk. Temporary trees hold
 * real files, because the manifest and the digest both read the disk.
 */
#include "split/resume_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "regions/coordinate_file.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

TEST(ResumeManifestTest, LinesRoundTripAndBrokenLinesAreNoRecords) {
  // Spaces and line ends divide fields and records, so they must be escaped, and so must the
  // percent sign that starts an escape. The byte 0xff passes through as it is, which keeps file
  // names that are not ASCII.
  EXPECT_EQ("./a%20b/%25%0A%09%7F\xff.jpg", ManifestField("./a b/%\n\t\x7f\xff.jpg"));
  // The values sit at the edges of the format: a negative time, a hash with its top bit set, and a
  // small number that must be padded to 16 hex digits.
  const ImageRecord record{{123, -5}, 0xfedcba9876543210ull, 1};
  const std::string line = FormatRecord("./s%20t.jpg ./", record);
  EXPECT_EQ("./s%20t.jpg ./ 123 -5 fedcba9876543210 0000000000000001\n", line);
  std::string key;
  ImageRecord parsed;
  // ParseRecord takes the line without its newline, hence the shortened view.
  ASSERT_TRUE(ParseRecord(std::string_view(line).substr(0, line.size() - 1), key, parsed));
  EXPECT_EQ("./s%20t.jpg ./", key);
  EXPECT_EQ(record, parsed);
  // In turn: nothing at all, a missing last field, a hash of 14 digits, a size that is no number,
  // an empty second half of the key, a trailing word that is no page list, and a digit that is not
  // hex.
  for (const char* broken : {"", "./a ./ 1 2 fedcba9876543210", "./a ./ 1 2 fedcba98765432 0000000000000001",
                             "./a ./ x 2 fedcba9876543210 0000000000000001",
                             "./a  1 2 fedcba9876543210 0000000000000001",
                             "./a ./ 1 2 fedcba9876543210 0000000000000001 extra",
                             "./a ./ 1 2 fedcba9876543210 00000000000000g1"}) {
    EXPECT_FALSE(ParseRecord(broken, key, parsed)) << broken;
  }
  // What the pages of a file wrote, in runs of alike pages.
  ImageRecord pages = record;
  // Equal neighbours fold into one item with a count: two TIFF pages with -1 give T*2, one JPEG
  // page with 0 gives J0, and three with 12 give J12*3. A value of -1 is written as no number.
  pages.pages = {{OutputKind::kTiff, -1}, {OutputKind::kTiff, -1}, {OutputKind::kJpeg, 0},
                 {OutputKind::kJpeg, 12}, {OutputKind::kJpeg, 12}, {OutputKind::kJpeg, 12}};
  const std::string paged = FormatRecord("./m.tif ./", pages);
  EXPECT_EQ("./m.tif ./ 123 -5 fedcba9876543210 0000000000000001 T*2,J0,J12*3\n", paged);
  ASSERT_TRUE(ParseRecord(std::string_view(paged).substr(0, paged.size() - 1), key, parsed));
  EXPECT_EQ(pages, parsed);
  // Pages whose outputs were named by a barcode's value keep the name.
  ImageRecord named = record;
  named.pages = {{OutputKind::kJpeg, -1, false, "A12_3"}, {OutputKind::kJpeg, -1, false, "A12_3"},
                 {OutputKind::kJpeg, -1, false, ""}, {OutputKind::kTiff, -1, false, "b-1.x"}};
  const std::string line_named = FormatRecord("./m.tif ./", named);
  EXPECT_EQ("./m.tif ./ 123 -5 fedcba9876543210 0000000000000001 J=A12_3*2,J,T=b-1.x\n",
            line_named);
  ASSERT_TRUE(
      ParseRecord(std::string_view(line_named).substr(0, line_named.size() - 1), key, parsed));
  EXPECT_EQ(named, parsed);
  // A count of 1 is refused because a single page is written without one, and 2000000 is refused
  // although it fits an int, so counts have a limit. A name may not be empty, start with a dot, or
  // hold a slash or an equals sign.
  for (const char* broken : {"T*1", "T*", "X", "J-1", "T,,J", "T,", "T*99999999999", "T*2000000",
                             "J=", "J=a/b", "J=.a", "J=a=b"}) {
    // The text before the page list is a valid record by itself, so a refusal can come from the
    // list alone.
    EXPECT_FALSE(ParseRecord(std::string("./a ./ 1 2 fedcba9876543210 0000000000000001 ") + broken,
                             key, parsed))
        << broken;
  }
  // Shares are counted from 0 in code but from 1 in file names: share 1 of 3 becomes 2-of-3.
  EXPECT_EQ(".orvandel-resume", ManifestName(0, 1));
  EXPECT_EQ(".orvandel-resume-2-of-3", ManifestName(1, 3));
}

TEST(ResumeManifestTest, RecordsLastAcrossRunsAndSharesAndStayBounded) {
  TempTree tree;
  const std::string out = tree.Folder("out");
  const ImageOutputs a(tree.Path("in/a.jpg"), out + "/", {OutputKind::kJpeg}, 1);
  const ImageOutputs b(tree.Path("in/b/b.jpg"), out + "/b/", {OutputKind::kJpeg}, 1);
  {
    ResumeManifest manifest(out, tree.Path("in"), 0, 1);
    EXPECT_TRUE(manifest.RecordsOf(a).empty());
    // Three notes for one image leave two superseded lines in the file; the record with outputs 3
    // is the one that must count later.
    for (std::uint64_t outputs = 1; outputs <= 3; ++outputs) manifest.Note(a, {{1, 2}, 3, outputs});
  }
  // A temporary output of an image named like a manifest is no manifest.
  tree.File("out/.orvandel-resume-1-of-2001.JPG.orvandel-host-1-0123456789abcdef",
            "orvandel-resume 1\n" + FormatRecord("./a.jpg ./", {{1, 2}, 3, 4}));
  // Share 2 of 2 of a later run cut b; a torn line (a crash) ends the file.
  WriteWholeFile(out + "/" + ManifestName(1, 2),
                 "orvandel-resume 1\n" + FormatRecord("./b/b.jpg ./b/", {{4, 5}, 6, 7}) +
                     "./a.jpg ./ 1 2 0000");
  // Measured while the superseded lines are still there, for the comparison after the next
  // manifest has opened the file.
  const std::string own = out + "/.orvandel-resume";
  const auto size_before = std::filesystem::file_size(own);
  {
    ResumeManifest manifest(out, tree.Path("in"), 0, 1);
    // Comparing the whole list also proves that neither the temporary output's record, with
    // outputs 4, nor the torn line added an entry for this image.
    EXPECT_EQ((std::vector<ImageRecord>{{{1, 2}, 3, 3}}), manifest.RecordsOf(a));
    EXPECT_EQ((std::vector<ImageRecord>{{{4, 5}, 6, 7}}), manifest.RecordsOf(b));
  }
  // The run's own file keeps only the latest line of each image.
  EXPECT_EQ("orvandel-resume 1\n" + FormatRecord("./a.jpg ./", {{1, 2}, 3, 3}),
            ReadWholeFile(own));
  EXPECT_LT(std::filesystem::file_size(own), size_before);
  // The other share reads this run's file as it is.
  ResumeManifest share(out, tree.Path("in"), 1, 2);
  EXPECT_EQ((std::vector<ImageRecord>{{{1, 2}, 3, 3}}), share.RecordsOf(a));
}

TEST(ResumeManifestTest, TheOutputsDigestFollowsEveryOutput) {
  TempTree tree;
  const ImageOutputs image(tree.Path("in/p.jpg"), tree.Folder("out") + "/", {OutputKind::kJpeg}, 2);
  EXPECT_EQ(std::nullopt, OutputsDigest(image));
  tree.File("out/p001.JPG", "one");
  EXPECT_EQ(std::nullopt, OutputsDigest(image));
  tree.Folder("out/p002.JPG");
  EXPECT_EQ(std::nullopt, OutputsDigest(image));
  // The folder has to go first, since a file cannot be created under a name that a folder holds.
  std::filesystem::remove(tree.Path("out/p002.JPG"));
  tree.File("out/p002.JPG", "two");
  const std::optional<std::uint64_t> digest = OutputsDigest(image);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest, OutputsDigest(image));
  // Replaced by a file of the same size and time: another inode.
  const auto time = std::filesystem::last_write_time(tree.Path("out/p002.JPG"));
  // Made beside the old file, which still exists, so the two cannot have the same inode; writing
  // over p002.JPG in place could have kept it.
  tree.File("out/new", "TWO");
  std::filesystem::last_write_time(tree.Path("out/new"), time);
  std::filesystem::rename(tree.Path("out/new"), tree.Path("out/p002.JPG"));
  EXPECT_NE(digest, OutputsDigest(image));
}

}  // namespace
}  // namespace orvandel
