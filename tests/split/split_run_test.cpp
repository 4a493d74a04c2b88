#include "split/split_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "regions/coordinate_file.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

RegionTable Regions(std::string_view text) {
  RegionTable table;
  LoadCoordinateText(table, text, [](const std::string&) {});
  return table;
}

// Keeps what a run reports, in the order it reports it.
class Events : public SplitObserver {
 public:
  void FolderShown(const std::string& folder) override { log.push_back("shown " + folder); }
  void FolderImages(const std::string& folder, int count) override {
    log.push_back("images " + folder + " " + std::to_string(count));
  }
  void ImageDone(const std::string& source) override { log.push_back("done " + source); }
  std::vector<std::string> log;
};

SplitRunOptions Options(const TempTree& tree, const std::string& output, bool subfolders,
                        bool mirror, int jobs) {
  return {{tree.Path("in"), tree.Path(output), subfolders, mirror}, jobs};
}

void MakeTree(const TempTree& tree) {
  int seed = 0;
  for (const char* name : {"in/p1.jpg", "in/p2.bmp", "in/b/q.jpg", "in/b/c/r.JPG", "in/b/c/s.bmp",
                           "in/d/p1.jpg", "in/d/e/p1.jpg", "in/f/t.jpg"}) {
    tree.Image(name, ++seed);
  }
  tree.Folder("in/a");
}

TEST(SplitRunTest, AllCoresGiveTheFilesOfOneWorker) {
  const RegionTable regions = Regions("0,0,10,10\n5,5,35,25\n-4,-4,8,8\n30,20,50,40\n");
  for (const bool mirror : {false, true}) {
    TempTree one, many;
    for (TempTree* tree : {&one, &many}) {
      MakeTree(*tree);
      tree->Folder("out");
    }
    Events one_events, many_events;
    const SplitSummary one_summary =
        RunSplit(regions, Options(one, "out", true, mirror, 1), one_events);
    const SplitSummary many_summary =
        RunSplit(regions, Options(many, "out", true, mirror, 4), many_events);
    EXPECT_EQ(8, one_summary.images);
    EXPECT_EQ(32, one_summary.files);
    EXPECT_EQ(one_summary.files, many_summary.files);
    EXPECT_EQ(one.Contents("out"), many.Contents("out"));
    // The reports name the same steps; only the tree's root differs.
    ASSERT_EQ(one_events.log.size(), many_events.log.size());
    for (std::size_t i = 0; i < one_events.log.size(); ++i) {
      std::string a = one_events.log[i], b = many_events.log[i];
      a.replace(a.find(one.Root()), one.Root().size(), "");
      b.replace(b.find(many.Root()), many.Root().size(), "");
      EXPECT_EQ(a, b);
    }
    EXPECT_EQ("shown " + one.Path("in"), one_events.log.back());
  }
}

TEST(SplitRunTest, FlatOutputKeepsTheLaterImageOfTheSameName) {
  const RegionTable regions = Regions("0,0,20,20\n");
  TempTree tree, only_last;
  for (int i = 0; i < 6; ++i) {
    // Six folders each holding p.jpg with other pixels: the last in walk order must win.
    tree.Image("in/f" + std::to_string(i) + "/p.jpg", i);
  }
  tree.Folder("out");
  Events events;
  RunSplit(regions, Options(tree, "out", true, false, 4), events);

  only_last.Image("in/p.jpg", 5);
  only_last.Folder("out");
  RunSplit(regions, Options(only_last, "out", false, false, 1), events);
  EXPECT_EQ(only_last.Contents("out"), tree.Contents("out"));
}

TEST(SplitRunTest, AnImageReadingAnEarlierImagesOutputWaitsForIt) {
  // Output folder = top folder, flat: in/b/p.jpg writes in/p001.JPG over the source that the
  // walk cut before it, so that source must be read before it is replaced.
  const RegionTable regions = Regions("0,0,16,16\n");
  TempTree one, many;
  for (TempTree* tree : {&one, &many}) {
    tree->Image("in/p001.JPG", 1, 300, 300);
    tree->Image("in/b/p.jpg", 2);
  }
  Events events;
  RunSplit(regions, Options(one, "in", true, false, 1), events);
  RunSplit(regions, Options(many, "in", true, false, 4), events);
  EXPECT_EQ(one.Contents("in"), many.Contents("in"));
}

TEST(SplitRunTest, TheFirstFailureInWalkOrderIsReported) {
  const RegionTable regions = Regions("0,0,8,8\n");
  for (const int jobs : {1, 2, 4}) {
    TempTree tree;
    for (int i = 0; i < 12; ++i) tree.Image("in/a" + std::to_string(10 + i) + ".jpg", i);
    tree.File("in/a15.jpg", "not a jpeg");
    tree.File("in/b/x.jpg", "not a jpeg either");
    tree.Folder("out");
    Events events;
    try {
      RunSplit(regions, Options(tree, "out", true, false, jobs), events);
      FAIL() << "no failure";
    } catch (const EJPEG& error) {
      EXPECT_EQ(0u, std::string(error.what()).find("JPEG error #"));
    }
    // Every image before the broken one was cut and reported; nothing after it was reported.
    std::vector<std::string> done;
    for (const std::string& entry : events.log) {
      if (entry.rfind("done ", 0) == 0) done.push_back(entry);
    }
    ASSERT_EQ(5u, done.size()) << jobs;
    EXPECT_EQ("done " + tree.Path("in/a14.jpg"), done.back());
    for (int i = 10; i < 15; ++i) {
      EXPECT_TRUE(tree.Contents("out").count("a" + std::to_string(i) + "001.JPG")) << i;
    }
  }
}

TEST(SplitRunTest, AWalkFailureComesAfterEveryImageBeforeIt) {
  const RegionTable regions = Regions("0,0,8,8\n");
  TempTree tree;
  for (int i = 0; i < 6; ++i) tree.Image("in/a/p" + std::to_string(i) + ".jpg", i);
  tree.Image("in/b/q.jpg");
  tree.File("out/b", "blocks the mirror folder");
  Events events;
  try {
    RunSplit(regions, Options(tree, "out", true, true, 4), events);
    FAIL() << "no failure";
  } catch (const Exception& error) {
    EXPECT_EQ("Cannot create " + tree.Path("out/b/") + "!", std::string(error.what()));
  }
  EXPECT_EQ(8u, tree.Contents("out").size());  // the blocking file, a/ and its six outputs
  EXPECT_EQ("shown " + tree.Path("in/b"), events.log.back());
}

}  // namespace
}  // namespace orvandel
