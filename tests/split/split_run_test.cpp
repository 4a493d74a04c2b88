#include "split/split_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "support/region_tables.h"
#include "support/form_pages.h"
#include "support/jpeg_variants.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TableOf;
using testing::TempTree;

// Keeps what a run reports, in the order it reports it.
class Events : public SplitObserver {
 public:
  void FolderShown(const std::string& folder) override { log.push_back("shown " + folder); }
  void FolderImages(const std::string& folder, int count) override {
    log.push_back("images " + folder + " " + std::to_string(count));
  }
  void ImageDone(const std::string& source) override { log.push_back("done " + source); }
  void OutputsReplaced(const std::string& earlier, const std::string& later, int count) override {
    log.push_back("replaced " + earlier + " " + later + " " + std::to_string(count));
  }
  std::vector<std::string> log;
};

std::string WithoutRoot(std::string text, const TempTree& tree) {
  for (std::size_t at; (at = text.find(tree.Root())) != std::string::npos;) {
    text.erase(at, tree.Root().size());
  }
  return text;
}

// The files below `relative` (folders left out), each as its size and a hash of its bytes, so
// that a difference prints briefly.
std::map<std::string, std::string> FilesOf(const TempTree& tree, std::string_view relative) {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : tree.Contents(relative)) {
    if (name.back() == '/' || name.starts_with(".orvandel-resume")) continue;
    files[name] =
        std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
  }
  return files;
}

// Runs to the end; the failure's text, or "" when none.
std::string FailureOf(const RegionTable& regions, const SplitRunOptions& options) {
  Events events;
  try {
    RunSplit(RunLayout::Plain(regions), options, events);
  } catch (const Exception& error) {
    return error.what();
  }
  return "";
}

SplitRunOptions Options(const TempTree& tree, const std::string& output, bool subfolders,
                        bool mirror, int jobs) {
  SplitRunOptions options;
  options.walk.top = tree.Path("in");
  options.walk.output = tree.Path(output);
  options.walk.subfolders = subfolders;
  options.walk.mirror = mirror;
  options.jobs = jobs;
  return options;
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
  const RegionTable regions = TableOf("0,0,10,10\n5,5,35,25\n-4,-4,8,8\n30,20,50,40\n");
  for (const bool mirror : {false, true}) {
    TempTree one, many;
    for (TempTree* tree : {&one, &many}) {
      MakeTree(*tree);
      tree->Folder("out");
    }
    Events one_events, many_events;
    const SplitSummary one_summary =
        RunSplit(RunLayout::Plain(regions), Options(one, "out", true, mirror, 1), one_events);
    const SplitSummary many_summary =
        RunSplit(RunLayout::Plain(regions), Options(many, "out", true, mirror, 4), many_events);
    EXPECT_EQ(8, one_summary.images);
    EXPECT_EQ(32, one_summary.files);
    EXPECT_EQ(one_summary.files, many_summary.files);
    EXPECT_EQ(one.Contents("out"), many.Contents("out"));
    // The reports name the same steps; only the tree's root differs.
    ASSERT_EQ(one_events.log.size(), many_events.log.size());
    for (std::size_t i = 0; i < one_events.log.size(); ++i) {
      EXPECT_EQ(WithoutRoot(one_events.log[i], one), WithoutRoot(many_events.log[i], many));
    }
    EXPECT_EQ("shown " + one.Path("in"), one_events.log.back());
  }
}

TEST(SplitRunTest, FlatOutputKeepsTheLaterImageOfTheSameName) {
  const RegionTable regions = TableOf("0,0,20,20\n");
  TempTree tree, only_last;
  for (int i = 0; i < 6; ++i) {
    // Six folders each holding p.jpg with other pixels: the last in walk order must win.
    tree.Image("in/f" + std::to_string(i) + "/p.jpg", i);
  }
  tree.Folder("out");
  Events events;
  RunSplit(RunLayout::Plain(regions), Options(tree, "out", true, false, 4), events);

  only_last.Image("in/p.jpg", 5);
  only_last.Folder("out");
  RunSplit(RunLayout::Plain(regions), Options(only_last, "out", false, false, 1), events);
  EXPECT_EQ(only_last.Contents("out"), tree.Contents("out"));
}

// New files alone give what a run over the whole tree gives, and read nothing of the manifest;
// a file whose names are taken already is left to a run over the whole tree.
TEST(SplitRunTest, NewFilesAloneAreCutAsTheWholeTreeCutsThem) {
  const RegionTable regions = TableOf("0,0,20,20\n5,5,30,30\n");
  TempTree tree, whole;
  for (TempTree* t : {&tree, &whole}) {
    t->Image("in/b/p.jpg", 1);
    t->Image("in/a/p.jpg", 2);
    t->Image("in/q.bmp", 3);
    t->Folder("out");
  }
  Events events;
  SplitRunOptions options = Options(tree, "out", true, false, 2);
  options.resume = true;
  const std::optional<SplitSummary> summary = RunSplitOnNewFiles(
      RunLayout::Plain(regions), options,
      {tree.Path("in/b/p.jpg"), tree.Path("in/q.bmp"), tree.Path("in/a/p.jpg")}, events);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(3, summary->images);
  RunSplit(RunLayout::Plain(regions), Options(whole, "out", true, false, 1), events);
  EXPECT_EQ(FilesOf(whole, "out"), FilesOf(tree, "out"));

  // The run noted what it cut: a resumed run over the whole tree finds q.bmp up to date (the
  // two sharing names are always cut again).
  EXPECT_EQ(1, RunSplit(RunLayout::Plain(regions), options, events).skipped);

  tree.Image("in/c/p.jpg", 4);
  const std::map<std::string, std::string> before = FilesOf(tree, "out");
  EXPECT_FALSE(
      RunSplitOnNewFiles(RunLayout::Plain(regions), options, {tree.Path("in/c/p.jpg")}, events));
  EXPECT_EQ(before, FilesOf(tree, "out"));
}

