/*
 * Tests the index, a CSV file with one row for each cut region that joins the region's position to
 * a field name, a kind and what was read there. The fields come from a .fields file lying beside
 * the coordinate file under the same stem, line for line with the regions. The tests run the
 * program on a temporary tree and compare the index as text, for first, resumed and refused runs.
 * The last one compares the states read from a real scan with a key kept in the test data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <vector>
#include <string>

#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::testing::TempTree;

void MakeTree(const TempTree& tree) {
  tree.File("r.csv", "0,0,10,10\n5,5,20,20\n30,0,40,10\n");
  // Line n describes region n. A name alone is a text field, and a line may leave the name empty
  // and give just the kind, as the third does.
  tree.File("r.fields", "姓名\n已婚,check\n,barcode\n");
  tree.Image("in/p1.jpg", 1);
  tree.Image("in/p2.bmp", 2);
  tree.Image("in/b/q.jpg", 3);
  tree.Folder("out");
}

// One row per output in walk and region order, with the field's name and kind.
TEST(IndexTest, ARowPerOutputWithItsField) {
  TempTree tree;
  MakeTree(tree);
  const SplitResult result = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"),
                                       "--subfolders", "--index", tree.Path("index.csv")});
  ASSERT_EQ(0, result.exit_code) << result.err;
  const std::string index = ReadText(tree.Path("index.csv"));
  const std::string in = tree.Path("in/"), out = tree.Path("out/");
  // Walk order: the folder's own images, then its subfolders.
  const std::string p1 = in + "p1.jpg," + "1,";
  // Position 0 ties the header and the first row to the start of the file. The name and kind come
  // from the first line of the field file.
  EXPECT_EQ(0u, index.find("source,page,region,name,kind,output,x,y,width,height,ink,state,value\r\n"
                           + p1 + "1,姓名,text," + out + "p1001.JPG,0,0,10,10,"));
  // The index gives width and height, not the second corner: 5,5,20,20 becomes 5,5,15,15.
  EXPECT_NE(std::string::npos, index.find(p1 + "2,已婚,check," + out + "p1002.JPG,5,5,15,15,"));
  const std::size_t barcode = index.find(p1 + "3,,barcode," + out + "p1003.JPG,30,0,10,10,");
  ASSERT_NE(std::string::npos, barcode);
  // A barcode field in which no code was found has the state "unread" and an empty value at the
  // end of its row.
  EXPECT_NE(std::string::npos, index.find(",unread,\r\n", barcode));
  EXPECT_LT(index.find("p2.bmp"), index.find("b/q.jpg"));
  // One header and 3 images times 3 regions make 10 lines.
  EXPECT_EQ(10, std::count(index.begin(), index.end(), '\n'));
}

// A resumed run indexes the images it skips as the run that cut them did, and one whose
// readings are not kept is cut again.
TEST(IndexTest, AResumedRunsIndexEqualsACleanRuns) {
  TempTree tree;
  MakeTree(tree);
  // Only the index file differs between the calls. They share the output folder, so the first call
  // cuts everything and the later ones find its outputs and records.
  const auto run = [&](const std::string& index) {
    return RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--subfolders",
                     "--resume", "--explain", "--index", tree.Path(index)});
  };
  ASSERT_EQ(0, run("clean.csv").exit_code);
  const SplitResult resumed = run("resumed.csv");
  ASSERT_EQ(0, resumed.exit_code) << resumed.err;
  EXPECT_NE(std::string::npos, resumed.out.find("3 skipped (up to date)")) << resumed.out;
  // The skipped images are not read anew, so their rows must come back from the kept readings
  // exactly as first written.
  EXPECT_EQ(ReadText(tree.Path("clean.csv")), ReadText(tree.Path("resumed.csv")));

  // Without the stored readings the outputs alone cannot fill the index, so the images are cut
  // again though they are up to date; --explain prints that reason.
  std::filesystem::remove(tree.Path("out/.orvandel-index"));
  const SplitResult again = run("again.csv");
  EXPECT_NE(std::string::npos,
            again.err.find("cut again: the index store holds no readings of its fields"))
      << again.err;
  EXPECT_EQ(ReadText(tree.Path("clean.csv")), ReadText(tree.Path("again.csv")));
}

TEST(IndexTest, AFieldFileThatDoesNotFitOrAnIndexOverAnotherFileIsRefused) {
  struct Case {
    const char* name;
    std::string fields;
    std::string index;
    std::string error;
  };
  // All cases share this tree, and each one rewrites r.fields before its run.
  TempTree tree;
  MakeTree(tree);
  // The first two cases have a field file that doesn't fit the three regions or the known kinds;
  // the others name an index that would land on a file the run reads or writes.
  const Case cases[] = {
      {"a line too few", "a\nb\n", "index.csv",
       "line 3: no field for region 3: the coordinate file has 3 regions, this file 2 lines.\n" +
           tree.Path("r.fields") + "\n"},
      {"an unknown kind", "a\nb,tick\nc\n", "index.csv",
       "line 2: unknown kind 'tick' (text, check, barcode)\n" + tree.Path("r.fields") + "\n"},
      {"the index is the field file", "a\nb\nc\n", "r.fields", "the same file as the field file"},
      {"the index is the report", "a\nb\nc\n", "report.csv", "the same file as the report"},
      {"the index has an output's name", "a\nb\nc\n", "out/p1001.JPG", "Cannot create file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.File("r.fields", c.fields);
    // The report is asked for in every case, so that the one whose index has the same path meets
    // it.
    const SplitResult result =
        RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--report",
                  tree.Path("report.csv"), "--index", tree.Path(c.index)});
    EXPECT_EQ(2, result.exit_code);
    EXPECT_NE(std::string::npos, result.err.find(c.error)) << result.err;
    // A refusal has to come before the first cut, so the first output must not exist, not even as
    // the index of the last case.
    EXPECT_FALSE(std::filesystem::exists(tree.Path("out/p1001.JPG")));
  }
  EXPECT_EQ("a\nb\nc\n", ReadText(tree.Path("r.fields")));
}

TEST(IndexTest, CheckAndCutShowTheFields) {
  TempTree tree;
  MakeTree(tree);
  const SplitResult check = RunSplit({"check", tree.Path("r.csv")});
  EXPECT_EQ(0, check.exit_code);
  // With a field file the table gains two columns, name and kind; the unnamed third field keeps
  // its empty column.
  EXPECT_EQ("切割影像1\t0\t0\t10\t10\t姓名\ttext\n切割影像2\t5\t5\t20\t20\t已婚\tcheck\n"
            "切割影像3\t30\t0\t40\t10\t\tbarcode\n",
            check.out);
  const SplitResult cut = RunSplit({"cut", tree.Path("r.csv"), tree.Path("in/p1.jpg"),
                                    tree.Path("out/x-"), "--index", tree.Path("cut.csv")});
  ASSERT_EQ(0, cut.exit_code) << cut.err;
  const std::string index = ReadText(tree.Path("cut.csv"));
  EXPECT_NE(std::string::npos, index.find(",1,1,姓名,text," + tree.Path("out/x-p1001.JPG") + ","));
  // One image with 3 regions and the header make 4 lines.
  EXPECT_EQ(4, std::count(index.begin(), index.end(), '\n'));
}

}  // namespace

// A real 200 dpi scan of an exam form against its blank at 300 dpi, cut at the page's own
// pixels: the form's print (a bubble printed black, the "/ 30" of every marks box) is left out
// of each field as the reference shows it, so every state is the one judged by eye.
TEST(IndexTest, ARealScanAtAnotherResolutionReadsEveryFieldAsJudgedByEye) {
  const std::string data = std::string(ORVANDEL_TESTDATA_DIR) + "/realscans/";
  TempTree tree;
  // Copied under one stem, because the field file is found through the name of the coordinate
  // file. The originals in the test data stay untouched.
  tree.File("fields.csv", ReadText(data + "exam-fields.csv"));
  tree.File("fields.fields", ReadText(data + "exam-fields.fields"));
  tree.File("in/page.jpg", ReadText(data + "sample_roll_02.jpg"));
  tree.Folder("out");
  const SplitResult result =
      RunSplit({"run", tree.Path("fields.csv"), tree.Path("in"), tree.Path("out"), "--align",
                data + "blank-300dpi.png", "--index", tree.Path("index.csv")});
  ASSERT_EQ(0, result.exit_code) << result.err;
  // field,state of the key against name,state of the index (columns 4 and 12).
  std::map<std::string, std::string> read;
  std::istringstream rows(ReadText(tree.Path("index.csv")));
  std::string row;
  // Drops the header, which would otherwise be taken for a field called "name".
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    std::vector<std::string> fields;
    // getline stops at \n and leaves the \r of the line end, which is cut off here. The split
    // knows no quotes, so it needs cells without commas.
    std::stringstream cells(row.substr(0, row.find('\r')));
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    // The header has 13 columns, but splitting yields no cell after a final comma, so a row with
    // an empty value has 12. The state, at position 11, is still there.
    ASSERT_GE(fields.size(), 12u) << row;
    read[fields[3]] = fields[11];
  }
  std::istringstream key(ReadText(data + "exam-fields-key-02.csv"));
  std::getline(key, row);
  int compared = 0;
  // Nothing strips a \r from the key's lines, so they must end in a plain newline.
  while (std::getline(key, row)) {
    const std::string field = row.substr(0, row.find(','));
    // A field the index lacks is looked up as an empty string, which fails against the state in
    // the key instead of stopping the test.
    EXPECT_EQ(row.substr(row.find(',') + 1), read[field]) << field;
    ++compared;
  }
  // Guards against a key that is empty or cut short, with which the loop would pass having
  // compared little or nothing.
  EXPECT_EQ(18, compared);
}
