// Runs of the built orvandel-split under faults provoked on purpose: a full disk, outputs that
// cannot be replaced, folders and files that change during the run, unreadable folders and
// links that loop. Every run must end with the right message, and no source may change.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/usable_cpus.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_to_jpeg.h"
#include "support/little_endian.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::Bitmap;
using orvandel::testing::PutLe;
using orvandel::testing::TempTree;

// Noise compresses badly, so its JPEG outputs are large: a region of it outgrows a pipe.
std::string NoisyJpeg(int width, int height) {
  Bitmap bitmap(width, height);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 3 * width; ++x) {
      state = state * 1103515245 + 12345;
      bitmap.Row(y)[x] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return orvandel::EncodeJpeg(bitmap);
}

// Every file below `relative` with its bytes: the checksum of a tree, exact.
std::map<std::string, std::string> Sources(const TempTree& tree, const char* relative = "in") {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : tree.Contents(relative)) {
    if (name.back() != '/') files[name] = bytes;
  }
  return files;
}

TEST(ProvokedFaultsTest, AFullDiskEndsWithAStreamWriteErrorAndKeepsReplacedOutputs) {
  TempTree tree;
  tree.File("r.csv", "0,0,200,200\n");
  tree.File("in/a.jpg", NoisyJpeg(200, 200));
  // An older output, which the run replaces: the failed replacement must leave it whole.
  tree.File("out/a001.JPG", NoisyJpeg(30, 20));
  const auto sources = Sources(tree);
  const auto outputs = Sources(tree, "out");
  ASSERT_GT(sources.at("a.jpg").size(), 8192u);

  const std::string output = tree.Path("out");
  SplitChild child({"run", tree.Path("r.csv"), tree.Path("in"), output, "--jobs", "1"}, [] {
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  const SplitResult result = child.Wait();
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("Stream write error.\n" + tree.Path("in/a.jpg") + ": File too large while writing " +
                output + "/a001.JPG\n",
            result.err);
  EXPECT_EQ(sources, Sources(tree));
  // No part of the new output appears under its name; no hidden file is left anywhere.
  EXPECT_EQ(outputs, Sources(tree, "out"));
  EXPECT_EQ(1u, tree.Contents("out").size());
}

TEST(ProvokedFaultsTest, AnOutputThatCannotBeReplacedEndsTheRun) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n2,2,8,8\n");
  tree.Image("in/a.jpg", 1);
  tree.Image("in/b.bmp", 2);
  const auto before = Sources(tree);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> block;  // blocks out/b002.BMP
  };
  const Case cases[] = {
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"read-only file",
       [](const std::string& path) {
         std::ofstream(path) << "old";
         ::chmod(path.c_str(), 0444);
       }},
      {"link to a folder",
       [&tree](const std::string& path) {
         std::filesystem::create_directory_symlink(tree.Path("in"), path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tree.Path("out"));
    const std::string blocked = tree.Folder("out") + "/b002.BMP";
    c.block(blocked);
    const SplitResult result =
        RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--jobs", "1"});
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ("Cannot create file " + blocked + ".\n" + tree.Path("in/b.bmp") +
                  ": a folder or a read-only file has that name\n",
              result.err);
    EXPECT_EQ(before, Sources(tree));
    // The outputs before the blocked one are written.
    EXPECT_EQ(1u, tree.Contents("out").count("b001.BMP"));
  }
}

// Outputs replace what their path holds, never the file that a link or another hard link at
// that path leads to.
TEST(ProvokedFaultsTest, LinksAtOutputPathsNeverCarryTheWriteToASource) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n2,2,8,8\n");
  tree.Image("in/a.jpg", 1);
  tree.Image("in/keep.jpg", 2);
  tree.Folder("out");
  std::filesystem::create_symlink(tree.Path("in/keep.jpg"), tree.Path("out/a001.JPG"));
  std::filesystem::create_hard_link(tree.Path("in/keep.jpg"), tree.Path("out/a002.JPG"));
  const auto before = Sources(tree);

  const SplitResult result =
      RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out")});
  EXPECT_EQ(0, result.exit_code) << result.err;
  EXPECT_EQ(before, Sources(tree));
  EXPECT_FALSE(std::filesystem::is_symlink(tree.Path("out/a001.JPG")));
  EXPECT_NE(before.at("keep.jpg"), ReadText(tree.Path("out/a002.JPG")));
}