// Outputs that could land among the sources are refused before anything is written: the
// output folder is the top folder (flat in/b/p.jpg would write in/p001.JPG over a source), or
// holds it while subfolders are mirrored (out/in/b/p.jpg mirrors to in/b/p001.JPG).
TEST(SplitRunTest, OutputsThatCouldLandAmongTheSourcesAreRefused) {
  const RegionTable regions = TableOf("0,0,16,16\n");
  struct Case {
    const char* name;
    const char* top;
    const char* output;
    bool mirror;
    const char* cause;
  };
  const Case cases[] = {
      {"the top folder itself", "in", "in", false,
       "it is the input folder {top}: the outputs would replace source images or be cut as new "
       "ones"},
      {"the top folder by another name", "in", "in/b/..", true,
       "it is the input folder {top}: the outputs would replace source images or be cut as new "
       "ones"},
      {"a folder above the top folder, mirrored", "in/in", "in", true,
       "it holds the input folder {top}: mirrored outputs would land among the source images"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempTree tree;
    tree.Image("in/p001.JPG", 1, 300, 300);
    tree.Image("in/in/b/p.jpg", 2);
    tree.Image("in/b/p.jpg", 2);
    const auto before = tree.Contents("");
    SplitRunOptions options = Options(tree, test.output, true, test.mirror, 2);
    options.walk.top = tree.Path(test.top);
    std::string cause = test.cause;
    cause.replace(cause.find("{top}"), 5, options.walk.top);
    Events events;
    try {
      RunSplit(RunLayout::Plain(regions), options, events);
      ADD_FAILURE() << "not refused";
    } catch (const Exception& refusal) {
      EXPECT_EQ("Cannot create " + tree.Path(test.output) + "!", std::string(refusal.what()));
      EXPECT_EQ(cause, refusal.Cause());
    }
    EXPECT_EQ(before, tree.Contents(""));
  }
  // Flat into a folder above the top, or mirrored without subfolders, nothing lands there.
  TempTree tree;
  tree.Image("in/in/p.jpg", 1);
  tree.Image("in/in/b/q.jpg", 2);
  Events events;
  SplitRunOptions flat = Options(tree, "in", true, false, 2);
  flat.walk.top = tree.Path("in/in");
  EXPECT_EQ(2, RunSplit(RunLayout::Plain(regions), flat, events).images);
}

TEST(SplitRunTest, TheFirstFailureInWalkOrderIsReported) {
  const RegionTable regions = TableOf("0,0,8,8\n");
  for (const int jobs : {1, 2, 4}) {
    TempTree tree;
    for (int i = 0; i < 12; ++i) tree.Image("in/a" + std::to_string(10 + i) + ".jpg", i);
    tree.File("in/a15.jpg", "not a jpeg");
    tree.File("in/b/x.jpg", "not a jpeg either");
    tree.Folder("out");
    Events events;
    try {
      RunSplit(RunLayout::Plain(regions), Options(tree, "out", true, false, jobs), events);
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
  const RegionTable regions = TableOf("0,0,8,8\n");
  TempTree tree;
  for (int i = 0; i < 6; ++i) tree.Image("in/a/p" + std::to_string(i) + ".jpg", i);
  tree.Image("in/b/q.jpg");
  tree.File("out/b", "blocks the mirror folder");
  Events events;
  try {
    RunSplit(RunLayout::Plain(regions), Options(tree, "out", true, true, 4), events);
    FAIL() << "no failure";
  } catch (const Exception& error) {
    EXPECT_EQ("Cannot create " + tree.Path("out/b/") + "!", std::string(error.what()));
  }
  EXPECT_EQ(8u, tree.Contents("out").size());  // the blocking file, a/ and its six outputs
  EXPECT_EQ("shown " + tree.Path("in/b"), events.log.back());
}

// Whatever the number of workers, a failing run leaves the files and bytes of a run with one
// worker and reports the same failure.
TEST(SplitRunTest, AFailingRunLeavesWhatOneWorkerLeaves) {
  const RegionTable regions = TableOf("0,0,100,100\n20,10,60,90\n");
  struct Case {
    const char* name;
    std::function<void(const TempTree&)> make;
  };
  const Case cases[] = {
      // An image waiting for an earlier one of the same name, before the failure.
      {"same name before the failure",
       [](const TempTree& tree) {
         tree.Image("in/a/p.jpg", 1, 1600, 1200);
         tree.Image("in/b/p.jpg", 2, 60, 40);
         tree.File("in/b/z.jpg", "not a jpeg");
       }},
      // The failure comes first in walk order, but after slower images in time.
      {"same name after the failure",
       [](const TempTree& tree) {
         tree.Image("in/a/p.jpg", 1, 60, 40);
         tree.File("in/b/bad.jpg", "not a jpeg");
         tree.Image("in/c/p.jpg", 3, 1600, 1200);
         for (int i = 0; i < 6; ++i) tree.Image("in/c/q" + std::to_string(i) + ".jpg", i);
       }},
      {"broken first of many",
       [](const TempTree& tree) {
         tree.Image("in/a.jpg", 1, 1200, 900);
         tree.File("in/b.jpg", "");
         tree.File("in/c.bmp", "BM broken");
         for (int i = 0; i < 8; ++i) tree.Image("in/d" + std::to_string(i) + ".jpg", i);
       }},
      {"output that cannot be made",
       [](const TempTree& tree) {
         tree.Image("in/a/x.jpg", 1, 1200, 900);
         tree.Image("in/b/y.bmp", 2);
         tree.Folder("out/y002.BMP");
         tree.Folder("out/b/y002.BMP");
         tree.Image("in/c/z.jpg", 3);
       }},
      {"mirror folder that cannot be made",
       [](const TempTree& tree) {
         tree.Image("in/a/x.jpg", 1, 1200, 900);
         tree.Image("in/b/y.jpg", 2);
         tree.File("out/b", "blocks the mirror folder");
       }},
  };
  for (const Case& c : cases) {
    for (const bool mirror : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mirror ? ", mirrored" : ", flat"));
      TempTree reference;
      c.make(reference);
      reference.Folder("out");
      const std::string expected_failure =
          FailureOf(regions, Options(reference, "out", true, mirror, 1));
      for (const int jobs : {2, 3, 8}) {
        SCOPED_TRACE(jobs);
        TempTree tree;
        c.make(tree);
        tree.Folder("out");
        EXPECT_EQ(WithoutRoot(expected_failure, reference),
                  WithoutRoot(FailureOf(regions, Options(tree, "out", true, mirror, jobs)), tree));
        // The walker may have made mirror folders of later folders; the files must agree.
        EXPECT_EQ(FilesOf(reference, "out"), FilesOf(tree, "out"));
      }
    }
  }
}

TEST(SplitRunTest, OutputsReplacedByALaterImageAreCounted) {
  struct Case {
    const char* name;
    std::string regions;
    std::vector<std::string> images;
    bool mirror;
    long long replaced;
    std::string first_pair;  // earlier and later source
  };
  std::string thousand_and_one;
  for (int i = 0; i < 1001; ++i) thousand_and_one += "0,0,1,1\n";
  const Case cases[] = {
      {"same name in three folders",
       "0,0,4,4\n1,1,3,3\n",
       {"a/p.jpg", "b/p.jpg", "c/p.jpg"},
       false,
       4,
       "/in/a/p.jpg /in/b/p.jpg"},
      {"mirrored", "0,0,4,4\n1,1,3,3\n", {"a/p.jpg", "b/p.jpg"}, true, 0, ""},
      {"BMP and JPEG of one name", "0,0,4,4\n", {"a/p.jpg", "b/p.bmp"}, false, 0, ""},
      // p1's region 1001 and p11's region 1 are both p11001.JPG.
      {"numbers of four digits",
       thousand_and_one,
       {"p1.jpg", "p11.jpg"},
       false,
       1,
       "/in/p1.jpg /in/p11.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const std::string& image : c.images) tree.Image("in/" + image, 1, 4, 4);
    tree.Folder("out");
    Events events;
    const SplitSummary summary = RunSplit(RunLayout::Plain(TableOf(c.regions)),
                                          Options(tree, "out", true, c.mirror, 2), events);
    EXPECT_EQ(c.replaced, summary.replaced);
    std::string first_pair;
    for (const std::string& entry : events.log) {
      if (entry.rfind("replaced ", 0) != 0) continue;
      first_pair = WithoutRoot(entry.substr(9, entry.rfind(' ') - 9), tree);
      break;
    }
    EXPECT_EQ(c.first_pair, first_pair);
  }
}

// A FAT file system, which takes names differing only in case for one, mounted through FUSE
// for the test's lifetime.
class FatMount {
 public:
  explicit FatMount(const TempTree& tree)
      : image_(tree.Path("fat.img")), folder_(tree.Folder("fat")) {
    const std::string command = "truncate -s 32M " + image_ + " && mkfs.vfat " + image_ +
                                " >/dev/null && fusefat -o rw+ " + image_ + " " + folder_ +
                                " >/dev/null 2>&1";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~FatMount() {
    if (mounted_) std::system(("fusermount -u " + folder_).c_str());
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string image_;
  std::string folder_;
  bool mounted_ = false;
};

TEST(SplitRunTest, OnAFolderThatIgnoresCaseNamesDifferingInCaseAreOneOutput) {
  TempTree tree;
  FatMount fat(tree);
  if (!fat.Mounted()) GTEST_SKIP() << "fusefat and mkfs.vfat are needed to mount a FAT image";
  const RegionTable regions = TableOf("0,0,8,8\n2,2,6,6\n");
  tree.Image("in/a/P.jpg", 1);
  tree.Image("in/b/p.jpg", 2);
  tree.Image("only/p.jpg", 2);
  tree.Folder("fat/one");
  tree.Folder("fat/many");
  tree.Folder("fat/last");
  Events events;
  SplitRunOptions options = Options(tree, "fat/one", true, false, 1);
  EXPECT_EQ(2, RunSplit(RunLayout::Plain(regions), options, events).replaced);
  options.walk.output = tree.Path("fat/many");
  options.jobs = 4;
  EXPECT_EQ(2, RunSplit(RunLayout::Plain(regions), options, events).replaced);
  options.walk.top = tree.Path("only");
  options.walk.output = tree.Path("fat/last");
  options.walk.subfolders = false;
  RunSplit(RunLayout::Plain(regions), options, events);
  EXPECT_EQ(tree.Contents("fat/last"), tree.Contents("fat/one"));
  EXPECT_EQ(tree.Contents("fat/last"), tree.Contents("fat/many"));

  // The top folder named in another case is the same folder there: refused, nothing written.
  const std::string top = tree.Folder("fat/top");
  tree.Image("fat/top/a.jpg", 1);
  const auto before = tree.Contents("fat/top");
  options.walk.top = top;
  options.walk.output = tree.Path("fat/TOP");
  EXPECT_EQ("Cannot create " + tree.Path("fat/TOP") + "!",
            testing::ErrorMessage([&] { RunSplit(RunLayout::Plain(regions), options, events); }));
  EXPECT_EQ(before, tree.Contents("fat/top"));
}

// Keeps each image's report as "status source" (root left out), in the order reported.
class Reports : public SplitObserver {
 public:
  explicit Reports(const TempTree& tree) : tree_(tree) {}
  void ImageReported(const ImageReport& report) override {
    static const char* const kStatus[] = {"cut", "failed", "skipped"};
    log.push_back(std::string(kStatus[static_cast<int>(report.status)]) + " " +
                  WithoutRoot(report.source_path, tree_));
  }
  std::vector<std::string> log;

 private:
  const TempTree& tree_;
};

void MakeGoodImages(const TempTree& tree) {
  tree.Image("in/a.jpg", 1);
  tree.Image("in/b/c.bmp", 2);
  tree.Image("in/b/p.jpg", 3);
  tree.Image("in/d/p.jpg", 4);
}

// Going on past failures cuts every other image exactly as a run without the bad ones does,
// and reports each image and failed folder in walk order.
TEST(SplitRunTest, KeepingGoingCutsEveryOtherImage) {
  const RegionTable regions = TableOf("0,0,8,8\n2,2,30,20\n");
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirrored" : "flat");
    TempTree clean;
    MakeGoodImages(clean);
    clean.Folder("out");
    Events events;
    RunSplit(RunLayout::Plain(regions), Options(clean, "out", true, mirror, 1), events);
    for (const int jobs : {1, 3}) {
      TempTree damaged;
      MakeGoodImages(damaged);
      damaged.File("in/b/broken.jpg", "not a jpeg");
      damaged.File("in/b/x.bmp", "BM");
      damaged.Folder("out");
      if (mirror) {
        damaged.Image("in/e/y.jpg", 5);
        damaged.File("out/e", "blocks the mirror folder");
      }
      SplitRunOptions options = Options(damaged, "out", true, mirror, jobs);
      options.keep_going = true;
      Reports reports(damaged);
      const SplitSummary summary = RunSplit(RunLayout::Plain(regions), options, reports);
      EXPECT_EQ(4, summary.images);
      EXPECT_EQ(mirror ? 3 : 2, summary.failed);
      EXPECT_EQ(8, summary.files);
      std::map<std::string, std::string> files = FilesOf(damaged, "out");
      files.erase("e");
      EXPECT_EQ(FilesOf(clean, "out"), files);
      std::vector<std::string> expected{"cut /in/a.jpg",      "failed /in/b/broken.jpg",
                                        "cut /in/b/c.bmp",    "cut /in/b/p.jpg",
                                        "failed /in/b/x.bmp", "cut /in/d/p.jpg"};
      if (mirror) expected.push_back("failed /in/e");
      EXPECT_EQ(expected, reports.log);
    }
  }
}

// Each image is cut as if its worker had decoded nothing before it. JPEG files with other
// tables or none (one without Huffman tables takes the standard ones; one without quantization
// tables fails), in both orders and with any number of workers, give the files and failures of
// each cut alone.
TEST(SplitRunTest, EveryImageIsCutAsItIsCutAlone) {
  const RegionTable regions = TableOf("0,0,40,30\n20,50,90,80\n");
  class Outcomes : public SplitObserver {
   public:
    void ImageReported(const ImageReport& report) override {
      std::string line = report.source_path.substr(report.source_path.rfind('/') + 1);
      try {
        if (report.failure) std::rethrow_exception(report.failure);
        line += " cut";
      } catch (const Exception& error) {
        line += std::string(" failed: ") + error.what() + " (" + error.Cause() + ")";
      }
      log.push_back(line);
    }
    std::vector<std::string> log;
  };
  const auto kinds = jpeg_tools::MakeTableVariants(97, 83);
  // Every kind after every other: forward, then backward.
  std::vector<std::pair<std::string, std::string>> images;
  for (std::size_t i = 0; i < 2 * kinds.size(); ++i) {
    const auto& kind = kinds[i < kinds.size() ? i : 2 * kinds.size() - 1 - i];
    images.emplace_back(std::string(1, static_cast<char>('a' + i)) + "_" + kind.name + ".jpg",
                        kind.jpeg);
  }
  std::map<std::string, std::string> expected_files;
  std::vector<std::string> expected_log;
  for (const auto& [name, bytes] : images) {
    TempTree alone;
    alone.File("in/" + name, bytes);
    alone.Folder("out");
    SplitRunOptions options = Options(alone, "out", false, false, 1);
    options.keep_going = true;
    Outcomes outcomes;
    RunSplit(RunLayout::Plain(regions), options, outcomes);
    expected_files.merge(FilesOf(alone, "out"));
    expected_log.insert(expected_log.end(), outcomes.log.begin(), outcomes.log.end());
  }
  ASSERT_EQ(4u * 2 * 2, expected_files.size());
  for (const int jobs : {1, 2, 4}) {
    SCOPED_TRACE(jobs);
    TempTree tree;
    for (const auto& [name, bytes] : images) tree.File("in/" + name, bytes);
    tree.Folder("out");
    SplitRunOptions options = Options(tree, "out", false, false, jobs);
    options.keep_going = true;
    Outcomes outcomes;
    RunSplit(RunLayout::Plain(regions), options, outcomes);
    EXPECT_EQ(expected_log, outcomes.log);
    EXPECT_EQ(expected_files, FilesOf(tree, "out"));
  }
}

// Resuming cuts exactly what is missing or stale, so that a stopped run, a rerun after deleting
// outputs or touching sources, and one clean run leave the same files.
TEST(SplitRunTest, AnInterruptedOrChangedRunResumedEqualsOneCleanRun) {
  const RegionTable regions = TableOf("0,0,8,8\n2,2,30,20\n");
  TempTree clean;
  MakeGoodImages(clean);
  clean.Folder("out");
  Events events;
  RunSplit(RunLayout::Plain(regions), Options(clean, "out", true, false, 1), events);

  TempTree tree;
  MakeGoodImages(tree);
  tree.Folder("out");
  // Stopped before it starts, the run cuts nothing (the command line's tests stop one
  // half-way); resumed, it cuts everything.
  std::stop_source stop;
  stop.request_stop();
  SplitRunOptions options = Options(tree, "out", true, false, 2);
  options.stop = stop.get_token();
  const SplitSummary interrupted = RunSplit(RunLayout::Plain(regions), options, events);
  EXPECT_TRUE(interrupted.interrupted);
  EXPECT_EQ(0, interrupted.images);

  options.stop = {};
  options.resume = true;
  Reports first(tree);
  const SplitSummary resumed = RunSplit(RunLayout::Plain(regions), options, first);
  EXPECT_EQ(4, resumed.images);
  EXPECT_EQ(FilesOf(clean, "out"), FilesOf(tree, "out"));

  // b/p.jpg and d/p.jpg write the same names: touching the earlier one must cut the later one
  // again too, so that it still wins. A deleted output is made again; the rest is skipped.
  std::filesystem::remove(tree.Path("out/c002.BMP"));
  std::filesystem::last_write_time(
      tree.Path("in/b/p.jpg"),
      std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  Reports second(tree);
  RunSplit(RunLayout::Plain(regions), options, second);
  EXPECT_EQ((std::vector<std::string>{"skipped /in/a.jpg", "cut /in/b/c.bmp", "cut /in/b/p.jpg",
                                      "cut /in/d/p.jpg"}),
            second.log);
  EXPECT_EQ(FilesOf(clean, "out"), FilesOf(tree, "out"));
}

// Rerun over an untouched tree, whatever the number of workers: each image alone is skipped,
// images that share names are cut again in walk order, each with its reason (the earlier one's
// outputs are the later one's), and the outputs stay as they were.
TEST(SplitRunTest, AResumedRunOverAnUpToDateTreeSkipsAllButSharedNames) {
  const RegionTable regions = TableOf("0,0,8,8\n2,2,30,20\n");
  for (const int jobs : {1, 2, 8}) {
    SCOPED_TRACE(jobs);
    TempTree tree;
    MakeGoodImages(tree);
    for (int i = 0; i < 12; ++i) tree.Image("in/e/x" + std::to_string(i) + ".jpg", 10 + i);
    tree.Folder("out");
    SplitRunOptions options = Options(tree, "out", true, false, jobs);
    options.resume = true;
    Events events;
    RunSplit(RunLayout::Plain(regions), options, events);
    const auto before = FilesOf(tree, "out");

    class Reasons : public SplitObserver {
     public:
      explicit Reasons(const TempTree& tree) : tree_(tree) {}
      void ImageReported(const ImageReport& report) override {
        log.push_back(WithoutRoot(report.source_path, tree_) + ": " +
                      (report.cut_again.empty() ? "skipped" : report.cut_again));
      }
      std::vector<std::string> log;

     private:
      const TempTree& tree_;
    } again(tree);
    const SplitSummary summary = RunSplit(RunLayout::Plain(regions), options, again);
    std::vector<std::string> expected = {
        "/in/a.jpg: skipped", "/in/b/c.bmp: skipped",
        "/in/b/p.jpg: an output changed", "/in/d/p.jpg: another image of the run writes the same names"};
    for (int i : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}) {
      expected.push_back("/in/e/x" + std::to_string(i) + ".jpg: skipped");
    }
    EXPECT_EQ(expected, again.log);
    EXPECT_EQ(2, summary.images);
    EXPECT_EQ(14, summary.skipped);
    EXPECT_EQ(before, FilesOf(tree, "out"));
  }
}

// A file that loses pages (or turns into a file of one page, or back) leaves no outputs of the
// pages it no longer has, with or without --resume; names another image writes stay.
TEST(SplitRunTest, ARerunLeavesNoOutputsOfPagesAFileNoLongerHas) {
  const RegionTable regions = TableOf("0,0,8,8\n2,2,30,20\n");
  TempTree tree;
  for (int i = 1; i <= 3; ++i) {
    tree.Image("pages/" + std::to_string(i) + ".jpg", i);
    RunTool("convert " + ShellQuote(tree.Path("pages/" + std::to_string(i) + ".jpg")) + " " +
            ShellQuote(tree.Path("pages/" + std::to_string(i) + ".tif")));
  }
  // The TIFF of the first `count` pages at in/`path`.
  const auto make = [&](const std::string& path, int count) {
    std::string command = "tiffcp";
    for (int i = 1; i <= count; ++i) {
      command += " " + ShellQuote(tree.Path("pages/" + std::to_string(i) + ".tif"));
    }
    std::filesystem::remove(tree.Path("in/" + path));
    RunTool(command + " " + ShellQuote(tree.Path("in/" + path)));
  };
  const auto outputs = [&] {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : FilesOf(tree, "out")) names.push_back(name);
    return names;
  };
  tree.Folder("in/a");
  tree.Folder("out");
  SplitRunOptions options = Options(tree, "out", true, false, 2);
  options.walk.mask = "*.TIF";
  Events events;
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "resumed" : "plain");
    options.resume = resume;
    make("a/m.tif", 3);
    RunSplit(RunLayout::Plain(regions), options, events);
    make("a/m.tif", 2);
    RunSplit(RunLayout::Plain(regions), options, events);
    EXPECT_EQ((std::vector<std::string>{"m.p0001.001.pg.TIF", "m.p0001.002.pg.TIF",
                                        "m.p0002.001.pg.TIF", "m.p0002.002.pg.TIF"}),
              outputs());
    make("a/m.tif", 1);
    RunSplit(RunLayout::Plain(regions), options, events);
    EXPECT_EQ((std::vector<std::string>{"m001.TIF", "m002.TIF"}), outputs());
    make("a/m.tif", 2);
    RunSplit(RunLayout::Plain(regions), options, events);
    EXPECT_EQ(4u, outputs().size());
    std::filesystem::remove_all(tree.Path("out"));
    tree.Folder("out");
  }
  // b/m.tif of two pages replaces pages 1 and 2 of a/m.tif; its page 3 is a's and stays.
  options.resume = false;
  make("a/m.tif", 3);
  tree.Folder("in/b");
  make("b/m.tif", 2);
  RunSplit(RunLayout::Plain(regions), options, events);
  EXPECT_EQ(6u, outputs().size());
}

