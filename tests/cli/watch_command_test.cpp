#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "support/form_pages.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::testing::TempTree;

// What a folder holds for the operator: hidden files (the resume manifest) left out.
std::map<std::string, std::string> Visible(const TempTree& tree, const std::string& folder) {
  std::map<std::string, std::string> visible;
  for (const auto& [name, bytes] : tree.Contents(folder)) {
    if (name[0] != '.' && name.find("/.") == std::string::npos) visible[name] = bytes;
  }
  return visible;
}

// Waits up to ten seconds for `folder` to hold what one clean run over the input tree writes.
bool WaitForRunTree(const TempTree& tree, const std::string& folder,
                    const std::map<std::string, std::string>& expected) {
  for (int look = 0; look < 200; ++look) {
    if (Visible(tree, folder) == expected) return true;
    ::usleep(50'000);
  }
  return false;
}

// The outputs of one clean run over the input tree as it is now.
std::map<std::string, std::string> CleanRun(const TempTree& tree,
                                            std::initializer_list<std::string> options) {
  std::filesystem::remove_all(tree.Path("clean"));
  tree.Folder("clean");
  std::vector<std::string> args{"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("clean")};
  args.insert(args.end(), options);
  SplitChild run(args, {});
  const SplitResult result = run.Wait();
  EXPECT_EQ(0, result.exit_code) << result.err;
  return Visible(tree, "clean");
}

SplitChild StartWatch(const TempTree& tree, std::initializer_list<std::string> options) {
  std::vector<std::string> args{"watch", tree.Path("r.csv"), tree.Path("in"), tree.Path("out")};
  args.insert(args.end(), options);
  return SplitChild(args, {});
}

// Pages copied in, moved in and put in a folder made later are cut; after a SIGKILL the
// restarted watch cuts what arrived meanwhile; the output tree is always that of one clean run,
// and SIGTERM ends the watch with exit code 0.
TEST(WatchCommandTest, ArrivalsAndARestartLeaveTheTreeOfOneRun) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n5,5,20,20\n");
  tree.Image("in/first.jpg", 1);
  tree.Folder("out");
  const std::initializer_list<std::string> options = {"--subfolders", "--mirror", "--jobs", "2"};
  {
    SplitChild watch = StartWatch(tree, options);
    ASSERT_TRUE(watch.WaitForErr("watching"));
    EXPECT_TRUE(WaitForRunTree(tree, "out", CleanRun(tree, options)));

    tree.Image("in/copied.bmp", 2);
    tree.Image("elsewhere/moved.jpg", 3);
    std::filesystem::rename(tree.Path("elsewhere/moved.jpg"), tree.Path("in/moved.jpg"));
    tree.Folder("in/later/deeper");
    tree.Image("in/later/deeper/p.jpg", 4);
    EXPECT_TRUE(WaitForRunTree(tree, "out", CleanRun(tree, options)));

    watch.Kill(SIGKILL);
    EXPECT_EQ(-SIGKILL, watch.Wait().exit_code);
  }
  tree.Image("in/while-down.jpg", 5);
  tree.Image("in/copied.bmp", 6);  // replaced: cut again
  SplitChild watch = StartWatch(tree, options);
  EXPECT_TRUE(WaitForRunTree(tree, "out", CleanRun(tree, options)));
  watch.Kill(SIGTERM);
  const SplitResult result = watch.Wait();
  EXPECT_EQ(0, result.exit_code) << result.err;
  EXPECT_NE(std::string::npos, result.out.find("cut " + tree.Path("in/while-down.jpg") + ": 2 files\n"))
      << result.out;
}

// With flat output the later image in walk order keeps the shared names, also when the earlier
// one arrives last.
TEST(WatchCommandTest, TheLaterImageInWalkOrderWinsWhicheverArrivesFirst) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Folder("in/b");
  tree.Folder("out");
  SplitChild watch = StartWatch(tree, {"--subfolders"});
  ASSERT_TRUE(watch.WaitForErr("watching"));
  tree.Image("in/b/p.jpg", 1);
  EXPECT_TRUE(WaitForRunTree(tree, "out", CleanRun(tree, {"--subfolders"})));
  tree.Image("in/p.jpg", 2);
  const auto expected = CleanRun(tree, {"--subfolders"});
  ::sleep(1);
  EXPECT_TRUE(WaitForRunTree(tree, "out", expected));
  watch.Kill(SIGTERM);
  EXPECT_EQ(0, watch.Wait().exit_code);
}