// The run stops inside its first output, a named pipe the test holds: the walk has listed the
// folder by then, and the test changes the tree before it lets the run go on. The output is far
// larger than a pipe holds, so the run waits in its write until the test reads it all.
class PausedRun {
 public:
  PausedRun(const TempTree& tree, const std::string& output) : fifo_(output + "/a001.JPG") {
    ::mkfifo(fifo_.c_str(), 0666);
    child_ = std::make_unique<SplitChild>(std::initializer_list<std::string>{
        "run", tree.Path("r.csv"), tree.Path("in"), output, "--jobs", "1"});
    // Meets the run's open of the pipe.
    reader_ = ::open(fifo_.c_str(), O_RDONLY);
  }

  SplitResult Finish() {
    char chunk[4096];
    while (::read(reader_, chunk, sizeof chunk) > 0) {
    }
    ::close(reader_);
    return child_->Wait();
  }

  const std::string& Fifo() const { return fifo_; }

 private:
  std::string fifo_;
  std::unique_ptr<SplitChild> child_;
  int reader_ = -1;
};

void MakePausableTree(const TempTree& tree) {
  tree.File("r.csv", "0,0,400,400\n0,0,10,10\n");
  tree.File("in/a.jpg", NoisyJpeg(400, 400));
  tree.Image("in/b.jpg", 2);
  tree.Image("in/c.bmp", 3);
  tree.Folder("out");
}

