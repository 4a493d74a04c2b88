#include "base/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::OutputFile;
using orvandel::testing::TempTree;

// An output that fails before it is closed leaves an existing file whole and no new one;
// nothing else is left behind.
TEST(OutputFileTest, AFailureBeforeCloseKeepsAnExistingFile) {
  TempTree tree;
  tree.File("old.JPG", "old bytes");
  for (const char* name : {"old.JPG", "new.JPG"}) {
    SCOPED_TRACE(name);
    try {
      OutputFile output(tree.Path(name));
      output.Write("partial");
      throw std::runtime_error("encoding failed");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ("old bytes", ReadText(tree.Path("old.JPG")));
  EXPECT_EQ(1u, tree.Contents("").size());
}

// Replacing a path replaces that name only: the file behind a link or another hard link stays.
TEST(OutputFileTest, ReplacesTheNameNotWhatItLeadsTo) {
  TempTree tree;
  tree.File("source.jpg", "source");
  std::filesystem::create_symlink(tree.Path("source.jpg"), tree.Path("link.JPG"));
  std::filesystem::create_hard_link(tree.Path("source.jpg"), tree.Path("hard.JPG"));
  std::filesystem::create_symlink(tree.Path("gone.jpg"), tree.Path("dangling.JPG"));
  for (const char* name : {"link.JPG", "hard.JPG", "dangling.JPG"}) {
    SCOPED_TRACE(name);
    orvandel::WriteWholeFile(tree.Path(name), "output");
    EXPECT_EQ("output", ReadText(tree.Path(name)));
    EXPECT_FALSE(std::filesystem::is_symlink(tree.Path(name)));
  }
  EXPECT_EQ("source", ReadText(tree.Path("source.jpg")));
  EXPECT_FALSE(std::filesystem::exists(tree.Path("gone.jpg")));
  EXPECT_EQ(4u, tree.Contents("").size());
}

// A file is read whole and exactly, whether empty, larger than a read chunk, or a pipe.
TEST(ReadWholeFileTest, ReadsEveryKindOfFileExactly) {
  TempTree tree;
  std::string large(200000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  tree.File("large", large);
  tree.File("small", "abc");
  tree.File("empty");
  ::mkfifo(tree.Path("pipe").c_str(), 0666);
  std::thread writer([&] {
    const int fd = ::open(tree.Path("pipe").c_str(), O_WRONLY);
    ASSERT_EQ(static_cast<ssize_t>(large.size()), ::write(fd, large.data(), large.size()));
    ::close(fd);
  });
  const std::pair<const char*, std::string> reads[] = {
      {"small", "abc"}, {"large", large}, {"empty", ""}, {"pipe", large}};
  for (const auto& [name, expected] : reads) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(expected == orvandel::ReadWholeFile(tree.Path(name)));
  }
  writer.join();
}

}  // namespace
