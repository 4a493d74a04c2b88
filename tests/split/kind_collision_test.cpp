// Two sources of one base name in two folders, cut flat into one output folder, for every pair
// of kinds a run reads: what the run reports as replaced is exactly the names both write, and a
// resumed run leaves what a clean run leaves, however often it is resumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "regions/coordinate_file.h"
#include "split/split_run.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

struct Source {
  const char* kind;
  const char* file;  // its name in the fixtures' folder, and its suffix when copied
};

// Every kind of page and of output a source may take: colour and bilevel, one and two pages.
const std::vector<Source> kSources = {
    {"jpeg", "scan.jpg"},          {"bmp", "scan.bmp"},
    {"colour tiff", "colour.tif"}, {"bilevel tiff", "fax.tif"},
    {"two-page tiff", "two.tif"},  {"png", "scan.png"},
    {"colour pdf", "photo.pdf"},   {"bilevel pdf", "fax.pdf"},
    {"two-page pdf", "two.pdf"},
};

// The fixtures, made once with outside tools.
const TempTree& Fixtures() {
  static const TempTree* tree = [] {
    auto* made = new TempTree();
    made->Image("a.bmp", 1, 48, 32);
    const auto path = [made](const char* name) { return ShellQuote(made->Path(name)); };
    RunTool("convert " + path("a.bmp") + " -quality 90 " + path("scan.jpg"));
    std::filesystem::copy_file(made->Path("a.bmp"), made->Path("scan.bmp"));
    RunTool("convert " + path("a.bmp") + " -compress lzw " + path("colour.tif"));
    RunTool("convert " + path("a.bmp") + " -monochrome -compress group4 " + path("fax.tif"));
    RunTool("tiffcp " + path("fax.tif") + " " + path("colour.tif") + " " + path("two.tif"));
    RunTool("convert " + path("a.bmp") + " " + path("scan.png"));
    RunTool("img2pdf " + path("scan.jpg") + " -o " + path("photo.pdf"));
    RunTool("img2pdf " + path("fax.tif") + " -o " + path("fax.pdf"));
    RunTool("img2pdf " + path("fax.tif") + " " + path("scan.jpg") + " -o " + path("two.pdf"));
    return made;
  }();
  return *tree;
}

class Replacements : public SplitObserver {
 public:
  void OutputsReplaced(const std::string& /*earlier*/, const std::string& /*later*/,
                       int count) override {
    replaced += count;
  }
  int replaced = 0;
};

RegionTable TwoRegions() {
  RegionTable table;
  LoadCoordinateText(table, "0,0,20,16\n10,8,48,32\n", [](const std::string&) {});
  return table;
}

// Puts `source` into the tree as in/FOLDER/scan.EXT.
void Place(const TempTree& tree, const std::string& folder, const Source& source) {
  const std::string extension = std::filesystem::path(source.file).extension().string();
  tree.Folder("in/" + folder);
  std::filesystem::copy_file(Fixtures().Path(source.file),
                             tree.Path("in/" + folder + "/scan" + extension));
}

SplitRunOptions FlatRun(const TempTree& tree, bool resume) {
  SplitRunOptions options;
  options.walk.top = tree.Path("in");
  options.walk.output = tree.Path("out");
  options.walk.subfolders = true;
  options.walk.mask = "*.JPG;*.BMP;*.TIF;*.PNG;*.PDF";
  options.jobs = 2;
  options.resume = resume;
  return options;
}

std::map<std::string, std::string> Outputs(const TempTree& tree) {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : tree.Contents("out")) {
    if (name.back() != '/' && !name.starts_with(".orvandel-resume")) files[name] = bytes;
  }
  return files;
}

// The names `source` writes when it is cut alone.
std::set<std::string> NamesAlone(const Source& source) {
  TempTree tree;
  Place(tree, "a", source);
  tree.Folder("out");
  Replacements quiet;
  RunSplit(RunLayout::Plain(TwoRegions()), FlatRun(tree, false), quiet);
  std::set<std::string> names;
  for (const auto& [name, bytes] : Outputs(tree)) names.insert(name);
  return names;
}

TEST(KindCollisionTest, ReplacedNamesAreTheSharedOnesAndResumingEqualsACleanRun) {
  std::vector<std::set<std::string>> alone;
  for (const Source& source : kSources) alone.push_back(NamesAlone(source));
  for (std::size_t a = 0; a < kSources.size(); ++a) {
    for (std::size_t b = 0; b < kSources.size(); ++b) {
      SCOPED_TRACE(std::string(kSources[a].kind) + " in a/, " + kSources[b].kind + " in b/");
      std::vector<std::string> shared;
      std::set_intersection(alone[a].begin(), alone[a].end(), alone[b].begin(), alone[b].end(),
                            std::back_inserter(shared));
      TempTree clean, resumed;
      for (const TempTree* tree : {&clean, &resumed}) {
        Place(*tree, "a", kSources[a]);
        Place(*tree, "b", kSources[b]);
        tree->Folder("out");
      }
      Replacements replacements;
      const SplitSummary summary =
          RunSplit(RunLayout::Plain(TwoRegions()), FlatRun(clean, false), replacements);
      EXPECT_EQ(static_cast<long long>(shared.size()), summary.replaced);
      EXPECT_EQ(static_cast<int>(shared.size()), replacements.replaced);
      const std::map<std::string, std::string> expected = Outputs(clean);
      for (int round = 0; round < 3; ++round) {
        Replacements again;
        RunSplit(RunLayout::Plain(TwoRegions()), FlatRun(resumed, true), again);
        EXPECT_EQ(expected, Outputs(resumed)) << "resumed " << round + 1 << " times";
      }
    }
  }
}

}  // namespace
}  // namespace orvandel