// A file of several pages is up to date while every page's outputs are as its record says; one
// page's output removed, it is cut again.
TEST(SplitRunTest, AResumedRunKnowsTheOutputsOfEveryPage) {
  const RegionTable regions = TableOf("0,0,8,8\n2,2,30,20\n");
  TempTree tree;
  tree.Image("pages/a.jpg", 1);
  tree.Image("pages/b.jpg", 2);
  tree.Image("in/single.jpg", 3);
  RunTool("convert " + ShellQuote(tree.Path("pages/a.jpg")) + " " +
          ShellQuote(tree.Path("pages/a.tif")));
  RunTool("convert " + ShellQuote(tree.Path("pages/b.jpg")) + " " +
          ShellQuote(tree.Path("pages/b.tif")));
  RunTool("tiffcp " + ShellQuote(tree.Path("pages/a.tif")) + " " +
          ShellQuote(tree.Path("pages/b.tif")) + " " + ShellQuote(tree.Path("in/m.tif")));
  tree.Folder("out");
  SplitRunOptions options = Options(tree, "out", false, false, 2);
  options.walk.mask = "*.JPG;*.TIF";
  options.resume = true;
  Reports first(tree);
  EXPECT_EQ(2, RunSplit(RunLayout::Plain(regions), options, first).images);
  EXPECT_TRUE(std::filesystem::exists(tree.Path("out/m.p0002.002.pg.TIF")));

  Reports second(tree);
  RunSplit(RunLayout::Plain(regions), options, second);
  EXPECT_EQ((std::vector<std::string>{"skipped /in/m.tif", "skipped /in/single.jpg"}), second.log);

  std::filesystem::remove(tree.Path("out/m.p0002.001.pg.TIF"));
  Reports third(tree);
  RunSplit(RunLayout::Plain(regions), options, third);
  EXPECT_EQ((std::vector<std::string>{"cut /in/m.tif", "skipped /in/single.jpg"}), third.log);
  EXPECT_TRUE(std::filesystem::exists(tree.Path("out/m.p0002.001.pg.TIF")));
}

