#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::testing::TempTree;

// Two regions and three images make 3 * 2 = 6 output files, and the counts expected by the tests
// that call this rest on that. One image lies in a subfolder, which gives --subfolders and
// --mirror something to act on.
void MakeTree(const TempTree& tree) {
  tree.File("r.csv", "0,0,10,10\n5,5,20,20\n");
  tree.Image("in/p1.jpg", 1);
  tree.Image("in/p2.bmp", 2);
  tree.Image("in/b/q.jpg", 3);
  tree.Folder("out");
}

// An output is named from the image's stem, the region's number in three digits and the extension
// in capitals, so p1.jpg gives p1001.JPG and p1002.JPG. With --mirror the outputs of in/b/q.jpg go
// to out/b.
TEST(RunCommandTest, MirroredRunWritesTheTreeAndASummary) {
  TempTree tree;
  MakeTree(tree);
  const SplitResult result = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"),
                                       "--subfolders", "--mirror", "--jobs", "2"});
  EXPECT_EQ(0, result.exit_code) << result.err;
  EXPECT_TRUE(
      std::regex_match(result.out, std::regex("3 images, 6 files written, [0-9.]+ seconds\n")))
      << result.out;
  EXPECT_EQ("", result.err);  // not a terminal: no progress bar
  const auto out = tree.Contents("out");
  for (const char* name :
       {"p1001.JPG", "p1002.JPG", "p2001.BMP", "p2002.BMP", "b/", "b/q001.JPG", "b/q002.JPG"}) {
    EXPECT_EQ(1u, out.count(name)) << name;
  }
  // Six files and the folder entry b/; the exact count rules out stray files.
  EXPECT_EQ(7u, out.size());
}

// The summary tells what a flat run could not keep apart: outputs replaced by a later image of
// the same name (with a warning naming the first pair) and an output folder that the walk
// skipped because it lies inside the input tree.
TEST(RunCommandTest, TheSummaryTellsOfReplacedOutputsAndASkippedOutputFolder) {
  TempTree tree;
  MakeTree(tree);
  // Without --mirror its outputs p1001.JPG and p1002.JPG collide with those of in/p1.jpg, hence
  // the 2 replaced.
  tree.Image("in/c/p1.jpg", 4);
  // Lies in the output folder itself. Were that folder walked, the summary would tell of 5 images
  // and 10 files, not 4 and 8.
  tree.Image("in/out/x.jpg", 5);
  const SplitResult result = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"),
                                       tree.Path("in/out"), "--subfolders", "--jobs", "2"});
  EXPECT_EQ(0, result.exit_code) << result.err;
  EXPECT_TRUE(std::regex_match(
      result.out, std::regex("4 images, 8 files written, 2 replaced by a later image, output "
                             "folder inside the input tree not walked, [0-9.]+ seconds\n")))
      << result.out;
  EXPECT_EQ("warning: outputs of " + tree.Path("in/c/p1.jpg") + " replaced those of " +
                tree.Path("in/p1.jpg") + " (same output names)\n",
            result.err);
}

// Going on past damaged images: each failure is told in two lines as it comes, the others are
// cut, the report holds a row per image in walk order that a CSV reader reads back, and the
// exit code says that some failed.
TEST(RunCommandTest, KeepingGoingReportsEachFailureAndWritesTheReport) {
  TempTree tree;
  MakeTree(tree);
  tree.File("in/b/bad,\"name\".jpg", "not a jpeg");
  tree.File("in/b/\xB3\x5C.jpg", "");
  const std::string report = tree.Path("report.csv");
  const SplitResult result = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"),
                                       "--subfolders", "--keep-going", "--report", report});
  EXPECT_EQ(3, result.exit_code) << result.err;
  EXPECT_TRUE(std::regex_match(
      result.out, std::regex("3 images cut, 2 failed, 0 warnings, 6 files written, [0-9.]+ "
                             "seconds\n")))
      << result.out;
  EXPECT_TRUE(std::regex_search(
      result.err, std::regex("JPEG error #[0-9]+\\.\n" + tree.Path("in/b/bad") + ".*\n")))
      << result.err;
  EXPECT_EQ(6u, tree.Contents("out").size());

  // Python's csv module reads it back: one row per image, in walk order.
  const std::string script =
      "import csv,sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
      "for r in rows: print('|'.join([r[0].rsplit('/', 1)[-1], r[1], r[3], str(len(r))]))\n";
  const std::string listing = tree.Path("listing.txt");
  ASSERT_EQ(0, std::system(("python3 -c " + ShellQuote(script) + " " + ShellQuote(report) + " >" +
                            ShellQuote(listing))
                               .c_str()));
  EXPECT_EQ(
      "source|status|files|18\n"
      "p1.jpg|cut|2|18\n"
      "p2.bmp|cut|2|18\n"
      "bad,\"name\".jpg|failed|0|18\n"
      "q.jpg|cut|2|18\n"
      "\\xB3\\x5C.jpg|failed|0|18\n",
      ReadText(listing));
}

