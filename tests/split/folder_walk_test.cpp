/*
 * Runs WalkSplitTree over small throwaway trees and compares the calls its sink receives, in
 * order, with expected lists. Recorder turns each callback into one line of text, and Walk wraps a
 * run for tests that need just those lines. Tests of a failing walk, and the one that starts at
 * the root, hold their own Recorder. What the walk does on disk is checked apart from the steps,
 * by looking at the output folder afterwards.
 */
#include "split/folder_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

// Records the walk's steps with the tree's root cut off, so expectations read like the tree.
class Recorder : public WalkSink {
 public:
  explicit Recorder(const std::string& root) : root_(root) {}

  void FolderShown(const std::string& folder) override { steps.push_back("shown " + Cut(folder)); }
  void FolderImages(const std::string& folder, int count) override {
    steps.push_back("images " + Cut(folder) + " " + std::to_string(count));
  }
  void Image(const std::string& source, const std::string& prefix) override {
    steps.push_back("cut " + Cut(source) + " -> " + Cut(prefix));
  }
  void FolderSkipped(const std::string& folder) override {
    steps.push_back("skipped " + Cut(folder));
  }

  // One list serves all four callbacks, so the order between different kinds of step is kept and
  // can be compared.
  std::vector<std::string> steps;

 private:
  // The separator is part of the match, so with root /tmp/t the path /tmp/t/in/b becomes in/b,
  // while /tmp/tx/in stays whole. Paths outside the tree, such as "/", also come back unchanged. A
  // path shorter than the root simply fails to match, so substr never starts past its end.
  std::string Cut(const std::string& path) const {
    return path.compare(0, root_.size() + 1, root_ + "/") == 0 ? path.substr(root_.size() + 1)
                                                               : path;
  }
  std::string root_;
};

// The tree of the manual's example: in holds p1.jpg, p2.bmp, the empty folder a, and b with
// q.jpg and the folder c with r.jpg.
void MakeExampleTree(const TempTree& tree) {
  tree.File("in/p1.jpg");
  tree.File("in/p2.bmp");
  tree.Folder("in/a");
  tree.File("in/b/q.jpg");
  tree.File("in/b/c/r.jpg");
  tree.Folder("out");
}

// The recorder lives only as long as this call. If the walk throws, the steps noted so far are
// lost, so failure tests call WalkSplitTree themselves.
std::vector<std::string> Walk(const TempTree& tree, WalkOptions options) {
  Recorder recorder(tree.Root());
  WalkSplitTree(options, recorder);
  return recorder.steps;
}

TEST(FolderWalkTest, ExampleTreeMirroredCreatesFoldersTopDownBeforeImages) {
  TempTree tree;
  MakeExampleTree(tree);
  const std::vector<std::string> steps =
      Walk(tree, {tree.Path("in"), tree.Path("out"), /*subfolders=*/true, /*mirror=*/true});
  // A folder is shown, then its images are counted and cut, then its subfolders are entered. On
  // the way back up each parent is shown again: after in/b/c come "shown in/b" and "shown in". The
  // empty folder a still reports a count of 0.
  const std::vector<std::string> expected = {
      "shown in",
      "images in 2",
      "cut in/p1.jpg -> out/",
      "cut in/p2.bmp -> out/",
      "shown in/a",
      "images in/a 0",
      "shown in",
      "shown in/b",
      "images in/b 1",
      "cut in/b/q.jpg -> out/b/",
      "shown in/b/c",
      "images in/b/c 1",
      "cut in/b/c/r.jpg -> out/b/c/",
      "shown in/b",
      "shown in",
  };
  EXPECT_EQ(expected, steps);
  // Folders are listed with a closing slash and no content. The mirror of a exists although no
  // image goes into it.
  const auto made = tree.Contents("out");
  EXPECT_EQ((std::map<std::string, std::string>{{"a/", ""}, {"b/", ""}, {"b/c/", ""}}), made);
}