int Count(const std::vector<std::string>& log, std::string_view status) {
  int count = 0;
  for (const std::string& line : log) count += line.starts_with(status) ? 1 : 0;
  return count;
}

// A run stopped half-way and resumed leaves the files of one uninterrupted run, also when the
// flat output folder takes images of one name from several folders (the later one wins, so
// such images are always cut again); a resumed run with other output choices cuts again. (The
// command line's tests stop runs by signals.)
TEST(SplitRunTest, AStoppedRunResumedEqualsOneUninterruptedRun) {
  const RegionTable regions = TableOf("0,0,8,8\n2,2,30,20\n10,4,40,30\n");
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirrored" : "flat");
    TempTree clean, tree;
    auto page = [](int i) {
      return "in/f" + std::to_string(i / 20) + "/p" + std::to_string(i % 20) + ".jpg";
    };
    for (int i = 0; i < 60; ++i) clean.Image(page(i), i);
    clean.Folder("out");
    Events events;
    RunSplit(RunLayout::Plain(regions), Options(clean, "out", true, mirror, 2), events);

    // A run stopped after the first 25 images in walk order left what a run over them alone
    // leaves.
    for (int i = 0; i < 25; ++i) tree.Image(page(i), i);
    tree.Folder("out");
    SplitRunOptions options = Options(tree, "out", true, mirror, 2);
    options.resume = true;
    RunSplit(RunLayout::Plain(regions), options, events);
    for (int i = 25; i < 60; ++i) tree.Image(page(i), i);
    EXPECT_NE(FilesOf(clean, "out"), FilesOf(tree, "out"));

    Reports resumed(tree);
    const SplitSummary second = RunSplit(RunLayout::Plain(regions), options, resumed);
    EXPECT_EQ(FilesOf(clean, "out"), FilesOf(tree, "out"));
    EXPECT_EQ(mirror ? 25 : 0, second.skipped);
    EXPECT_EQ(60, second.images + second.skipped);

    Reports again(tree);
    RunSplit(RunLayout::Plain(regions), options, again);
    EXPECT_EQ(mirror ? 60 : 0, Count(again.log, "skipped"));
    EXPECT_EQ(FilesOf(clean, "out"), FilesOf(tree, "out"));

    // Other choices: everything is cut again, then it is up to date under them.
    options.output.gray = true;
    for (const int skipped : {0, mirror ? 60 : 0}) {
      Reports gray(tree);
      RunSplit(RunLayout::Plain(regions), options, gray);
      EXPECT_EQ(skipped, Count(gray.log, "skipped"));
    }
    EXPECT_NE(FilesOf(clean, "out"), FilesOf(tree, "out"));
  }
}