// With --forms each page that arrives goes to its form's folder.
TEST(WatchCommandTest, FormsSortThePagesThatArrive) {
  namespace forms = orvandel::forms;
  auto page_of = [](unsigned form, unsigned fill) {
    forms::Page page(827, 1170);
    forms::FillIn(page, forms::DrawLayout(page, form), fill);
    return forms::Jpeg(page, 90);
  };
  TempTree tree;
  tree.File("forms/invoice.jpg", page_of(1, 1));
  tree.File("forms/invoice.csv", "50,50,400,150\n");
  tree.File("forms/order.jpg", page_of(2, 1));
  tree.File("forms/order.csv", "40,40,300,120\n70,1000,400,1100\n");
  tree.Folder("in");
  tree.Folder("out");
  SplitChild watch({"watch", "--forms", tree.Path("forms"), tree.Path("in"), tree.Path("out")},
                   {});
  ASSERT_TRUE(watch.WaitForErr("watching"));
  tree.File("in/a.jpg", page_of(2, 2));
  tree.File("in/b.jpg", page_of(1, 3));
  for (int look = 0; look < 200 && !(std::filesystem::exists(tree.Path("out/invoice/b001.JPG")) &&
                                      std::filesystem::exists(tree.Path("out/order/a002.JPG")));
       ++look) {
    ::usleep(50'000);
  }
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Visible(tree, "out")) names.push_back(name);
  EXPECT_EQ((std::vector<std::string>{"invoice/", "invoice/b001.JPG", "order/", "order/a001.JPG",
                                      "order/a002.JPG"}),
            names);
  watch.Kill(SIGTERM);
  EXPECT_EQ(0, watch.Wait().exit_code);
}

// Links are never closed by a writer, yet a clean run cuts them.
TEST(WatchCommandTest, LinksDroppedInAreCut) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Image("elsewhere/a.jpg", 1);
  tree.Image("elsewhere/b.jpg", 2);
  tree.Folder("in");
  tree.Folder("out");
  SplitChild watch = StartWatch(tree, {"--settle", "0.2"});
  ASSERT_TRUE(watch.WaitForErr("watching"));
  tree.Link("in/symbolic.jpg", tree.Path("elsewhere/a.jpg"));
  ASSERT_EQ(0, ::link(tree.Path("elsewhere/b.jpg").c_str(), tree.Path("in/hard.jpg").c_str()));
  EXPECT_TRUE(watch.WaitForOut("cut " + tree.Path("in/symbolic.jpg") + ": 1 files\n"));
  EXPECT_TRUE(watch.WaitForOut("cut " + tree.Path("in/hard.jpg") + ": 1 files\n"));
  EXPECT_EQ(CleanRun(tree, {}), Visible(tree, "out"));
  watch.Kill(SIGTERM);
  EXPECT_EQ(0, watch.Wait().exit_code);
}

// A deleted output folder is made again, and the next arrival leaves in it what a clean run
// writes, the images cut before included.
TEST(WatchCommandTest, ADeletedOutputFolderIsMadeAgain) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Folder("in");
  tree.Folder("out");
  SplitChild watch = StartWatch(tree, {});
  ASSERT_TRUE(watch.WaitForErr("watching"));
  tree.Image("in/a.jpg", 1);
  ASSERT_TRUE(watch.WaitForOut("cut " + tree.Path("in/a.jpg")));
  std::filesystem::remove_all(tree.Path("out"));
  tree.Image("in/b.jpg", 2);
  EXPECT_TRUE(watch.WaitForErr("the output folder " + tree.Path("out") +
                               " was gone or replaced: looking at the whole tree again\n"));
  EXPECT_TRUE(watch.WaitForOut("cut " + tree.Path("in/b.jpg")));
  EXPECT_EQ(CleanRun(tree, {}), Visible(tree, "out"));
  watch.Kill(SIGTERM);
  const SplitResult result = watch.Wait();
  EXPECT_EQ(0, result.exit_code) << result.err;
}

// Where the folder that held the output folder went too (a share unmounted), nothing is made on
// the bare mount point: the watch ends naming the folder, and so does its restart.
TEST(WatchCommandTest, AnOutputFolderThatCannotBeMadeAgainEndsTheWatchNamingIt) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Folder("in");
  tree.Folder("share/out");
  const std::string output = tree.Path("share/out");
  {
    SplitChild watch({"watch", tree.Path("r.csv"), tree.Path("in"), output}, {});
    ASSERT_TRUE(watch.WaitForErr("watching"));
    std::filesystem::rename(tree.Path("share"), tree.Path("unmounted"));
    tree.Folder("share");
    tree.Image("in/a.jpg", 1);
    const SplitResult result = watch.Wait();
    EXPECT_EQ(1, result.exit_code);
    EXPECT_NE(std::string::npos,
              result.err.find("No such file or directory.\n" + output +
                              ": the output folder is gone, and the folder that held it is gone "
                              "or another one (a share unmounted?): not made again\n"))
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  const SplitResult restart = RunSplit({"watch", tree.Path("r.csv"), tree.Path("in"), output});
  EXPECT_EQ(2, restart.exit_code);
  EXPECT_EQ("No such file or directory.\n" + output + ": the output folder cannot be opened\n",
            restart.err);
}

TEST(WatchCommandTest, AStartThatFailsNamesTheFolder) {
  TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  tree.Folder("in");
  tree.Folder("out");
  const struct {
    std::string input, output, line;
  } cases[] = {
      {tree.Path("missing"), tree.Path("out"),
       tree.Path("missing") + ": the watched folder cannot be opened\n"},
      {tree.Path("in"), tree.Path("missing"),
       tree.Path("missing") + ": the output folder cannot be opened\n"},
  };
  for (const auto& row : cases) {
    const SplitResult result = RunSplit({"watch", tree.Path("r.csv"), row.input, row.output});
    EXPECT_EQ(2, result.exit_code);
    EXPECT_EQ("No such file or directory.\n" + row.line, result.err);
  }
}

}  // namespace
