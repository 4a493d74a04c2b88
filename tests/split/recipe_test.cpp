#include "split/recipe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "align/reference_page.h"
#include "imaging/bitmap.h"
#include "support/region_tables.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::TableOf;
using testing::TempTree;

// Each row changes one thing of a recipe and says what a resumed run must say of an image of
// each kind: "" where the change cannot alter its bytes.
TEST(RecipeTest, EachPartChangesWhereItChangesBytesAndSaysSo) {
  TempTree tree;
  testing::WriteFile(tree.Path("ref.jpg"), "reference");
  testing::WriteFile(tree.Path("other.jpg"), "reference");
  const RegionTable regions = TableOf("0,0,10,10\n5,5,20,20\n");
  // The recipe counts the reference page by its file alone; any page serves as the one loaded.
  testing::WriteFile(tree.Path("page.bmp"), std::string(Bitmap(16, 16).BmpFile()));
  const std::shared_ptr<const ReferencePage> page = ReferencePage::Load(tree.Path("page.bmp"));
  const RunLayout plain = RunLayout::Plain(regions);
  const RunLayout moved = RunLayout::Plain(TableOf("0,0,10,10\n5,5,20,21\n"));
  const RunLayout aligned_to_ref = RunLayout::Plain(regions, page, tree.Path("ref.jpg"));
  const RunLayout aligned_to_other = RunLayout::Plain(regions, page, tree.Path("other.jpg"));
  Recipe base(plain);
  struct Case {
    const char* name;
    std::function<void(Recipe&)> change;
    const char* on_jpeg;
    const char* on_bmp;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Recipe&) {}, "", ""},
      {"a moved region", [&](Recipe& r) { r.layout = &moved; }, "the regions changed",
       "the regions changed"},
      {"--quality", [](Recipe& r) { r.output.quality = 89; }, "--quality changed", ""},
      {"--gray", [](Recipe& r) { r.output.gray = true; }, "--gray changed", "--gray changed"},
      {"--keep-dpi", [](Recipe& r) { r.output.keep_dpi = true; }, "--keep-dpi changed",
       "--keep-dpi changed"},
      {"--format png", [](Recipe& r) { r.output.format = OutputKind::kPng; },
       "--format changed", "--format changed"},
      {"--align", [&](Recipe& r) { r.layout = &aligned_to_ref; }, "--align changed",
       "--align changed"},
  };
  for (const Case& test : cases) {
    Recipe changed = base;
    test.change(changed);
    EXPECT_EQ(test.on_jpeg, RecipeChange(RecipeParts(base, {OutputKind::kJpeg}),
                                         RecipeParts(changed, {OutputKind::kJpeg})))
        << test.name;
    EXPECT_EQ(test.on_bmp, RecipeChange(RecipeParts(base, {OutputKind::kBmp}),
                                        RecipeParts(changed, {OutputKind::kBmp})))
        << test.name;
    EXPECT_EQ(*test.on_jpeg == '\0', RecipeHash(RecipeParts(base, {OutputKind::kJpeg})) ==
                                         RecipeHash(RecipeParts(changed, {OutputKind::kJpeg})))
        << test.name;
  }
  // With a format chosen the resolution is written anyway: --keep-dpi changes nothing then.
  Recipe png = base;
  png.output.format = OutputKind::kPng;
  Recipe png_dpi = png;
  png_dpi.output.keep_dpi = true;
  EXPECT_EQ("", RecipeChange(RecipeParts(png, {OutputKind::kPng}),
                             RecipeParts(png_dpi, {OutputKind::kPng})));
  // The reference page counts by path, size and time; deskew only when aligning.
  Recipe aligned = base;
  aligned.layout = &aligned_to_ref;
  const std::vector<RecipePart> before = RecipeParts(aligned, {OutputKind::kJpeg});
  Recipe deskewed = aligned;
  deskewed.deskew = true;
  EXPECT_EQ("--deskew changed", RecipeChange(before, RecipeParts(deskewed, {OutputKind::kJpeg})));
  Recipe elsewhere = aligned;
  elsewhere.layout = &aligned_to_other;
  EXPECT_EQ("--align changed", RecipeChange(before, RecipeParts(elsewhere, {OutputKind::kJpeg})));
  testing::WriteFile(tree.Path("ref.jpg"), "another reference");
  EXPECT_EQ("--align changed", RecipeChange(before, RecipeParts(aligned, {OutputKind::kJpeg})));
}

}  // namespace
}  // namespace orvandel