// Flat, or mirrored with the mirror folders left to the sink (a run sorting pages by form).
TEST(FolderWalkTest, FlatOutputOrMirrorFoldersLeftToTheSinkCreateNoFolder) {
  struct Case {
    const char* name;
    bool mirror;
    bool make_mirror_folders;
    std::string cut;
  };
  const Case cases[] = {
      {"flat", false, true, "cut in/b/c/r.jpg -> out/"},
      {"mirror folders left to the sink", true, false, "cut in/b/c/r.jpg -> out/b/c/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    MakeExampleTree(tree);
    WalkOptions options{tree.Path("in"), tree.Path("out"), true, c.mirror};
    // With mirroring on and this off, the prefix still names out/b/c/, but nobody has made that
    // folder when the image is reported.
    options.make_mirror_folders = c.make_mirror_folders;
    const auto steps = Walk(tree, options);
    EXPECT_NE(std::find(steps.begin(), steps.end(), c.cut), steps.end());
    EXPECT_TRUE(tree.Contents("out").empty());
  }
}

TEST(FolderWalkTest, ImagesLeftOutAreNeitherCountedNorCut) {
  TempTree tree;
  MakeExampleTree(tree);
  WalkOptions options{tree.Path("in"), tree.Path("out"), true, false};
  // The predicate is given the full source path, not one relative to the top folder.
  options.leave_out = [&tree](const std::string& path) { return path == tree.Path("in/p1.jpg"); };
  const auto steps = Walk(tree, options);
  // The first three steps are enough: the count falls from 2 to 1 and the first cut is p2.bmp.
  // Later steps for the subfolders are not compared.
  EXPECT_EQ((std::vector<std::string>{"shown in", "images in 1", "cut in/p2.bmp -> out/"}),
            std::vector<std::string>(steps.begin(), steps.begin() + 3));
}

// Files given in any order come in walk order; files gone, hidden, of other kinds, below the
// output folder or in subfolders not chosen are passed over; mirror folders are made.
TEST(FolderWalkTest, GivenFilesAreWalkedInWalkOrder) {
  TempTree tree;
  MakeExampleTree(tree);
  tree.File("in/B/a.jpg");
  tree.File("in/.hidden.jpg");
  tree.File("in/notes.txt");
  tree.File("in/out/x.jpg");
  WalkOptions options{tree.Path("in"), tree.Path("in/out"), true, true};
  // p1.jpg is listed twice, yet it is counted and cut once.
  options.files = {tree.Path("in/b/c/r.jpg"), tree.Path("in/gone.jpg"), tree.Path("in/B/a.jpg"),
                   tree.Path("in/b/q.jpg"),   tree.Path("in/p2.bmp"),   tree.Path("in/p1.jpg"),
                   tree.Path("in/.hidden.jpg"), tree.Path("in/notes.txt"),
                   tree.Path("in/out/x.jpg"), tree.Path("in/p1.jpg")};
  // Two things differ from a whole walk: parents are not shown again on the way back, and in/a
  // does not appear because no given file lies in it.
  const std::vector<std::string> expected = {
      "shown in",
      "images in 2",
      "cut in/p1.jpg -> in/out/",
      "cut in/p2.bmp -> in/out/",
      "shown in/B",
      "images in/B 1",
      "cut in/B/a.jpg -> in/out/B/",
      "shown in/b",
      "images in/b 1",
      "cut in/b/q.jpg -> in/out/b/",
      "shown in/b/c",
      "images in/b/c 1",
      "cut in/b/c/r.jpg -> in/out/b/c/",
  };
  EXPECT_EQ(expected, Walk(tree, options));
  EXPECT_TRUE(std::filesystem::is_directory(tree.Path("in/out/b/c")));

  options.subfolders = false;
  EXPECT_EQ((std::vector<std::string>{"shown in", "images in 2", "cut in/p1.jpg -> in/out/",
                                      "cut in/p2.bmp -> in/out/"}),
            Walk(tree, options));
}

TEST(FolderWalkTest, SubfoldersNotChosenStayInTheTopFolder) {
  TempTree tree;
  MakeExampleTree(tree);
  const auto steps = Walk(tree, {tree.Path("in"), tree.Path("out"), false, true});
  EXPECT_EQ((std::vector<std::string>{"shown in", "images in 2", "cut in/p1.jpg -> out/",
                                      "cut in/p2.bmp -> out/"}),
            steps);
  // Mirroring is on, but with no subfolder entered there is nothing to mirror.
  EXPECT_TRUE(tree.Contents("out").empty());
}

// This walks the machine's real root folder, whose files are unknown here, so the checks state
// what must hold for whatever is found instead of comparing a full list.
TEST(FolderWalkTest, RootTopFolderWalksNoSubfolderAndDoublesTheSeparator) {
  TempTree tree;
  tree.Folder("out");
  Recorder recorder(tree.Root());
  WalkSplitTree({"/", tree.Path("out"), true, true}, recorder);
  ASSERT_GE(recorder.steps.size(), 2u);
  EXPECT_EQ("shown /", recorder.steps[0]);
  for (const std::string& step : recorder.steps) {
    // Read as an implication: a step that begins with "shown" must be the one for "/" itself.
    EXPECT_TRUE(step.rfind("shown", 0) != 0 || step == "shown /") << step;
    if (step.rfind("cut ", 0) == 0) {
      EXPECT_EQ(0u, step.find("cut //")) << step;
    }
  }
  EXPECT_TRUE(tree.Contents("out").empty());
}

TEST(FolderWalkTest, WhichFoldersAndFilesAreWalked) {
  TempTree tree;
  tree.File("in/a/a/1.jpg");  // a name repeating the folder above it
  tree.File("in/x/a/2.jpg");
  tree.File("in/Scan/3.JPG");  // names differing only in case are two folders
  tree.File("in/scan/4.jpg");
  tree.File("in/.hidden/5.jpg");
  tree.File("in/.6.jpg");
  tree.File("in/7.jpeg");
  tree.File("in/8.Bmp");
  tree.File("in/9.gif");
  tree.File("in/\xB3\x5C\xA5i/10.jpg");  // Big5 with the byte 0x5C inside the name
  tree.File("in/漢字/11.jpg");
  tree.Folder("out");
  const auto steps = Walk(tree, {tree.Path("in"), tree.Path("out"), true, true});
  std::vector<std::string> cuts;
  for (const std::string& step : steps) {
    if (step.rfind("cut ", 0) == 0) cuts.push_back(step.substr(4));
  }
  // Folder order ignores letter case, so a comes before Scan, and the upper-case name goes first
  // where case is the sole difference. Bytes above ASCII sort last by value, 0xB3 before 0xE6.
  // Hidden entries, 7.jpeg and 9.gif are passed over. The byte 0x5C must not be taken as a
  // separator, or the Big5 folder would be split.
  const std::vector<std::string> expected = {
      "in/8.Bmp -> out/",
      "in/a/a/1.jpg -> out/a/a/",
      "in/Scan/3.JPG -> out/Scan/",
      "in/scan/4.jpg -> out/scan/",
      "in/x/a/2.jpg -> out/x/a/",
      "in/\xB3\x5C\xA5i/10.jpg -> out/\xB3\x5C\xA5i/",
      "in/漢字/11.jpg -> out/漢字/",
  };
  EXPECT_EQ(expected, cuts);
}

TEST(FolderWalkTest, OutputFolderIsTheTopFolder) {
  TempTree tree;
  tree.File("in/p.jpg");
  tree.File("in/b/q.jpg");
  // An output folder inside the tree is skipped, but the top folder must still be walked when it
  // is the output folder too. The mirror of in/b is then in/b itself.
  const auto steps = Walk(tree, {tree.Path("in"), tree.Path("in"), true, true});
  EXPECT_EQ(
      (std::vector<std::string>{"shown in", "images in 1", "cut in/p.jpg -> in/", "shown in/b",
                                "images in/b 1", "cut in/b/q.jpg -> in/b/", "shown in"}),
      steps);
}

// The output folder inside the tree, and an excluded folder (a forms folder), are never
// entered, flat or mirrored, in the whole walk and among given files; only the output folder is
// reported as skipped.
TEST(FolderWalkTest, FoldersKeptOutOfTheTreeAreNeverEntered) {
  struct Case {
    const char* name;
    const char* output;
    std::vector<std::string> excluded;
  };
  const Case cases[] = {
      {"the output folder", "in/out", {}},
      {"an excluded folder", "out", {"in/out"}},
  };
  for (const Case& c : cases) {
    for (const bool mirror : {false, true}) {
      for (const bool given_files : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (mirror ? ", mirrored" : ", flat") +
                     (given_files ? ", given files" : ", whole walk"));
        TempTree tree;
        tree.File("in/p.jpg");
        tree.File("in/out/old001.JPG");
        tree.File("in/out/deep/x.jpg");
        tree.File("in/z/q.jpg");
        tree.Folder("out");
        WalkOptions options{tree.Path("in"), tree.Path(c.output), true, mirror};
        for (const std::string& folder : c.excluded) options.excluded.push_back(tree.Path(folder));
        if (given_files) {
          options.files = {tree.Path("in/out/old001.JPG"), tree.Path("in/out/deep/x.jpg"),
                           tree.Path("in/z/q.jpg")};
        }
        const auto steps = Walk(tree, options);
        for (const std::string& step : steps) {
          EXPECT_FALSE(step.starts_with("cut in/out/")) << step;
          EXPECT_FALSE(step.starts_with("shown in/out")) << step;
        }
        // Finding q.jpg shows that the walk goes on past the folder it kept out of. For output
        // in/out the prefix is in/out/z/ mirrored and in/out/ flat.
        const std::string cut_q =
            "cut in/z/q.jpg -> " + std::string(c.output) + (mirror ? "/z/" : "/");
        EXPECT_NE(std::find(steps.begin(), steps.end(), cut_q), steps.end());
        // An empty exclusion list marks the case whose output folder lies inside the tree. Given
        // files never lead to a skip report.
        EXPECT_EQ(!given_files && c.excluded.empty(),
                  std::find(steps.begin(), steps.end(), "skipped in/out") != steps.end());
      }
    }
  }
}

