// What `run` refuses before anything is written, `watch` refuses alike: exit 2, a "Cannot
// create" line, and the tree as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

TEST(RunGuardTest, RunAndWatchRefuseTheSameRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // relative to the tree, after the command
    const char* refused;            // what the first line names, relative to the tree
  };
  const std::vector<Case> cases = {
      {"the output folder is the input folder", {"r.csv", "in", "in"}, "in"},
      {"a report named like a JPEG output", {"r.csv", "in", "out", "--report", "out/scan001.JPG"},
       "out/scan001.JPG"},
      {"a report over the coordinate file", {"r.csv", "in", "out", "--report", "r.csv"}, "r.csv"},
      {"a report named like a PNG output",
       {"r.csv", "in", "out", "--inputs", "png", "--report", "out/scan001.PNG"},
       "out/scan001.PNG"},
      {"a report named like the TIFF output of a bilevel PDF page",
       {"r.csv", "in", "out", "--inputs", "pdf", "--report", "out/scan001.TIF"},
       "out/scan001.TIF"},
      {"a report named like a source the run takes",
       {"r.csv", "in", "out", "--inputs", "tiff", "--report", "in/log.tif"}, "in/log.tif"},
  };
  for (const char* command : {"run", "watch"}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(command) + ": " + test.name);
      TempTree tree;
      tree.File("r.csv", "0,0,10,10\n");
      tree.Image("in/scan.jpg", 1);
      tree.Folder("out");
      const auto before = tree.Contents("");
      std::vector<std::string> args{command};
      for (const std::string& arg : test.args) {
        args.push_back(arg.starts_with("--") || arg == "png" || arg == "pdf" || arg == "tiff"
                           ? arg
                           : tree.Path(arg));
      }
      // A watch that is not refused would run on: an alarm ends it, and the case fails.
      SplitResult result = SplitChild(args, [] { ::alarm(20); }).Wait();
      EXPECT_EQ(2, result.exit_code) << result.err;
      EXPECT_TRUE(result.err.starts_with("Cannot create")) << result.err;
      EXPECT_NE(std::string::npos, result.err.substr(0, result.err.find('\n'))
                                       .find(tree.Path(test.refused)))
          << result.err;
      EXPECT_EQ(before, tree.Contents(""));
    }
  }
}

}  // namespace
}  // namespace orvandel
