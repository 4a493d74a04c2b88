/*
 * Checks how a run orders its images, divides them among shares and decides whether an image must
 * be cut again. Images are added in walk order, and the plan links each to earlier ones it has to
 * wait for, either to read its source or to write its outputs. Those links are indexes within one
 * plan, which is why images writing the same names must fall into the same share. The paths here
 * are plain strings and the stamps are made up, so the expected results follow from names and
 * numbers alone.
 */
#include "split/run_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvandel {
namespace {

// One call of RunPlan::Add together with what the plan must hold for that image right after it.
struct Added {
  const char* source;
  const char* prefix;
  bool ignores_case;
  // What the plan makes of it: its index (-1: another share), the images it follows.
  int index;
  // Index of the earlier image that writes the file this one reads as its source, or -1.
  int read_after;
  // Index of the nearest earlier image that may write the same names, or -1. Among three alike the
  // third follows 1 and not 0, which makes a chain.
  int write_after;
};

struct PlanCase {
  const char* name;
  int region_count;
  std::vector<Added> images;
  // written_again of each image in the plan, and NamesShared before and after the walk's end.
  std::vector<bool> written_again;
  // No value means undecided: no image so far shares the names, but a later one still could while
  // the walk goes on.
  std::vector<std::optional<bool>> shared_while_walking;
};

TEST(RunPlanTest, OrderCollisionsAndShares) {
  // In the last case p.jpg with prefix /in/ and one region writes /in/p001.JPG, which is the
  // second image's source, so that image gets read_after 0. This is no shared output name, hence
  // written_again stays false. In the case about letter case, the fourth image follows P.jpg at 2
  // and not p.jpg at 0, because the latter was added with case respected.
  const std::vector<PlanCase> cases = {
      {"distinct names",
       2,
       {{"/in/a.jpg", "/out/", false, 0, -1, -1}, {"/in/b.jpg", "/out/", false, 1, -1, -1}},
       {false, false},
       {std::nullopt, std::nullopt}},
      {"flat output, three folders with one name: each replaces the one before",
       2,
       {{"/in/f1/p.jpg", "/out/", false, 0, -1, -1},
        {"/in/f2/p.jpg", "/out/", false, 1, -1, 0},
        {"/in/f3/p.jpg", "/out/", false, 2, -1, 1}},
       {true, true, false},
       {true, true, true}},
      {"a JPEG and a BMP of one name write other files; where case is ignored, P and p are one",
       1,
       {{"/in/p.jpg", "/out/", false, 0, -1, -1}, {"/in/p.bmp", "/out/", false, 1, -1, -1},
        {"/in/P.jpg", "/out/", true, 2, -1, -1}, {"/in/d/p.JPG", "/out/", true, 3, -1, 2}},
       {false, false, true, false},
       {std::nullopt, std::nullopt, true, true}},
      {"a PDF may write TIFF pages: a TIFF of its name follows it, a JPEG of its name too",
       1,
       {{"/in/a/scan.pdf", "/out/", false, 0, -1, -1}, {"/in/b/scan.tif", "/out/", false, 1, -1, 0},
        {"/in/c/scan.jpg", "/out/", false, 2, -1, 0}, {"/in/d/scan.png", "/out/", false, 3, -1, -1}},
       {true, false, false, false},
       {true, true, true, std::nullopt}},
      {"an image named like an earlier image's output reads it",
       1,
       {{"/in/b/p.jpg", "/in/", false, 0, -1, -1}, {"/in/p001.JPG", "/out/", false, 1, 0, -1}},
       {false, false},
       {std::nullopt, std::nullopt}},
  };
  for (const PlanCase& test : cases) {
    SCOPED_TRACE(test.name);
    RunPlan::Settings settings;
    settings.region_count = test.region_count;
    settings.output_folder = "/out";
    settings.top_folder = "/in";
    RunPlan plan(settings);
    for (const Added& image : test.images) {
      SCOPED_TRACE(image.source);
      const int index = plan.Add(image.source, image.prefix, image.ignores_case);
      // Fatal on a mismatch, since the index is used to look into the plan below.
      ASSERT_EQ(image.index, index);
      if (index < 0) continue;
      EXPECT_EQ(image.read_after, plan[index].read_after);
      EXPECT_EQ(image.write_after, plan[index].write_after);
      EXPECT_EQ(image.source, plan[index].outputs.SourcePath());
    }
    // The loop below indexes the expected lists by plan position, so their sizes must agree first.
    ASSERT_EQ(test.written_again.size(), plan.Size());
    // Looked at after all images are added, because a later image can change what holds for an
    // earlier one: the first of two alike is marked as written again when the second arrives.
    for (std::size_t i = 0; i < plan.Size(); ++i) {
      EXPECT_EQ(test.written_again[i], plan[i].written_again) << i;
      EXPECT_EQ(test.shared_while_walking[i], plan.NamesShared(i, false)) << i;
      // The end of the walk settles what was undecided: nothing more can come, so no value turns
      // into false.
      EXPECT_EQ(test.shared_while_walking[i].value_or(false), plan.NamesShared(i, true)) << i;
    }
  }
}

TEST(RunPlanTest, EveryImageIsInOneShareAndImagesOfOneNameInTheSame) {
  const std::vector<std::string> sources = {"/in/f1/p.jpg", "/in/f1/q.jpg", "/in/f2/p.jpg",
                                            "/in/f2/r.bmp", "/in/f3/p.jpg"};
  // -1 marks an image that no share has taken yet.
  std::vector<int> share_of(sources.size(), -1);
  for (int shard = 0; shard < 2; ++shard) {
    RunPlan plan({std::nullopt, 1, shard, 2, "/out", "/in"});
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // Both plans are offered the full list; a negative index means that the image belongs to the
      // other share.
      if (plan.Add(sources[i], "/out/", false) < 0) continue;
      EXPECT_EQ(-1, share_of[i]) << sources[i];
      share_of[i] = shard;
    }
  }
  for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_NE(-1, share_of[i]) << sources[i];
  // The three p.jpg all write /out/p001.JPG. Were they in different shares, no plan could order
  // their writes, and which one stays would depend on timing.
  EXPECT_EQ(share_of[0], share_of[2]);
  EXPECT_EQ(share_of[0], share_of[4]);
}

