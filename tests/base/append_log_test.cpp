#include "base/append_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

constexpr std::string_view kHeader = "log 1\n";
constexpr std::string_view kBefore = "log 1\na old\nb\na new\n";
constexpr std::string_view kRewritten = "log 1\nb\na new\n";

// Drops "a old", the line an older one supersedes.
std::optional<std::string> DropOld(std::string_view bytes) {
  std::string kept(bytes);
  kept.erase(kept.find("a old\n"), 6);
  return kept;
}

// A child process running `body`; its status once it ends.
class Child {
 public:
  explicit Child(const std::function<void()>& body) : pid_(::fork()) {
    if (pid_ == 0) {
      try {
        body();
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return status;
  }

 private:
  pid_t pid_;
};

// One byte through a pipe, one way.
class Signal {
 public:
  Signal() { EXPECT_EQ(0, ::pipe(fds_)); }
  ~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Give() { EXPECT_EQ(1, ::write(fds_[1], "!", 1)); }
  void Take() {
    char byte;
    EXPECT_EQ(1, ::read(fds_[0], &byte, 1));
  }

 private:
  int fds_[2];
};

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(AppendLogTest, ANewFileGetsItsHeaderOnceAndLinesFollow) {
  TempTree tree;
  const std::string path = tree.Path("log");
  {
    AppendLog first(path, std::string(kHeader));
    AppendLog second(path, std::string(kHeader));
    first.Append("a\n");
    second.Append("b\n");
  }
  EXPECT_EQ("log 1\na\nb\n", ReadWholeFile(path));
  // Removed under a run that holds it: the next line starts a new file, with its header.
  AppendLog log(path, std::string(kHeader));
  std::filesystem::remove(path);
  log.Append("c\n");
  EXPECT_EQ("log 1\nc\n", ReadWholeFile(path));
}

// What another process does around a rewrite of the log, and what the file holds afterwards:
// no line appended by anyone is lost, and a rewrite that dies leaves the old file whole.
TEST(AppendLogTest, ARewriteLosesNoLineAndDyingLeavesTheOldFile) {
  struct Case {
    const char* name;
    // Runs the interference against the log at `path`, which holds kBefore.
    std::function<void(const std::string& path)> provoke;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"appended by another process while the rewrite holds the lock",
       [](const std::string& path) {
         Signal opened, go;
         Child child([&] {
           AppendLog log(path, std::string(kHeader));
           opened.Give();
           go.Take();
           log.Append("c\n");
         });
         opened.Take();
         AppendLog log(path, std::string(kHeader));
         log.Rewrite([&](std::string_view bytes) {
           go.Give();
           // Long enough for the child to wait on the lock; shorter only tests the next case.
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
           return DropOld(bytes);
         });
         EXPECT_EQ(0, child.Wait());
       },
       std::string(kRewritten) + "c\n"},
      {"appended by a process that opened the file before the rewrite replaced it",
       [](const std::string& path) {
         Signal opened, go;
         Child child([&] {
           AppendLog log(path, std::string(kHeader));
           opened.Give();
           go.Take();
           log.Append("c\n");
           log.Append("d\n");
         });
         opened.Take();
         AppendLog(path, std::string(kHeader)).Rewrite(DropOld);
         go.Give();
         EXPECT_EQ(0, child.Wait());
       },
       std::string(kRewritten) + "c\nd\n"},
      {"killed while writing the new file, before its rename",
       [](const std::string& path) {
         Child child([&] {
           // The write of the new file passes the limit: SIGXFSZ ends the process.
           const rlimit limit{4, 4};
           ::setrlimit(RLIMIT_FSIZE, &limit);
           AppendLog(path, std::string(kHeader)).Rewrite(DropOld);
         });
         const int status = child.Wait();
         EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
         EXPECT_EQ(2u, Listing(std::filesystem::path(path).parent_path()).size())
             << "the new file under its temporary name";
       },
       std::string(kBefore)},
      {"killed holding the lock",
       [](const std::string& path) {
         Child child([&] {
           AppendLog(path, std::string(kHeader)).Rewrite([](std::string_view) {
             ::raise(SIGKILL);
             return std::optional<std::string>();
           });
         });
         const int status = child.Wait();
         EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
       },
       std::string(kBefore)},
      {"a rewrite that fails to write",
       [](const std::string& path) {
         AppendLog log(path, std::string(kHeader));
         std::filesystem::permissions(path, std::filesystem::perms::owner_read);
         EXPECT_THROW(log.Rewrite(DropOld), EFCreateError);
         std::filesystem::permissions(path, std::filesystem::perms::owner_all);
       },
       std::string(kBefore)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string path = tree.Folder("out") + "/log";
    WriteWholeFile(path, kBefore);
    c.provoke(path);
    EXPECT_EQ(c.expected, ReadWholeFile(path));
    // The log goes on: a line appended now follows, and the next rewrite removes what a killed
    // one left beside it.
    AppendLog log(path, std::string(kHeader));
    log.Append("e\n");
    log.Rewrite([](std::string_view bytes) { return std::string(bytes); });
    EXPECT_EQ(c.expected + "e\n", ReadWholeFile(path));
    EXPECT_EQ(std::vector<std::string>{"log"}, Listing(tree.Path("out")));
  }
}

TEST(AppendLogTest, WorthRewritingOnceTheSupersededOutnumberTheLive) {
  struct Case {
    std::size_t lines, live;
    bool worth;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, false}, {1, 1, false}, {2, 1, false}, {3, 1, true}, {200, 100, false},
           {201, 100, true}, {5, 0, true}}) {
    EXPECT_EQ(c.worth, WorthRewriting(c.lines, c.live)) << c.lines << " " << c.live;
  }
}

}  // namespace
}  // namespace orvandel