// No byte of a name reaches the terminal or the report raw: run, cut and preview print control
// bytes, bytes that are not UTF-8 and the backslash as "\xNN", so a name can neither act on a
// terminal nor pass for another name.
TEST(RunCommandTest, NamesAreEscapedInEveryLineAndInTheReport) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  const std::string name = "\x1B]0;owned\x07\x1B[31m\\x41\xB3.jpg";
  const std::string shown = "\\x1B]0;owned\\x07\\x1B[31m\\x5Cx41\\xB3.jpg";
  tree.File("in/a/" + name, "not a jpeg");
  tree.Image("in/a/\x07p.jpg", 1);
  tree.Image("in/b/\x07p.jpg", 2);
  tree.Folder("out");
  const std::string report = tree.Path("report.csv");
  const SplitResult results[] = {
      RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--subfolders",
                "--keep-going", "--report", report}),
      RunSplit({"cut", tree.Path("r.csv"), tree.Path("in/a/" + name), tree.Path("out/c-")}),
      RunSplit({"preview", tree.Path("r.csv"), tree.Path("in/a/" + name), tree.Path("p.png")}),
  };
  for (const SplitResult& result : results) {
    SCOPED_TRACE(result.err);
    for (const char c : result.out + result.err) {
      EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
          << static_cast<int>(c);
    }
    EXPECT_NE(std::string::npos, result.err.find(tree.Path("in/a/") + shown));
  }
  EXPECT_NE(std::string::npos, results[0].err.find("warning: outputs of " + tree.Path("in/b/") +
                                                   "\\x07p.jpg replaced those of " +
                                                   tree.Path("in/a/") + "\\x07p.jpg"));
  const std::string rows = ReadText(report);
  EXPECT_NE(std::string::npos, rows.find(tree.Path("in/a/") + shown + ",failed,"));
  EXPECT_NE(std::string::npos, rows.find(tree.Path("in/b/") + "\\x07p.jpg,cut,"));
  EXPECT_EQ(std::string::npos, rows.find_first_of("\x1B\x07"));
}

// The output options reach every output of run and of cut; bad values are bad usage.
TEST(RunCommandTest, OutputOptionsChooseTheFilesKindDepthAndResolution) {
  TempTree tree;
  MakeTree(tree);
  const SplitResult run = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"),
                                    "--subfolders", "--format", "png", "--gray"});
  EXPECT_EQ(0, run.exit_code) << run.err;
  std::set<std::string> names;
  for (const auto& [name, bytes] : tree.Contents("out")) names.insert(name);
  EXPECT_EQ((std::set<std::string>{"p1001.PNG", "p1002.PNG", "p2001.PNG", "p2002.PNG",
                                   "q001.PNG", "q002.PNG"}),
            names);
  EXPECT_EQ("PNG gray", RunTool("identify -format '%m %[channels]' " + tree.Path("out/q002.PNG")));

  RunTool("convert -size 30x20 xc:gray -units PixelsPerInch -density 300 " + tree.Path("dpi.jpg"));
  // The last argument is a prefix, not a folder: c- and the image dpi.jpg give c-dpi001.JPG for
  // the first region.
  const SplitResult cut = RunSplit({"cut", tree.Path("r.csv"), tree.Path("dpi.jpg"),
                                    tree.Path("c-"), "--keep-dpi", "--quality", "50"});
  EXPECT_EQ(0, cut.exit_code) << cut.err;
  EXPECT_EQ("JPEG 300x300 50",
            RunTool("identify -format '%m %xx%y %Q' " + tree.Path("c-dpi001.JPG")));

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--format", "gif"}, {"--quality", "0"}, {"--quality", "101"}}) {
    std::vector<std::string> args{"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out")};
    args.insert(args.end(), bad.begin(), bad.end());
    // The argument list is put together at run time, so it goes to SplitChild as a vector.
    EXPECT_EQ(2, SplitChild(args, {}).Wait().exit_code) << bad[0] << " " << bad[1];
  }
}