// As `taskset -c N` does: the first CPU this process may use becomes the only one.
void PinToOneCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  ::sched_getaffinity(0, sizeof set, &set);
  int first = 0;
  while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &set)) ++first;
  CPU_ZERO(&set);
  CPU_SET(first, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// A run of more images than workers whose outputs are named pipes that nobody reads yet: each
// worker stops in the open of its image's output and none ends while images wait, so once the
// walk is over the run's threads differ from another's only by their number of workers.
class BlockedRun {
 public:
  BlockedRun(const TempTree& tree, const std::string& name, int images,
             const std::vector<std::string>& options, const std::function<void()>& in_child = {}) {
    // Written once: another run of the test may be reading it already.
    if (!std::filesystem::exists(tree.Path("r.csv"))) tree.File("r.csv", "0,0,10,10\n");
    const std::string output = tree.Folder("out-" + name);
    for (int i = 0; i < images; ++i) {
      const std::string stem = "p" + std::to_string(1000 + i);
      tree.Image("in-" + name + "/" + stem + ".jpg", i);
      outputs_.push_back(output + "/" + stem + "001.JPG");
      ::mkfifo(outputs_.back().c_str(), 0666);
    }
    std::vector<std::string> args{"run", tree.Path("r.csv"), tree.Path("in-" + name), output};
    args.insert(args.end(), options.begin(), options.end());
    child_ = std::make_unique<SplitChild>(args, in_child);
  }

  // The run's threads once their number has held for a fifth of a second.
  int SteadyThreads() const {
    const std::string tasks = "/proc/" + std::to_string(child_->Pid()) + "/task";
    int count = -1;
    for (int same = 0, i = 0; same < 20 && i < 1000; ++i) {
      int now = 0;
      for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        now += task.is_directory() ? 1 : 0;
      }
      same = now == count ? same + 1 : 0;
      count = now;
      ::usleep(10'000);
    }
    return count;
  }

  // The files the run has mapped: its program and the libraries loaded so far.
  std::string Maps() const { return ReadText("/proc/" + std::to_string(child_->Pid()) + "/maps"); }

  // Reads every output in walk order, which lets the run finish.
  SplitResult Finish() {
    for (const std::string& output : outputs_) ReadText(output);
    return child_->Wait();
  }

 private:
  std::vector<std::string> outputs_;
  std::unique_ptr<SplitChild> child_;
};

// Without --jobs a run starts as many workers as --jobs N would, N being the CPUs it may use:
// all of them, or one under `taskset -c 0`.
TEST(ProvokedFaultsTest, ByDefaultARunStartsOneWorkerPerCpuItMayUse) {
  TempTree tree;
  const int cpus = orvandel::UsableCpus();
  const struct {
    const char* name;
    int jobs;
    std::function<void()> in_child;
  } cases[] = {{"all", cpus, {}}, {"one", 1, PinToOneCpu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockedRun chosen(tree, std::string(c.name) + "-chosen", c.jobs + 2,
                      {"--jobs", std::to_string(c.jobs)}, c.in_child);
    BlockedRun by_default(tree, std::string(c.name) + "-default", c.jobs + 2, {}, c.in_child);
    const int chosen_threads = chosen.SteadyThreads();
    EXPECT_EQ(chosen_threads, by_default.SteadyThreads());
    EXPECT_EQ(0, chosen.Finish().exit_code);
    EXPECT_EQ(0, by_default.Finish().exit_code);
    // Each of the chosen workers shows as a thread.
    EXPECT_GE(chosen_threads, c.jobs + 1);
  }
}

// A run of JPEG pages loads none of the libraries that only other kinds of file need, and a
// run that writes PNG outputs still gets its codec, loaded when the first output needs it.
TEST(ProvokedFaultsTest, ARunOfJpegPagesLoadsOnlyTheLibrariesItNeeds) {
  TempTree tree;
  const char* unneeded[] = {"libpng", "libtiff", "libqpdf", "libfftw3f", "libgnutls"};
  BlockedRun jpeg(tree, "jpeg", 3, {"--jobs", "1"});
  jpeg.SteadyThreads();
  const std::string maps = jpeg.Maps();
  EXPECT_NE(std::string::npos, maps.find("libjpeg"));
  for (const char* library : unneeded) EXPECT_EQ(std::string::npos, maps.find(library)) << library;
  EXPECT_EQ(0, jpeg.Finish().exit_code);

  tree.Image("in-png/p.jpg", 1);
  tree.Folder("out-png");
  const SplitResult png = RunSplit({"run", tree.Path("r.csv"), tree.Path("in-png"),
                                    tree.Path("out-png"), "--format", "png"});
  EXPECT_EQ(0, png.exit_code) << png.err;
  EXPECT_EQ("\x89PNG", ReadText(tree.Path("out-png/p001.PNG")).substr(0, 4));
}

TEST(ProvokedFaultsTest, ASourceThatVanishesAfterTheListingEndsTheRun) {
  TempTree tree;
  MakePausableTree(tree);
  PausedRun run(tree, tree.Path("out"));
  std::filesystem::remove(tree.Path("in/b.jpg"));
  const auto before = Sources(tree);
  const SplitResult result = run.Finish();
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("Cannot open file " + tree.Path("in/b.jpg") + ".\n" + tree.Path("in/b.jpg") +
                ": No such file or directory\n",
            result.err);
  EXPECT_EQ(before, Sources(tree));
  EXPECT_TRUE(std::filesystem::is_regular_file(tree.Path("out/a002.JPG")));
}

TEST(ProvokedFaultsTest, AnOutputFolderRemovedDuringTheRunEndsIt) {
  TempTree tree;
  MakePausableTree(tree);
  const auto before = Sources(tree);
  PausedRun run(tree, tree.Path("out"));
  std::filesystem::remove(run.Fifo());
  std::filesystem::remove(tree.Path("out"));
  const SplitResult result = run.Finish();
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("Cannot create file " + tree.Path("out/a002.JPG") + ".\n" + tree.Path("in/a.jpg") +
                ": the output folder " + tree.Path("out/") + " does not exist\n",
            result.err);
  EXPECT_EQ(before, Sources(tree));
  EXPECT_FALSE(std::filesystem::exists(tree.Path("out")));
}

// A source larger than the memory the process may take ends the run with the system's own
// message, never the standard library's. Address sanitizers need far more address space than
// the limit, so the check runs on the plain build only.
TEST(ProvokedFaultsTest, ASourceTooLargeForMemoryGivesOutOfSystemResources) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold under AddressSanitizer";
#endif
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  // A run-length coded BMP, whose pixel data is read whole: 1 GiB of it.
  std::string bmp = "BM";
  for (const std::uint32_t field : {0u, 0u, 54u + 1024u, 40u, 10u, 10u}) PutLe(bmp, field, 4);
  PutLe(bmp, 1, 2);
  PutLe(bmp, 8, 2);
  PutLe(bmp, 1, 4);
  PutLe(bmp, 0, 20);
  tree.File("in/a.bmp", bmp);
  std::filesystem::resize_file(tree.Path("in/a.bmp"), std::uintmax_t{1} << 30);
  tree.Folder("out");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"cut", tree.Path("r.csv"), tree.Path("in/a.bmp"),
                                 tree.Path("out/")},
        std::vector<std::string>{"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out")}}) {
    SCOPED_TRACE(args[0]);
    SplitChild child(args, [] {
      // One malloc arena: each thread's own would take 64 MiB of the address space.
      ::setenv("MALLOC_ARENA_MAX", "1", 1);
      const rlimit limit{512 << 20, 512 << 20};
      ::setrlimit(RLIMIT_AS, &limit);
    });
    const SplitResult result = child.Wait();
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ("Out of system resources.\n" + tree.Path("in/a.bmp") +
                  ": the image needs more memory than there is\n",
              result.err);
  }
  EXPECT_TRUE(tree.Contents("out").empty());
}

