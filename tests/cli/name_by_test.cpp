#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::testing::TempTree;

// A page of 400 × 300 with a QR code (made by zint) of `value` at x, y; "" for none.
void DrawPage(const TempTree& tree, const std::string& name, const std::string& value, int x = 40,
              int y = 40) {
  std::string command = "convert -size 400x300 xc:white ";
  if (!value.empty()) {
    const std::string png = tree.Path("code.png");
    RunTool("zint --barcode=QRCODE --scale=3 -o " + png + " -d '" + value + "' >/dev/null");
    command += png + " -geometry +" + std::to_string(x) + "+" + std::to_string(y) + " -composite ";
  }
  RunTool(command + "-quality 90 " + tree.Path(name));
}

// A text field and a barcode field over the whole page.
void MakeForm(const TempTree& tree) {
  tree.File("r.csv", "300,200,380,280\n0,0,400,300\n");
  tree.File("r.fields", "note\ncode,barcode\n");
  tree.Folder("in");
  tree.Folder("out");
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Each page's outputs take its barcode's value, made safe; a later page of the same value
// replaces the earlier one's outputs as any name does, and a page without one fails the run,
// or with --keep-going is cut under its source's name with a warning.
TEST(NameByTest, OutputsTakeTheBarcodesValue) {
  TempTree tree;
  MakeForm(tree);
  DrawPage(tree, "in/a.jpg", "A123456789");
  DrawPage(tree, "in/b.jpg", "姓名 B/1");
  DrawPage(tree, "in/c.jpg", "A123456789", 120, 60);
  DrawPage(tree, "in/d.jpg", "");
  const SplitResult stopped = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"),
                                        tree.Path("out"), "--name-by", "code", "--jobs", "3"});
  EXPECT_EQ(1, stopped.exit_code);
  EXPECT_NE(std::string::npos,
            stopped.err.find("Cannot name the outputs of " + tree.Path("in/d.jpg") + ".\n" +
                             tree.Path("in/d.jpg") +
                             ": its barcode field code cannot be read: no barcode found\n"))
      << stopped.err;
  EXPECT_FALSE(Exists(tree.Path("out/d001.JPG")));

  const SplitResult kept =
      RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--name-by", "code",
                "--jobs", "3", "--keep-going"});
  ASSERT_EQ(0, kept.exit_code) << kept.err;
  EXPECT_NE(std::string::npos, kept.out.find("2 replaced by a later image")) << kept.out;
  EXPECT_NE(std::string::npos, kept.err.find("warning: outputs of " + tree.Path("in/c.jpg") +
                                             " replaced those of " + tree.Path("in/a.jpg")))
      << kept.err;
  EXPECT_NE(std::string::npos,
            kept.err.find("its barcode field code cannot be read: no barcode found, so its "
                          "outputs are named by the source"))
      << kept.err;
  for (const char* name : {"A123456789001.JPG", "A123456789002.JPG", "_______B_1001.JPG",
                           "_______B_1002.JPG", "d001.JPG", "d002.JPG"}) {
    EXPECT_TRUE(Exists(tree.Path("out/") + name)) << name;
  }
  EXPECT_FALSE(Exists(tree.Path("out/a001.JPG")));
  // The later page's cut is the one left.
  ASSERT_EQ(0, RunSplit({"cut", tree.Path("r.csv"), tree.Path("in/c.jpg"), tree.Path("c-")})
                   .exit_code);
  EXPECT_EQ(ReadText(tree.Path("c-c002.JPG")), ReadText(tree.Path("out/A123456789002.JPG")));

  // One image alone names by value too.
  const SplitResult cut = RunSplit({"cut", tree.Path("r.csv"), tree.Path("in/b.jpg"),
                                    tree.Path("one-"), "--name-by", "code"});
  ASSERT_EQ(0, cut.exit_code) << cut.err;
  EXPECT_TRUE(Exists(tree.Path("one-_______B_1001.JPG")));
}

// Any image may bear the value of another, which only cutting it tells: a resumed run cuts
// them again, in walk order, and says why, whichever image's outputs are in place when it
// looks.
TEST(NameByTest, AResumedRunCutsAgainInWalkOrder) {
  TempTree tree;
  MakeForm(tree);
  DrawPage(tree, "in/a.jpg", "X1");
  DrawPage(tree, "in/b.jpg", "X1", 150, 90);
  const auto run = [&] {
    return RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--name-by",
                     "code", "--resume", "--explain"});
  };
  ASSERT_EQ(0, run().exit_code);
  const std::string first = ReadText(tree.Path("out/X1002.JPG"));
  const SplitResult again = run();
  ASSERT_EQ(0, again.exit_code) << again.err;
  const std::string why = ": cut again: its outputs are named by a barcode, which another "
                          "image may bear too\n";
  EXPECT_NE(std::string::npos,
            again.err.find(tree.Path("in/a.jpg") + why + tree.Path("in/b.jpg") + why))
      << again.err;
  EXPECT_EQ(first, ReadText(tree.Path("out/X1002.JPG")));
}

TEST(NameByTest, ANameThatIsNoBarcodeFieldOrSharesAreRefused) {
  TempTree tree;
  MakeForm(tree);
  DrawPage(tree, "in/a.jpg", "X1");
  for (const char* name : {"note", "nope"}) {
    const SplitResult refused = RunSplit(
        {"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--name-by", name});
    EXPECT_EQ(2, refused.exit_code);
    EXPECT_EQ("No barcode field is named " + std::string(name) + " in " + tree.Path("r.fields") +
                  ".\n",
              refused.err);
  }
  const SplitResult shared = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"),
                                       tree.Path("out"), "--name-by", "code", "--shard", "1/2"});
  EXPECT_EQ(2, shared.exit_code);
  EXPECT_NE(std::string::npos, shared.err.find("--name-by")) << shared.err;
  // A watch would cut every page named by value again on each look, unless cut pages leave.
  const SplitResult watched = RunSplit({"watch", tree.Path("r.csv"), tree.Path("in"),
                                        tree.Path("out"), "--name-by", "code"});
  EXPECT_EQ(2, watched.exit_code);
  EXPECT_NE(std::string::npos, watched.err.find("--done")) << watched.err;
  EXPECT_TRUE(std::filesystem::is_empty(tree.Path("out")));
}

}  // namespace
