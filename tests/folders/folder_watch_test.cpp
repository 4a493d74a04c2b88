/*
 * Drives a FolderWatch over temporary trees and checks which paths come out of Wait and Scan, and
 * when. A test builds the watch, changes the tree with plain file calls and gathers the reported
 * paths, often through Collect, since one Wait may bring just a part of them. How a file is judged
 * hangs on three things the tests vary: whether its writer closed it, how long ago it changed
 * against the settle time, and what the done test given to the constructor answers. The last test
 * turns to KeptFolder, which remembers an output folder and makes it again only inside the parent
 * that held it.
 */
#include "folders/folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using namespace std::chrono_literals;
using testing::TempTree;

// Answers false for each file, so nothing the watch finds is held back as handled already.
FolderWatch::DoneTest NothingDone() {
  return [](const std::string&, const struct stat&) { return false; };
}

// Everything the watch reports within `limit`, stopping once `expected` files came.
std::vector<std::string> Collect(FolderWatch& watch, std::size_t expected,
                                 std::chrono::milliseconds limit = 5000ms) {
  std::vector<std::string> files;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A batch may be empty or hold fewer files than awaited, so the time left is worked out anew on
  // each pass. A caller that wants to show that nothing extra comes asks for one file more than is
  // due and lets the limit run out.
  while (files.size() < expected && std::chrono::steady_clock::now() < deadline) {
    const WatchBatch batch = watch.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
    files.insert(files.end(), batch.files.begin(), batch.files.end());
  }
  return files;
}