// Each line comes from the decision itself; a choice that cannot change an image's bytes
// (--quality for a BMP) leaves it skipped.
TEST(RunCommandTest, ExplainSaysWhyEachImageIsCutAgain) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Image("in/a.jpg", 1);
  tree.Image("in/b.bmp", 2);
  tree.Folder("out");
  const std::string a = tree.Path("in/a.jpg");
  const std::string b = tree.Path("in/b.bmp");
  const struct {
    std::vector<std::string> more;
    std::string explained;
  } rounds[] = {
      {{}, a + ": cut again: no record of its outputs\n" + b +
               ": cut again: no record of its outputs\n"},
      {{}, ""},
      {{"--quality", "80"}, a + ": cut again: --quality changed\n"},
      {{"--quality", "80", "--gray"},
       a + ": cut again: --gray changed\n" + b + ": cut again: --gray changed\n"},
  };
  for (const auto& round : rounds) {
    std::vector<std::string> args{"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"),
                                  "--resume", "--explain"};
    args.insert(args.end(), round.more.begin(), round.more.end());
    const SplitResult result = SplitChild(args, {}).Wait();
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ(round.explained, result.err);
  }
  EXPECT_EQ(2, RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"),
                         "--explain"}).exit_code);
}

// Two images writing one flat name are both cut again: the earlier finds the later's outputs
// under its names, the later is said to share them, whether or not the earlier's new outputs
// are in place when it looks.
TEST(RunCommandTest, ExplainNamesSharedNamesWhateverTheTiming) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Image("in/p.jpg", 1);
  tree.Image("in/sub/p.jpg", 2);
  tree.Folder("out");
  const std::vector<std::string> args{"run",        tree.Path("r.csv"), tree.Path("in"),
                                      tree.Path("out"), "--subfolders", "--resume",
                                      "--explain",  "--jobs",           "2"};
  ASSERT_EQ(0, SplitChild(args, {}).Wait().exit_code);
  for (int round = 0; round < 5; ++round) {
    const SplitResult result = SplitChild(args, {}).Wait();
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ(0u, result.err.find(tree.Path("in/p.jpg") + ": cut again: an output changed\n" +
                                  tree.Path("in/sub/p.jpg") +
                                  ": cut again: another image of the run writes the same names\n"))
        << result.err;
  }
}

TEST(RunCommandTest, ExitCodes) {
  TempTree tree;
  MakeTree(tree);
  tree.File("bad.csv", "1,2,x,4\n");
  tree.File("in/broken.jpg", "");

  const SplitResult failed_load =
      RunSplit({"run", tree.Path("bad.csv"), tree.Path("in"), tree.Path("out")});
  EXPECT_EQ(2, failed_load.exit_code);
  EXPECT_EQ(0u, failed_load.err.find("載入座標設定檔失敗!\n"));

  const SplitResult failed_run =
      RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out")});
  EXPECT_EQ(1, failed_run.exit_code);
  EXPECT_TRUE(std::regex_match(
      failed_run.err,
      std::regex("JPEG error #[0-9]+\\.\n" + tree.Path("in/broken.jpg") + "(: .+)?\n")))
      << failed_run.err;

  // A folder that cannot be opened is named, with what it is for.
  const struct {
    const char* input;
    const char* output;
    std::string err;
  } folder_cases[] = {
      {"nowhere", "out", "No such file or directory.\n@nowhere: the input folder cannot be opened\n"},
      {"in", "nowhere", "No such file or directory.\n@nowhere: the output folder cannot be opened\n"},
      {"in", "r.csv", "Not a directory.\n@r.csv: the output folder cannot be opened\n"},
      {"r.csv", "out", "Not a directory.\n@r.csv: the input folder cannot be opened\n"},
  };
  for (const auto& c : folder_cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.output);
    const SplitResult missing =
        RunSplit({"run", tree.Path("r.csv"), tree.Path(c.input), tree.Path(c.output)});
    EXPECT_EQ(1, missing.exit_code);
    std::string err = c.err;
    err.replace(err.find('@'), 1, tree.Path(""));
    EXPECT_EQ(err, missing.err);
  }

  EXPECT_EQ(2, RunSplit({"run", tree.Path("r.csv"), tree.Path("in")}).exit_code);
  EXPECT_EQ(2,
            RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--jobs", "0"})
                .exit_code);
}

}  // namespace