// Killed while its second output is being written (a named pipe the test holds), the run has
// its first output finished under a temporary name only: no output name holds a partial or
// uncommitted file, and the next run removes what the killed one left.
TEST(ProvokedFaultsTest, AKilledRunLeavesNoPartialOutputAndTheNextRunClearsItsLeftovers) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n0,0,400,400\n");
  tree.File("in/a.jpg", NoisyJpeg(400, 400));
  const std::string fifo = tree.Folder("out") + "/a002.JPG";
  ::mkfifo(fifo.c_str(), 0666);
  SplitChild child({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out")});
  const int reader = ::open(fifo.c_str(), O_RDONLY);
  char byte;
  ASSERT_EQ(1, ::read(reader, &byte, 1));
  child.Kill(SIGKILL);
  EXPECT_EQ(-SIGKILL, child.Wait().exit_code);
  ::close(reader);
  std::filesystem::remove(fifo);
  const auto left = tree.Contents("out");
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(0u, left.begin()->first.find(".a001.JPG.orvandel-")) << left.begin()->first;

  const SplitResult result =
      RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out")});
  EXPECT_EQ(0, result.exit_code) << result.err;
  const auto out = tree.Contents("out");
  EXPECT_EQ((std::vector<std::string>{"a001.JPG", "a002.JPG"}),
            (std::vector<std::string>{out.begin()->first, std::next(out.begin())->first}));
  EXPECT_EQ(2u, out.size());
}

// A signal stops the run cleanly: the image begun (held in a named pipe the test reads) is
// finished and put in place, no later image starts, nothing temporary stays, and the exit
// code tells the signal; a run resumed afterwards completes the work. A second signal ends the
// run at once, still leaving nothing temporary.
TEST(ProvokedFaultsTest, SignalsStopTheRunCleanly) {
  struct Case {
    int signal;
    bool twice;
    int exit_code;
  };
  for (const Case c :
       {Case{SIGINT, false, 130}, Case{SIGTERM, false, 143}, Case{SIGINT, true, 130}}) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.twice ? " twice" : ""));
    TempTree tree;
    tree.File("r.csv", "0,0,10,10\n0,0,400,400\n");
    tree.File("in/a.jpg", NoisyJpeg(400, 400));
    tree.Image("in/b.jpg", 2);
    tree.Image("in/c.bmp", 3);
    const std::string fifo = tree.Folder("out") + "/a002.JPG";
    ::mkfifo(fifo.c_str(), 0666);
    SplitChild child({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--jobs", "1"});
    const int reader = ::open(fifo.c_str(), O_RDONLY);
    char chunk[4096];
    ASSERT_EQ(1, ::read(reader, chunk, 1));
    child.Kill(c.signal);
    // The signal has been taken once its notice is out.
    EXPECT_TRUE(child.WaitForErr("stopping"));
    if (c.twice) {
      child.Kill(c.signal);
    } else {
      while (::read(reader, chunk, sizeof chunk) > 0) {
      }
    }
    const SplitResult result = child.Wait();
    ::close(reader);
    EXPECT_EQ(c.exit_code, result.exit_code) << result.err;
    std::filesystem::remove(fifo);
    const auto out = tree.Contents("out");
    if (c.twice) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    EXPECT_NE(std::string::npos, result.out.find("1 images, 2 files written, interrupted, "))
        << result.out;
    EXPECT_EQ(1u, out.size());
    EXPECT_EQ(1u, out.count("a001.JPG"));

    const SplitResult resumed =
        RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--resume"});
    EXPECT_EQ(0, resumed.exit_code) << resumed.err;
    // The six outputs and the resume manifest.
    EXPECT_EQ(7u, tree.Contents("out").size());
    EXPECT_EQ(1u, tree.Contents("out").count(".orvandel-resume"));
  }
}

