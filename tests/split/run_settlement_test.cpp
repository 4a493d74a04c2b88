#include "split/run_settlement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

std::vector<StagedFile> Stage(const TempTree& tree, const std::vector<std::string>& names) {
  std::vector<StagedFile> files;
  for (const std::string& name : names) {
    OutputFile file(tree.Path(name));
    file.Write("new " + name);
    files.push_back(file.Finish());
  }
  return files;
}

// An image's outputs go in place all together or not at all: a name taken after the outputs
// were staged (here by a folder) rolls back the ones already renamed, and no temporary file is
// left.
TEST(RunSettlementTest, CommitAllOrNoneRollsBackWhenANameIsTaken) {
  for (const int taken : {0, 1, 2, -1}) {
    SCOPED_TRACE(taken);
    TempTree tree;
    tree.Folder("out");
    const std::vector<std::string> names = {"out/p001.JPG", "out/p002.JPG", "out/p003.JPG"};
    std::vector<StagedFile> files = Stage(tree, names);
    if (taken >= 0) tree.Folder(names[taken]);
    if (taken < 0) {
      const std::vector<std::string> committed = CommitAllOrNone(files);
      EXPECT_EQ((std::vector<std::string>{tree.Path(names[0]), tree.Path(names[1]),
                                          tree.Path(names[2])}),
                committed);
      EXPECT_EQ(3u, tree.Contents("out").size());
      continue;
    }
    try {
      CommitAllOrNone(files);
      ADD_FAILURE() << "no failure";
    } catch (const Exception& error) {
      EXPECT_EQ("Cannot create file " + tree.Path(names[taken]), error.what());
    }
    files.clear();
    // Only the folder that took the name remains.
    EXPECT_EQ((std::map<std::string, std::string>{{names[taken].substr(4) + "/", ""}}),
              tree.Contents("out"));
  }
}

}  // namespace
}  // namespace orvandel