namespace {

// Compares one whole run with the union of shares 1/3, 2/3 and 3/3, flat and mirrored. The 20
// images with two regions each make 40 files when mirrored. In a flat run the five folders use the
// same four names, so only 4 * 2 = 8 files remain, and the shares must agree with the single run
// on whose bytes those are.
TEST(RunCommandTest, SharesTogetherWriteWhatOneRunWrites) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n5,5,20,20\n");
  int seed = 0;
  for (const char* folder : {"in", "in/a", "in/b", "in/b/c", "in/d"}) {
    for (const char* name : {"p.jpg", "q.bmp", "r.jpg", "s.jpg"}) {
      tree.Image(std::string(folder) + "/" + name, ++seed);
    }
  }
  // Serves the refused 4/3 run at the end; the runs in the loop write to folders whose names start
  // with f or m.
  tree.Folder("one");
  for (const bool mirror : {false, true}) {
    // The empty string holds the place of the output folder. The lambda fills it in on a copy of
    // the argument, so the list can be used again for the next run.
    std::vector<std::string> args = {"run", tree.Path("r.csv"), tree.Path("in"), "",
                                     "--subfolders"};
    if (mirror) args.push_back("--mirror");
    auto run = [&](const std::string& output, const std::string& shard) {
      std::filesystem::create_directories(tree.Path(output));
      std::string command = ShellQuote(ORVANDEL_SPLIT_EXE);
      for (std::string arg : args) {
        if (arg.empty()) arg = tree.Path(output);
        command += " " + ShellQuote(arg);
      }
      if (!shard.empty()) command += " --shard " + shard;
      EXPECT_EQ(0, std::system((command + " >/dev/null").c_str())) << command;
    };
    const std::string tag = mirror ? "m" : "f";
    run(tag + "one", "");
    std::map<std::string, std::string> joined;
    std::size_t files = 0;
    for (int k = 1; k <= 3; ++k) {
      const std::string share = tag + "share" + std::to_string(k);
      run(share, std::to_string(k) + "/3");
      for (const auto& [name, bytes] : tree.Contents(share)) {
        if (name.back() != '/') ++files;  // every share makes every mirror folder
        // Joining by name hides a file that two shares both wrote, but the count in files goes up
        // for each copy, which is what the overlap check compares.
        joined[name] = bytes;
      }
    }
    EXPECT_EQ(tree.Contents(tag + "one"), joined);
    std::size_t one_files = 0;
    for (const auto& [name, bytes] : joined) one_files += name.back() != '/';
    EXPECT_EQ(one_files, files) << "shares overlap";
  }
  EXPECT_EQ(
      2, RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("one"), "--shard", "4/3"})
             .exit_code);
}

