#include "split/done_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/exceptions.h"
#include "regions/coordinate_file.h"
#include "split/split_run.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::TempTree;

std::string Listing(const TempTree& tree, const char* folder) {
  std::string listing;
  for (const auto& [name, bytes] : tree.Contents(folder)) {
    if (!name.starts_with(".orvandel-resume")) listing += name + "=" + bytes + " ";
  }
  return listing;
}

TEST(DoneFolderTest, MovesBelowTheSamePathAndNeverReplaces) {
  TempTree tree;
  tree.File("in/a/scan.jpg", "new scan");
  tree.File("done/a/scan.jpg", "an earlier scan of that name");
  tree.File("done/a/scan-1.jpg", "another");
  EXPECT_EQ(tree.Path("done/a/scan-2.jpg"),
            MoveToDone(tree.Path("in/a/scan.jpg"), tree.Path("in"), tree.Path("done")));
  EXPECT_EQ("a/= a/scan-1.jpg=another a/scan-2.jpg=new scan a/scan.jpg=an earlier scan of that name ",
            Listing(tree, "done"));
  EXPECT_FALSE(std::filesystem::exists(tree.Path("in/a/scan.jpg")));

  // Folders on the way are made.
  tree.File("in/b/c/p.tif", "page");
  EXPECT_EQ(tree.Path("done/b/c/p.tif"),
            MoveToDone(tree.Path("in/b/c/p.tif"), tree.Path("in"), tree.Path("done")));
}

// A move killed between its link and its unlink left the source in both places: the next
// move only removes it from the drop folder, and makes no second copy.
TEST(DoneFolderTest, AMoveKilledHalfWayEndsWithoutACopy) {
  TempTree tree;
  tree.File("in/scan.jpg", "scan");
  tree.Folder("done");
  ASSERT_EQ(0, ::link(tree.Path("in/scan.jpg").c_str(), tree.Path("done/scan.jpg").c_str()));
  EXPECT_EQ(tree.Path("done/scan.jpg"),
            MoveToDone(tree.Path("in/scan.jpg"), tree.Path("in"), tree.Path("done")));
  EXPECT_EQ("scan.jpg=scan ", Listing(tree, "done"));
  EXPECT_EQ("", Listing(tree, "in"));
}

TEST(DoneFolderTest, ASourceIsNeverMovedOntoItself) {
  TempTree tree;
  tree.File("in/scan.jpg", "scan");
  EXPECT_EQ("Cannot create file " + tree.Path("in/scan.jpg"),
            testing::ErrorMessage([&] {
              MoveToDone(tree.Path("in/scan.jpg"), tree.Path("in"), tree.Path("in"));
            }));
  EXPECT_EQ("scan.jpg=scan ", Listing(tree, "in"));
}

// A run moves each image whose outputs are all in place; one that failed stays. A run killed
// after its outputs but before the move finds the image up to date and only moves it.
TEST(DoneFolderTest, ARunMovesWhatItCutAndCutsNothingTwice) {
  TempTree tree;
  tree.Image("in/a.jpg", 1);
  tree.Image("in/b.jpg", 2);
  tree.File("in/bad.jpg", "not a JPEG");
  tree.Folder("out");
  tree.Folder("done");
  RegionTable regions;
  LoadCoordinateText(regions, "0,0,8,8\n", [](const std::string&) {});
  SplitRunOptions options;
  options.walk.top = tree.Path("in");
  options.walk.output = tree.Path("out");
  options.keep_going = true;
  options.resume = true;
  // As if killed before the move: a's outputs are in place and noted, and it is still here.
  SplitObserver quiet;
  std::filesystem::rename(tree.Path("in/b.jpg"), tree.Path("b.jpg"));
  RunSplit(RunLayout::Plain(regions), options, quiet);
  std::filesystem::rename(tree.Path("b.jpg"), tree.Path("in/b.jpg"));
  struct stat before;
  ASSERT_EQ(0, ::stat(tree.Path("out/a001.JPG").c_str(), &before));

  options.resume = false;
  options.done_folder = tree.Path("done");
  const SplitSummary summary = RunSplit(RunLayout::Plain(regions), options, quiet);
  EXPECT_EQ(1, summary.skipped);
  EXPECT_EQ(1, summary.images);
  EXPECT_EQ(1, summary.failed);
  struct stat after;
  ASSERT_EQ(0, ::stat(tree.Path("out/a001.JPG").c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino) << "a was cut again";
  std::string in;
  for (const auto& [name, bytes] : tree.Contents("in")) in += name + " ";
  EXPECT_EQ("bad.jpg ", in);
  std::string done;
  for (const auto& [name, bytes] : tree.Contents("done")) done += name + " ";
  EXPECT_EQ("a.jpg b.jpg ", done);
}

}  // namespace
}  // namespace orvandel