TEST(ProvokedFaultsTest, AFolderLinkBackUpTheTreeIsWalkedOnce) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Image("in/a.jpg", 1);
  tree.Image("in/sub/b.jpg", 2);
  std::filesystem::create_directory_symlink("..", tree.Path("in/sub/up"));
  std::filesystem::create_directory_symlink(tree.Path("in"), tree.Path("in/sub/top"));
  tree.Folder("out");
  const auto before = Sources(tree);

  const SplitResult result = RunSplit(
      {"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--subfolders", "--mirror"});
  EXPECT_EQ(0, result.exit_code) << result.err;
  EXPECT_EQ(0u, result.out.find("2 images, 2 files written")) << result.out;
  EXPECT_EQ(
      (std::map<std::string, std::string>{{"a001.JPG", ""}, {"sub/", ""}, {"sub/b001.JPG", ""}}),
      [&] {
        auto out = tree.Contents("out");
        for (auto& [name, bytes] : out) bytes.clear();
        return out;
      }());
  EXPECT_EQ(before, Sources(tree));
}

// The kernel enforces permissions only for other users: the run goes as nobody.
TEST(ProvokedFaultsTest, AnUnreadableSubfolderEndsTheRunWithTheSystemsText) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Image("in/a.jpg", 1);
  tree.Image("in/locked/b.jpg", 2);
  tree.Folder("out");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root())) {
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0644);
  }
  ::chmod(tree.Root().c_str(), 0755);
  ::chmod(tree.Path("in/locked").c_str(), 0);
  const auto before = Sources(tree);

  SplitChild child(
      {"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--subfolders"}, [] {
        const gid_t none[] = {0};
        if (::setgroups(0, none) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
          ::_exit(126);
        }
      });
  const SplitResult result = child.Wait();
  ::chmod(tree.Path("in/locked").c_str(), 0755);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("Permission denied.\n" + tree.Path("in/locked") + "\n", result.err);
  EXPECT_EQ(before, Sources(tree));
  EXPECT_EQ(1u, tree.Contents("out").count("a001.JPG"));
}

}  // namespace