// --resume cuts again whatever another choice or another coordinate file would change, an
// older copy of the coordinate file too, and skips what it would not.
TEST(RunCommandTest, ResumingCutsAgainUnderOtherChoicesOrRegions) {
  TempTree tree;
  MakeTree(tree);
  tree.File("old.csv", "1,1,9,9\n");
  // The day's difference matters: a check that only asked whether the coordinate file is newer
  // than the outputs would miss the swap made at the end.
  std::filesystem::last_write_time(tree.Path("old.csv"),
                                   std::filesystem::last_write_time(tree.Path("r.csv")) -
                                       std::chrono::hours(24));
  // Returns the number of skipped images told in the summary, or 0 when the summary names none.
  auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"),
                                     "--subfolders", "--resume"};
    args.insert(args.end(), more.begin(), more.end());
    const SplitResult result = SplitChild(args, {}).Wait();
    EXPECT_EQ(0, result.exit_code) << result.err;
    std::smatch skipped;
    return std::regex_search(result.out, skipped, std::regex("([0-9]+) skipped"))
               ? std::stoi(skipped[1])
               : 0;
  };
  EXPECT_EQ(0, run({}));
  EXPECT_EQ(3, run({}));
  EXPECT_TRUE(tree.Contents("out").count(".orvandel-resume"));
  // Each choice differs from the one before, so its first run must cut all three images and its
  // second must skip them. The empty entry at the end returns to the defaults, which shows that
  // dropping an option counts as a change too.
  const std::vector<std::vector<std::string>> choices = {
      {"--gray"}, {"--quality", "80"}, {"--format", "png"}, {"--keep-dpi"}, {}};
  for (const std::vector<std::string>& choice : choices) {
    SCOPED_TRACE(choice.empty() ? "the defaults again" : choice[0]);
    EXPECT_EQ(0, run(choice));
    EXPECT_EQ(3, run(choice));
  }
  // The coordinate file replaced by an older copy of other regions.
  const auto before = tree.Contents("out");
  // With -p the copy keeps its old time, so r.csv changes its regions while its time goes back a
  // day.
  ASSERT_EQ(0, std::system(("cp -p " + ShellQuote(tree.Path("old.csv")) + " " +
                            ShellQuote(tree.Path("r.csv")))
                               .c_str()));
  EXPECT_EQ(0, run({}));
  // A summary without a skipped count also reads as 0, so the changed bytes prove that the image
  // was cut again.
  EXPECT_NE(before.at("p1001.JPG"), tree.Contents("out").at("p1001.JPG"));
}

// A second run given the same report is refused before it writes anything and names the run
// that holds it; the first run's report is left as it is.
TEST(RunCommandTest, TheReportIsHeldByOneRunAtATime) {
  TempTree tree;
  MakeTree(tree);
  tree.File("report.csv", "the first run's rows\r\n");
  // This process plays the first run by holding an exclusive lock, which is why the message must
  // name its process ID. The descriptor has to stay open until the program has ended, since
  // closing it gives up the lock. If the open fails, flock fails on -1, so the one check covers
  // both.
  const int held = ::open(tree.Path("report.csv").c_str(), O_RDONLY);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  const SplitResult result = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"),
                                       tree.Path("out"), "--report", tree.Path("report.csv")});
  ::close(held);
  EXPECT_EQ(2, result.exit_code);
  EXPECT_EQ("Cannot create file " + tree.Path("report.csv") + ".\n" + tree.Path("report.csv") +
                ": another run (process " + std::to_string(::getpid()) + ") writes it\n",
            result.err);
  EXPECT_EQ("the first run's rows\r\n", ReadText(tree.Path("report.csv")));
  EXPECT_TRUE(tree.Contents("out").empty());
}

// A report on a full disk ends the run with the reason, and the rows written stay whole.
TEST(RunCommandTest, AFullDiskEndsTheReportWithAWholeRow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  TempTree tree;
  MakeTree(tree);
  // With the three from MakeTree this makes 63 rows with long paths. Together they must outgrow
  // the 4 KiB mount, or the run would not meet a full disk.
  for (int i = 0; i < 60; ++i) tree.Image("in/c/long-name-of-a-page-" + std::to_string(i) + ".jpg", i);
  const std::string small = tree.Folder("small");
  if (std::system(("mount -t tmpfs -o size=4k tmpfs " + ShellQuote(small)).c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs";
  }
  const std::string report = small + "/report.csv";
  const SplitResult result = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"),
                                       tree.Path("out"), "--subfolders", "--report", report});
  // Read before the unmount, which takes the report with it. The unmount in turn comes before
  // ASSERT_GT, whose early return would leave the file system mounted.
  const std::string text = ReadText(report);
  std::system(("umount " + ShellQuote(small)).c_str());
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("Stream write error.\n" + std::string("No space left on device while writing ") +
                report + "\n",
            result.err.substr(result.err.find("Stream")));
  ASSERT_GT(text.size(), 1000u);
  std::size_t rows = 0;
  // Counts the CR LF pairs. If that equals the number of line feeds and the text ends with a pair,
  // the last row was not cut off in the middle.
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(rows));
  EXPECT_TRUE(text.ends_with("\r\n"));
}

}  // namespace