// Takes the name of an output of the image after `after` by a folder once `after` is reported:
// by then that image's outputs are most likely staged, so that its commit fails half-way.
class TakeNameAfter : public Reports {
 public:
  TakeNameAfter(const TempTree& tree, std::string after, std::string taken)
      : Reports(tree), tree_(tree), after_(std::move(after)), taken_(std::move(taken)) {}
  void ImageReported(const ImageReport& report) override {
    Reports::ImageReported(report);
    if (!report.source_path.ends_with(after_)) return;
    const std::string temp_mark = "." + std::filesystem::path(taken_).filename().string() + ".";
    for (int wait = 0; wait < 200 && !HasFileStartingWith(temp_mark); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tree_.Folder(taken_);
  }

 private:
  bool HasFileStartingWith(const std::string& start) const {
    for (const auto& entry : std::filesystem::directory_iterator(tree_.Path("out"))) {
      if (entry.path().filename().string().starts_with(start)) return true;
    }
    return false;
  }
  const TempTree& tree_;
  std::string after_;
  std::string taken_;
};

// In a run that goes on past failures, an image whose outputs cannot all be put in place
// leaves none of them, is reported failed with no files, and is not counted.
TEST(SplitRunTest, KeepingGoingAnImageLeavesAllItsOutputsOrNone) {
  const RegionTable regions = TableOf("0,0,8,8\n2,2,30,20\n");
  TempTree tree;
  for (const char* name : {"in/a.jpg", "in/b.jpg", "in/c.jpg"}) tree.Image(name, 1);
  tree.Folder("out");
  SplitRunOptions options = Options(tree, "out", false, false, 2);
  options.keep_going = true;
  TakeNameAfter reports(tree, "/a.jpg", "out/b002.JPG");
  const SplitSummary summary = RunSplit(RunLayout::Plain(regions), options, reports);
  EXPECT_EQ((std::vector<std::string>{"cut /in/a.jpg", "failed /in/b.jpg", "cut /in/c.jpg"}),
            reports.log);
  EXPECT_EQ(2, summary.images);
  EXPECT_EQ(1, summary.failed);
  EXPECT_EQ(4, summary.files);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : tree.Contents("out")) names.push_back(name);
  EXPECT_EQ((std::vector<std::string>{"a001.JPG", "a002.JPG", "b002.JPG/", "c001.JPG",
                                      "c002.JPG"}),
            names);
}