TEST(RunPlanTest, TheShareOfAnImageDoesNotDependOnWhereTheFoldersAreMounted) {
  // The settings differ in their folders alone. With seven shares, equal results are unlikely to
  // come from chance.
  RunPlan::Settings here{std::nullopt, 1, 0, 7, "/mnt/a/out", "/mnt/a/in"};
  RunPlan::Settings there{std::nullopt, 1, 0, 7, "/shared/out", "/shared/in"};
  for (const char* key : {"/f/p.JPG", "/g/h/q.BMP", "/x001.JPG"}) {
    EXPECT_EQ(RunPlan(here).ShareOf(std::string("/mnt/a/in") + key),
              RunPlan(there).ShareOf(std::string("/shared/in") + key));
  }
}

TEST(RunPlanTest, ImageOutputsNameEveryRegion) {
  const ImageOutputs outputs("/in/scan.jpg", "/out/", {OutputKind::kPng}, 3);
  // The extension follows the chosen output kind and not the source's, and regions are numbered
  // from 1 with three digits.
  EXPECT_EQ((std::vector<std::string>{"/out/scan001.PNG", "/out/scan002.PNG", "/out/scan003.PNG"}),
            outputs.Names());
  EXPECT_EQ(OutputNameKey("/out/", "scan", OutputKind::kPng, 3), outputs.Key(OutputKind::kPng));
}

TEST(RunPlanTest, RecheckImageSaysWhyAnImageIsStale) {
  const FileStamp source{100, 5000};
  // Recipe 7 and outputs digest 9; a row below makes an image stale by departing from one of these
  // or from the source's stamp.
  const ImageRecord good{source, 7, 9};
  struct Case {
    const char* name;
    std::vector<ImageRecord> records;
    std::optional<FileStamp> source;
    std::optional<std::uint64_t> outputs;  // the digest of what every record names
    std::uint64_t recipe;
    Staleness expected;
  };
  // A stamp differing in either direction counts as a change, so an older copy with time 4000
  // instead of 5000 is stale too. With several records one full match is enough: the record with
  // recipe 6 does not spoil the one with recipe 7.
  const std::vector<Case> cases = {
      {"all the same", {good}, source, 9, 7, Staleness::kUpToDate},
      {"no record (a first resume over outputs of a plain run)", {}, source, 9, 7,
       Staleness::kNoRecord},
      {"source gone", {good}, std::nullopt, 9, 7, Staleness::kSourceMissing},
      {"source replaced by an older copy", {good}, FileStamp{100, 4000}, 9, 7,
       Staleness::kSourceChanged},
      {"source of another size", {good}, FileStamp{101, 5000}, 9, 7, Staleness::kSourceChanged},
      {"other regions or output choices", {good}, source, 9, 8, Staleness::kRecipeChanged},
      {"an output deleted", {good}, source, std::nullopt, 7, Staleness::kOutputMissing},
      {"an output written by someone else since", {good}, source, 10, 7,
       Staleness::kOutputChanged},
      {"an older record of another share and the current one", {{source, 6, 9}, good}, source, 9,
       7, Staleness::kUpToDate},
      {"two stale records: the latest one's reason", {good, {source, 7, 8}}, source, 10, 7,
       Staleness::kOutputChanged},
  };
  for (const Case& test : cases) {
    const Recheck recheck = RecheckImage(
        test.records, test.source, [&test](const ImageRecord&) { return test.outputs; },
        test.recipe);
    // Comparing the texts makes a failure print the reasons in words instead of enum values.
    EXPECT_EQ(StalenessText(test.expected), StalenessText(recheck.staleness)) << test.name;
  }
}

}  // namespace
}  // namespace orvandel
