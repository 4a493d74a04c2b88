/*
 * Runs the check command on small coordinate files and compares exit code, standard output and
 * standard error in full. Exit 0 means every region is usable, 1 that the table was printed
 * although some range is wrong, and 2 that the file was not accepted, in which case no table
 * appears at all. Each case gets a file of its own that lives as long as the CoordinateFile
 * object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_program.h"

namespace {

// A coordinate file in a fresh folder, removed afterwards.
class CoordinateFile {
 public:
  // mkdtemp replaces the six X's in place, so it needs a writable buffer; the returned pointer
  // leads into that buffer and is copied into folder_.
  explicit CoordinateFile(const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "check_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    path_ = folder_ + "/regions.csv";
    // Binary mode keeps \r\n, stray bytes and a byte-order mark as given. The temporary stream is
    // closed at the end of the statement, so the program finds the complete file.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  // The object owns the folder; the path must not be used after it is gone.
  ~CoordinateFile() { std::filesystem::remove_all(folder_); }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// An "@" in err stands for the path of the coordinate file, which is known only once the file has
// been made.
struct CheckCase {
  const char* name;
  std::string file;
  int exit_code;
  std::string out;
  std::string err;
};

TEST(CheckCommandTest, PrintsTheTableOrTheFailure) {
  // The size limit is 1 GiB: a row of 40000 pixels takes 120000 bytes, and 1073741824 / 120000
  // allows 8947 whole rows, so 8948 fails. Long fields are shown up to 48 bytes: 100 nines and an
  // x are 101 bytes, of which 48 appear. After 47 nines a three-byte character would straddle that
  // limit, so it is left out whole. "$A" is read as hexadecimal 10, which puts that region's left
  // edge right of its 5.
  const CheckCase cases[] = {
      {"two regions", "10,20,110,70\r\n200,20,300,70\r\n", 0,
       "切割影像1\t10\t20\t110\t70\n切割影像2\t200\t20\t300\t70\n", ""},
      // A bad row is reported and kept, and the exit says so to scripts.
      {"range messages complete the load", "0,0,0,0\n$A,+5,5,9\n", 1,
       "切割影像1\t0\t0\t0\t0\n切割影像2\t10\t5\t5\t9\n",
       "切割影像1設定的範圍錯誤!\n切割影像2設定的範圍錯誤!\n"},
      {"X wrong keeps the empty Y2 cell", "10,20,5", 1, "切割影像1\t10\t20\t5\t\n",
       "切割影像1設定的範圍錯誤!\n"},
      {"empty file", "", 0, "", ""},
      {"bad field", "10,20,110,70\n1,2,abc,4\n", 2, "",
       "載入座標設定檔失敗!\nline 2: 'abc' is not a valid integer value\n"},
      {"empty cell in validation", "0,0,0,0\n\n1,1,2,2\n", 2, "",
       "切割影像1設定的範圍錯誤!\n載入座標設定檔失敗!\nline 2: '' is not a valid integer value\n"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "10,20,110,70\r\n",
       0, "切割影像1\t10\t20\t110\t70\n", ""},
      // A field cannot move the terminal's cursor, change its colours or flood it.
      {"terminal escapes and bytes that are not UTF-8", "1,\x1B[31m\xFF\xC2\x9B,3,4\n", 2, "",
       "載入座標設定檔失敗!\nline 1: '\\x1B[31m\\xFF\\xC2\\x9B' is not a valid integer value\n"},
      {"long field cut short", "1,2," + std::string(100, '9') + "x,4\n", 2, "",
       "載入座標設定檔失敗!\nline 1: '" + std::string(48, '9') +
           "… (101 bytes)' is not a valid integer value\n"},
      // A region no page can be cut into fails as a bad row does, naming the file and the
      // region; the one widest row still fits.
      {"region too large", "10,20,110,70\n0,0,40000,8947\n-5,0,39995,8948\n", 2, "",
       "Out of system resources.\n@: region 3 (-5,0,39995,8948) is 40000 x 8948 pixels; a "
       "picture of 40000 pixels a row may have at most 8947 rows (1 GiB of 24-bit pixels)\n"},
      {"region too wide", "0,0,2147483647,1\n", 2, "",
       "Out of system resources.\n@: region 1 (0,0,2147483647,1) is 2147483647 x 1 pixels; a "
       "picture may have at most 357913922 pixels a row (1 GiB of 24-bit pixels)\n"},
      {"reversed corners are no region too large", "40000,40000,0,0\n", 1,
       "切割影像1\t40000\t40000\t0\t0\n", "切割影像1設定的範圍錯誤!\n"},
      {"multi-byte character kept whole", "1,2," + std::string(47, '9') + "好x,4\n", 2, "",
       "載入座標設定檔失敗!\nline 1: '" + std::string(47, '9') +
           "… (51 bytes)' is not a valid integer value\n"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CoordinateFile file(c.file);
    const SplitResult result = RunSplit({"check", file.path()});
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ(c.out, result.out);
    std::string err = c.err;
    // One replacement is enough, since no expected text here holds a second "@".
    if (const std::size_t at = err.find('@'); at != std::string::npos) {
      err.replace(at, 1, file.path());
    }
    EXPECT_EQ(err, result.err);
  }
}

// A file that cannot be opened ends like one that cannot be parsed: exit 2, the load failure first
// and its cause on the second line.
TEST(CheckCommandTest, MissingFileFailsWithTheFileError) {
  const SplitResult result = RunSplit({"check", "/nonexistent/x.csv"});
  EXPECT_EQ(2, result.exit_code);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("載入座標設定檔失敗!\nCannot open file /nonexistent/x.csv\n", result.err);
}

TEST(CheckCommandTest, HelpVersionAndBadUsage) {
  const SplitResult help = RunSplit({"--help"});
  EXPECT_EQ(0, help.exit_code);
  EXPECT_NE(std::string::npos, help.out.find("check"));

  const SplitResult version = RunSplit({"--version"});
  EXPECT_EQ(0, version.exit_code);
  // rfind with position 0 can match only at the very start, so this is a prefix test that leaves
  // the version itself open.
  EXPECT_EQ(0u, version.out.rfind("orvandel-split ", 0));

  // No command, a missing path, a path too many and an unknown command. The complaint goes to
  // standard error, so a script reading standard output gets nothing.
  for (const auto& args :
       {std::initializer_list<std::string>{}, std::initializer_list<std::string>{"check"},
        std::initializer_list<std::string>{"check", "a.csv", "b.csv"},
        std::initializer_list<std::string>{"frobnicate"}}) {
    const SplitResult usage = RunSplit(args);
    EXPECT_EQ(2, usage.exit_code);
    EXPECT_EQ("", usage.out);
    EXPECT_FALSE(usage.err.empty());
  }
}

}  // namespace