// A filled-in page of form `form`, as a scanner gives it.
std::string FormPage(unsigned form, unsigned fill) {
  forms::Page page(827, 1170);
  forms::FillIn(page, forms::DrawLayout(page, form), fill);
  forms::Soften(page);
  return forms::Jpeg(page, 90);
}

// The forms invoice (two regions) and order (one) in `folder`, loaded.
RunLayout MakeForms(const TempTree& tree, const std::string& folder) {
  tree.File(folder + "/invoice.jpg", FormPage(1, 1));
  tree.File(folder + "/invoice.csv", "50,50,400,150\n60,900,500,1000\n");
  tree.File(folder + "/order.jpg", FormPage(2, 1));
  tree.File(folder + "/order.csv", "40,40,300,120\n");
  return RunLayout::LoadForms(tree.Path(folder), [](const std::string&) {});
}

// What a run with forms leaves below the output folder, folders as "name/", the resume
// manifest left out; with `given` only those files are cut (RunSplitOnNewFiles).
std::vector<std::string> FormsRunLeaves(const TempTree& tree, const RunLayout& layout,
                                        const SplitRunOptions& options,
                                        const std::optional<std::vector<std::string>>& given) {
  Events events;
  const SplitSummary summary = given ? RunSplitOnNewFiles(layout, options, *given, events).value()
                                     : RunSplit(layout, options, events);
  EXPECT_FALSE(summary.output_folder_skipped);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : tree.Contents("out")) {
    if (!name.starts_with(".orvandel-resume")) names.push_back(name);
  }
  return names;
}