// Sets access and modification time to a moment in 2001, older than any settle time used here.
// ASSERT_EQ needs a function returning void, and its failure leaves this helper, not the test that
// called it.
void SetOld(const std::string& path) {
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

TEST(FolderWatchTest, ReportsFilesOnlyOnceTheWriterClosedThem) {
  TempTree tree;
  FolderWatch watch({.top = tree.Root()}, NothingDone());
  // A polling watch gets no close events, so the checks below would say nothing about them.
  ASSERT_FALSE(watch.Polling());

  const std::string path = tree.Path("page.jpg");
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(4, ::write(file, "half", 4));
  // The options leave the settle time at its default, which has to be longer than these 300 ms: a
  // file that stands still that long is taken without a close.
  EXPECT_TRUE(watch.Wait(300ms).files.empty()) << "a file still open for writing is not whole";
  EXPECT_TRUE(watch.InFlight(path));
  ::close(file);
  // The close just before is what frees the path, and from then on it no longer counts as in
  // flight.
  EXPECT_EQ(std::vector<std::string>{path}, Collect(watch, 1));
  EXPECT_FALSE(watch.InFlight(path));
}

TEST(FolderWatchTest, ReportsMovedInFilesAndFoldersMadeLater) {
  TempTree tree;
  tree.Folder("in");
  tree.File("elsewhere/moved.jpg", "x");
  tree.File("elsewhere/batch/old.jpg", "x");
  SetOld(tree.Path("elsewhere/batch/old.jpg"));
  // Even a caller that counts every file done cannot have seen the files of a folder moved in.
  FolderWatch watch({.top = tree.Path("in"), .subfolders = true, .settle = 200ms},
                    [](const std::string&, const struct stat&) { return true; });

  // A rename brings the finished file in with one event for its name; no close follows that the
  // watch could wait for.
  std::filesystem::rename(tree.Path("elsewhere/moved.jpg"), tree.Path("in/moved.jpg"));
  // Both levels are made in one go, so "deeper" may exist before the watch can listen inside
  // "new". The watch has to look into a new folder as well as wait for its events.
  tree.Folder("in/new/deeper");
  std::this_thread::sleep_for(50ms);
  tree.File("in/new/deeper/late.jpg", "x");
  // Moving a folder in gives an event for the folder and none for old.jpg inside it, so that file
  // is found only by looking through the folder.
  std::filesystem::rename(tree.Path("elsewhere/batch"), tree.Path("in/batch"));

  const std::vector<std::string> files = Collect(watch, 3);
  // A set, because the order of arrival is not under test. A path reported twice would still show:
  // Collect stops at three entries, so another path would be missing.
  EXPECT_EQ((std::set<std::string>{tree.Path("in/moved.jpg"), tree.Path("in/new/deeper/late.jpg"),
                                   tree.Path("in/batch/old.jpg")}),
            std::set<std::string>(files.begin(), files.end()));
}

TEST(FolderWatchTest, LeavesOutHiddenNamesTheSkippedFolderAndSubfoldersNotAskedFor) {
  TempTree tree;
  tree.Folder("in/out");
  tree.Folder("in/sub");
  // The mask is in capitals and the files end in .jpg, so matching has to ignore case. The page in
  // in/out fits the mask too and is kept out by `skip` alone.
  FolderWatch deep(
      {.top = tree.Path("in"), .subfolders = true, .skip = tree.Path("in/out"), .mask = "*.JPG"},
      NothingDone());
  // Without a mask notes.txt counts as well, and without `subfolders` nothing below in/ does.
  FolderWatch flat({.top = tree.Path("in")}, NothingDone());

  tree.File("in/notes.txt", "x");
  tree.File("in/.partial.jpg", "x");
  tree.File("in/out/page001.JPG", "x");
  tree.File("in/sub/page.jpg", "x");
  tree.File("in/page.jpg", "x");

  // Three files are asked for where two are due, so Collect runs its full second and an extra path
  // would show. The vectors also fix the order, which is that of the writes above.
  EXPECT_EQ((std::vector<std::string>{tree.Path("in/sub/page.jpg"), tree.Path("in/page.jpg")}),
            Collect(deep, 3, 1000ms));
  // The events for this watch queued up while the other one was being read, so reading them late
  // loses nothing.
  EXPECT_EQ((std::vector<std::string>{tree.Path("in/notes.txt"), tree.Path("in/page.jpg")}),
            Collect(flat, 3, 1000ms));
}

// A link is made whole in one step and never closed: with a settle time far beyond the test's,
// links to old files (and the files of a linked folder) can only come at once.
TEST(FolderWatchTest, LinksToOldFilesAreWholeWhenMade) {
  TempTree tree;
  tree.Folder("in");
  for (const char* name : {"elsewhere/a.jpg", "elsewhere/b.jpg", "elsewhere/folder/c.jpg"}) {
    tree.File(name, "x");
    SetOld(tree.Path(name));
  }
  FolderWatch watch({.top = tree.Path("in"), .subfolders = true, .settle = 60s}, NothingDone());

  tree.Link("in/symbolic.jpg", tree.Path("elsewhere/a.jpg"));
  // A hard link shares the file's inode and with it the old modification time set above.
  ASSERT_EQ(0, ::link(tree.Path("elsewhere/b.jpg").c_str(), tree.Path("in/hard.jpg").c_str()));
  tree.Link("in/linked", tree.Path("elsewhere/folder"));
  // A link to nothing leads to no file to cut and is not among the three expected paths.
  tree.Link("in/nothing.jpg", tree.Path("elsewhere/missing.jpg"));

  const std::vector<std::string> files = Collect(watch, 3);
  EXPECT_EQ((std::set<std::string>{tree.Path("in/symbolic.jpg"), tree.Path("in/hard.jpg"),
                                   tree.Path("in/linked/c.jpg")}),
            std::set<std::string>(files.begin(), files.end()));
  EXPECT_FALSE(watch.InFlight(tree.Path("in/symbolic.jpg")));
}

// A writer that keeps its file open, and a link to a file just written, give no close: both are
// taken once they stood still for the settle time, not before.
TEST(FolderWatchTest, WhatNoCloseFollowsIsTakenOnceItStandsStill) {
  TempTree tree;
  tree.Folder("in");
  // Not passed through SetOld, so its modification time is now and the link to it has to wait for
  // the settle time.
  tree.File("elsewhere/recent.jpg", "x");
  FolderWatch watch({.top = tree.Path("in"), .settle = 300ms}, NothingDone());

  const std::string open_path = tree.Path("in/open.jpg");
  const int file = ::open(open_path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(4, ::write(file, "half", 4));
  tree.Link("in/recent.jpg", tree.Path("elsewhere/recent.jpg"));
  EXPECT_TRUE(watch.Wait(100ms).files.empty()) << "taken before the settle time";
  EXPECT_TRUE(watch.InFlight(open_path));

  // The writer is closed only after these checks, so the open file can have been reported only for
  // standing still.
  const std::vector<std::string> files = Collect(watch, 2);
  EXPECT_EQ((std::set<std::string>{open_path, tree.Path("in/recent.jpg")}),
            std::set<std::string>(files.begin(), files.end()));
  EXPECT_FALSE(watch.InFlight(open_path));
  ::close(file);
}

TEST(FolderWatchTest, PollingWaitsUntilAFileStopsChanging) {
  TempTree tree;
  FolderWatch watch({.top = tree.Root(), .poll = true, .settle = 300ms}, NothingDone());
  ASSERT_TRUE(watch.Polling());

  const std::string path = tree.Path("slow.jpg");
  // Each pass appends and then waits 100 ms, a third of the settle time. The eight passes take
  // about 800 ms in all, so the file is held back only if each change starts the settle time
  // afresh.
  for (int chunk = 0; chunk < 8; ++chunk) {
    FILE* file = std::fopen(path.c_str(), "ab");
    std::fputs("chunk", file);
    std::fclose(file);
    EXPECT_TRUE(watch.Wait(100ms).files.empty()) << "taken while growing, after chunk " << chunk;
  }
  EXPECT_EQ(std::vector<std::string>{path}, Collect(watch, 1));
}

TEST(FolderWatchTest, ScanTakesSettledFilesAtOnceAndTracksRecentOnes) {
  TempTree tree;
  tree.File("old.jpg", "x");
  SetOld(tree.Path("old.jpg"));
  tree.File("done.jpg", "x");
  SetOld(tree.Path("done.jpg"));
  tree.File("recent.jpg", "x");
  FolderWatch watch({.top = tree.Root(), .settle = 300ms},
                    [](const std::string& path, const struct stat&) {
                      return path.ends_with("/done.jpg");
                    });

  // old.jpg is past the settle time and comes at once. done.jpg is just as old but the done test
  // claims it, and recent.jpg is too young, so it is left for a later Wait.
  EXPECT_EQ(std::vector<std::string>{tree.Path("old.jpg")}, watch.Scan());
  EXPECT_EQ(std::vector<std::string>{tree.Path("recent.jpg")}, Collect(watch, 1));
}

TEST(FolderWatchTest, LostEventsAskForARescan) {
  TempTree tree;
  FolderWatch watch({.top = tree.Root()}, NothingDone());
  // More events than the kernel queues by default (16384) before the watch reads any.
  for (int index = 0; index < 9000; ++index) {
    // Making and closing a file are two events, so 9000 files give 18000.
    tree.File("f" + std::to_string(index) + ".jpg");
  }
  bool rescan = false;
  // The kernel puts its overflow mark behind the events that still fitted, so several batches may
  // pass before `rescan` is set.
  for (int look = 0; look < 10 && !rescan; ++look) rescan = watch.Wait(100ms).rescan;
  EXPECT_TRUE(rescan);
}

// Lost events may hold the close of a file seen being made, and the making of a folder: after
// the rescan the file is taken once it settles, and what arrives in the folder is seen.
TEST(FolderWatchTest, AfterLostEventsNoFileStaysInFlightAndNewFoldersAreWatched) {
  TempTree tree;
  tree.Folder("in");
  FolderWatch watch({.top = tree.Path("in"), .subfolders = true, .settle = 300ms}, NothingDone());
  const std::string open_path = tree.Path("in/open.jpg");
  const int file = ::open(open_path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  // This Wait reads the making of the file before the flood, so the watch knows it as in flight
  // when its close gets lost.
  EXPECT_TRUE(watch.Wait(50ms).files.empty());
  ASSERT_TRUE(watch.InFlight(open_path));

  for (int index = 0; index < 9000; ++index) tree.File("in/f" + std::to_string(index) + ".jpg");
  // Made once the queue is full, so its event is lost too.
  tree.Folder("in/made");
  ::close(file);
  // The file may settle while the events are being written, so every batch counts.
  std::set<std::string> files;
  bool rescan = false;
  for (int look = 0; look < 10 && !rescan; ++look) {
    const WatchBatch batch = watch.Wait(100ms);
    files.insert(batch.files.begin(), batch.files.end());
    rescan = batch.rescan;
  }
  ASSERT_TRUE(rescan);
  // A caller answers `rescan` with Scan, and only this can find in/made, whose event is gone.
  // late.jpg is written afterwards, so it tests the listening in that folder and not the look
  // through it.
  watch.Scan();
  tree.File("in/made/late.jpg", "x");

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while ((files.count(open_path) == 0 || files.count(tree.Path("in/made/late.jpg")) == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    const WatchBatch batch = watch.Wait(1s);
    files.insert(batch.files.begin(), batch.files.end());
  }
  EXPECT_EQ(1u, files.count(open_path));
  EXPECT_EQ(1u, files.count(tree.Path("in/made/late.jpg")));
  EXPECT_FALSE(watch.InFlight(open_path));
}

TEST(FolderWatchTest, InterruptEndsAWaitAtOnce) {
  TempTree tree;
  FolderWatch watch({.top = tree.Root()}, NothingDone());
  std::thread interrupter([&watch] {
    std::this_thread::sleep_for(50ms);
    watch.Interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(watch.Wait(10s).files.empty());
  interrupter.join();
  // The bound lies between the 50 ms after which the interrupt comes and the 10 s the wait would
  // last, with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(FolderWatchTest, AMissingFolderIsRefusedWithItsName) {
  TempTree tree;
  try {
    FolderWatch watch({.top = tree.Path("missing")}, NothingDone());
    FAIL() << "no failure";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(tree.Path("missing"), failure.Path());
    EXPECT_STREQ("No such file or directory", failure.what());
  }
}

TEST(KeptFolderTest, ADeletedFolderIsMadeAgainOnlyInTheFolderThatHeldIt) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and get the tree of their own
    // row as argument.
    void (*change)(const TempTree& tree);
    // Read only in rows without a failure: what the first Renew after the change returns.
    bool renewed;
    const char* failure;  // "" when none
  };
  const Case cases[] = {
      {"untouched", [](const TempTree&) {}, false, ""},
      {"deleted", [](const TempTree& tree) { std::filesystem::remove(tree.Path("share/out")); },
       true, ""},
      {"replaced by another folder",
       [](const TempTree& tree) {
         // Moved away and not deleted: the old folder lives on, so the new one at this path cannot
         // be given its inode number.
         std::filesystem::rename(tree.Path("share/out"), tree.Path("old"));
         tree.Folder("share/out");
       },
       true, ""},
      {"deleted, and the folder that held it another one",
       [](const TempTree& tree) {
         std::filesystem::remove(tree.Path("share/out"));
         std::filesystem::rename(tree.Path("share"), tree.Path("unmounted"));
         tree.Folder("share");
       },
       false,
       "No such file or directory: the output folder is gone, and the folder that held it is "
       "gone or another one (a share unmounted?): not made again"},
      {"a file in its place",
       [](const TempTree& tree) {
         std::filesystem::remove(tree.Path("share/out"));
         tree.File("share/out", "x");
       },
       false, "Not a directory: "},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    tree.Folder("share/out");
    KeptFolder kept(tree.Path("share/out"));
    row.change(tree);
    if (row.failure[0] == '\0') {
      EXPECT_EQ(row.renewed, kept.Renew());
      EXPECT_TRUE(std::filesystem::is_directory(tree.Path("share/out")));
      EXPECT_TRUE(kept.Unchanged());
      EXPECT_FALSE(kept.Renew()) << "a second look finds the folder of the first";
      continue;
    }
    EXPECT_FALSE(kept.Unchanged());
    try {
      kept.Renew();
      ADD_FAILURE() << "no failure";
    } catch (const EInOutError& failure) {
      EXPECT_EQ(tree.Path("share/out"), failure.Path());
      // Message and cause are joined here, so a failure without a cause ends in a colon and a
      // space, as in the last row.
      EXPECT_EQ(row.failure, std::string(failure.what()) + ": " + failure.Cause());
    }
    // Asks for a directory and not for mere existence, since in the last row a file stands at that
    // path.
    EXPECT_FALSE(std::filesystem::is_directory(tree.Path("share/out"))) << "made where unsafe";
  }
}

}  // namespace
}  // namespace orvandel
