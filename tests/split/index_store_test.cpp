#include "split/index_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "split/resume_manifest.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

const std::vector<FormField> kFields = {{"name", FieldKind::kText}};

// Image `image`'s one page, with its one output and what was read of it in `run`.
std::vector<ImageReport::Page> PagesOf(const TempTree& tree, int image, int run) {
  ImageReport::Page page;
  page.outputs = {tree.Path("out/p" + std::to_string(image) + "001.JPG")};
  FieldReading reading;
  reading.region = 1;
  reading.placed = {1, 2, 30, 40};
  reading.ink = run;
  reading.inked = true;
  reading.value = "run " + std::to_string(run);
  page.fields = {reading};
  return {page};
}

// Both files a resumable run keeps beside its outputs, appended to by run after run that cuts
// every image again, stay within a few times what counts, and their readers see each image's
// latest line only.
TEST(IndexStoreTest, RunAfterRunTheFilesStayBoundedAndTheLatestLineCounts) {
  constexpr int kImages = 10;
  constexpr int kRuns = 12;
  struct Case {
    const char* name;
    const char* file;
    // One run: opens the store, checks that it believes what run `run - 1` noted, notes `run`.
    std::function<void(const TempTree& tree, int run)> run;
  };
  const std::vector<Case> cases = {
      {"index store", ".orvandel-index",
       [](const TempTree& tree, int run) {
         IndexStore store(tree.Path("out"), 0, 1, kFields);
         for (int image = 0; image < kImages; ++image) {
           const std::string source = tree.Path("in/p" + std::to_string(image) + ".jpg");
           const auto* pages = store.PagesOf(source, tree.Path("out/"));
           if (run == 0) {
             EXPECT_EQ(nullptr, pages);
           } else {
             ASSERT_NE(nullptr, pages);
             EXPECT_EQ("run " + std::to_string(run - 1), pages->front().fields.front().value);
           }
           store.Note(source, tree.Path("out/"), PagesOf(tree, image, run));
         }
       }},
      {"resume manifest", ".orvandel-resume",
       [](const TempTree& tree, int run) {
         ResumeManifest manifest(tree.Path("out"), tree.Path("in"), 0, 1);
         manifest.NoteRecipe({{"regions", "1"}});
         for (int image = 0; image < kImages; ++image) {
           const ImageOutputs outputs(tree.Path("in/p" + std::to_string(image) + ".jpg"),
                                      tree.Path("out/"), {OutputKind::kJpeg}, 1);
           const std::vector<ImageRecord>& records = manifest.RecordsOf(outputs);
           if (run == 0) {
             EXPECT_TRUE(records.empty());
           } else {
             EXPECT_EQ((std::vector<ImageRecord>{{{1, 2}, 3, std::uint64_t(run - 1)}}), records);
           }
           manifest.Note(outputs, {{1, 2}, 3, std::uint64_t(run)});
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (int image = 0; image < kImages; ++image) {
      tree.File("out/p" + std::to_string(image) + "001.JPG", "jpeg");
    }
    const std::string path = tree.Path(std::string("out/") + c.file);
    c.run(tree, 0);
    const auto one_run = std::filesystem::file_size(path);
    for (int run = 1; run < kRuns; ++run) {
      c.run(tree, run);
      EXPECT_LE(std::filesystem::file_size(path), 3 * one_run + 100) << "after run " << run;
    }
  }
}

TEST(IndexStoreTest, ATornLastLineIsNoReadingAndGoes) {
  TempTree tree;
  tree.File("out/p0001.JPG", "jpeg");
  const std::string source = tree.Path("in/p0.jpg");
  const std::vector<ImageReport::Page> pages = PagesOf(tree, 0, 1);
  {
    IndexStore store(tree.Path("out"), 0, 1, kFields);
    store.Note(source, tree.Path("out/"), pages);
  }
  const std::string path = tree.Path("out/.orvandel-index");
  const std::string whole = ReadWholeFile(path);
  // A crash cut the next line of the same image short.
  WriteWholeFile(path, whole + whole.substr(0, whole.size() - 8));
  {
    IndexStore store(tree.Path("out"), 0, 1, kFields);
    const auto* read = store.PagesOf(source, tree.Path("out/"));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ("run 1", read->front().fields.front().value);
  }
  // Gone, so that the next line appended does not join it.
  EXPECT_EQ(whole, ReadWholeFile(path));
}

}  // namespace
}  // namespace orvandel