// Mirrored, pages sorted by form go below the forms' folders, each of which mirrors every
// folder with images; no plain mirror folder is made beside them.
TEST(SplitRunTest, FormsMirrorTheTreeOnlyBelowTheFormsFolders) {
  for (const bool given_files : {false, true}) {
    SCOPED_TRACE(given_files ? "given files" : "whole tree");
    TempTree tree;
    const RunLayout layout = MakeForms(tree, "forms");
    tree.File("in/b/p.jpg", FormPage(1, 2));
    tree.File("in/b/c/q.jpg", FormPage(2, 3));
    tree.Folder("in/a");
    tree.Folder("out");
    SplitRunOptions options = Options(tree, "out", true, true, 2);
    const std::vector<std::string> given = {tree.Path("in/b/c/q.jpg"), tree.Path("in/b/p.jpg")};
    EXPECT_EQ(
        (std::vector<std::string>{"invoice/", "invoice/b/", "invoice/b/c/", "invoice/b/p001.JPG",
                                  "invoice/b/p002.JPG", "order/", "order/b/", "order/b/c/",
                                  "order/b/c/q001.JPG"}),
        FormsRunLeaves(tree, layout, options, given_files ? std::optional(given) : std::nullopt));
  }
}

// With forms the outputs go below each form's folder: a top folder that is one of them is
// refused as the output folder itself would be.
TEST(SplitRunTest, ATopFolderThatIsAFormsOutputFolderIsRefused) {
  TempTree tree;
  const RunLayout layout = MakeForms(tree, "forms");
  tree.File("out/invoice/p.jpg", FormPage(1, 2));
  const auto before = tree.Contents("out");
  SplitRunOptions options = Options(tree, "out", false, false, 2);
  options.walk.top = tree.Path("out/invoice");
  Events events;
  EXPECT_EQ("Cannot create " + tree.Path("out/invoice") + "!",
            testing::ErrorMessage([&] { RunSplit(layout, options, events); }));
  EXPECT_EQ(before, tree.Contents("out"));
}

// A forms folder inside the input tree is left out of the walk as the output folder is (but
// not reported as it): its reference pages are no scans to cut.
TEST(SplitRunTest, AFormsFolderInsideTheTreeIsNotWalked) {
  for (const bool given_files : {false, true}) {
    SCOPED_TRACE(given_files ? "given files" : "whole tree");
    TempTree tree;
    const RunLayout layout = MakeForms(tree, "in/forms");
    tree.File("in/p.jpg", FormPage(1, 2));
    tree.Folder("out");
    SplitRunOptions options = Options(tree, "out", true, false, 2);
    const std::vector<std::string> given = {tree.Path("in/forms/invoice.jpg"),
                                            tree.Path("in/forms/order.jpg"), tree.Path("in/p.jpg")};
    EXPECT_EQ(
        (std::vector<std::string>{"invoice/", "invoice/p001.JPG", "invoice/p002.JPG", "order/"}),
        FormsRunLeaves(tree, layout, options, given_files ? std::optional(given) : std::nullopt));
  }
}

}  // namespace
}  // namespace orvandel