TEST(FolderWalkTest, FolderLinksCannotMakeTheWalkLoop) {
  TempTree tree;
  tree.File("in/b/q.jpg");
  tree.Folder("out");
  // One link points back up to the top folder and the other gives b a second name. Without them
  // the test would pass and prove nothing, hence the assertions.
  ASSERT_EQ(0, ::symlink(tree.Path("in").c_str(), tree.Path("in/b/up").c_str()));
  ASSERT_EQ(0, ::symlink(tree.Path("in/b").c_str(), tree.Path("in/again").c_str()));
  const auto steps = Walk(tree, {tree.Path("in"), tree.Path("out"), true, false});
  // Either path to q.jpg is accepted, since the rule is that the image is cut once in all, not
  // which name of its folder is used.
  EXPECT_EQ(1, std::count(steps.begin(), steps.end(), "cut in/b/q.jpg -> out/") +
                   std::count(steps.begin(), steps.end(), "cut in/again/q.jpg -> out/"));
}

TEST(FolderWalkTest, ExistingMirrorFolderIsUsed) {
  TempTree tree;
  tree.File("in/b/q.jpg");
  // Making out/b must accept a folder that is already there and holds files from an earlier run.
  tree.File("out/b/q001.JPG", "old");
  EXPECT_NO_THROW(Walk(tree, {tree.Path("in"), tree.Path("out"), true, true}));
}

TEST(FolderWalkTest, FileBlockingAMirrorFolderEndsTheWalkBeforeItsImages) {
  TempTree tree;
  tree.File("in/b/q.jpg");
  tree.File("in/c/r.jpg");
  tree.File("out/b", "in the way");
  Recorder recorder(tree.Root());
  try {
    WalkSplitTree({tree.Path("in"), tree.Path("out"), true, true}, recorder);
    FAIL() << "no failure";
  } catch (const Exception& error) {
    EXPECT_EQ("Cannot create " + tree.Path("out/b/") + "!", std::string(error.what()));
  }
  // The failure comes after b is shown but before its count, so nothing of b is cut and c is never
  // reached.
  EXPECT_EQ("shown in/b", recorder.steps.back());
}

TEST(FolderWalkTest, MissingTopFolderFailsAtOnce) {
  TempTree tree;
  Recorder recorder(tree.Root());
  // The output folder exists, so the missing top folder is the cause, and the sink must not have
  // been called before the throw.
  EXPECT_THROW(WalkSplitTree({tree.Path("gone"), tree.Root(), true, false}, recorder), EInOutError);
  EXPECT_TRUE(recorder.steps.empty());
}

}  // namespace
}  // namespace orvandel
