#pragma once

// Runs programs for the tests: tools whose output serves as an oracle, and the built
// orvandel-split. Global names, as the command tests have always used them.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

/// Runs a shell command and returns what it wrote to standard output; fails unless it exits 0
/// or with the code `also_accepted`.
inline std::string RunTool(const std::string& command, int also_accepted = 0) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string output;
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    output.append(chunk, got);
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != also_accepted)) {
    throw std::runtime_error("failed: " + command);
  }
  return output;
}

/// What the built orvandel-split did: its exit code and both output streams.
struct SplitResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// A whole file's bytes; none when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Quotes an argument for /bin/sh: any bytes, including quotes and non-UTF-8 names.
inline std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (const char c : arg) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

/// The built orvandel-split started in a child process, standard input empty, both output
/// streams to files; `in_child` runs in the child first (limits, identity, environment).
class SplitChild {
 public:
  explicit SplitChild(std::initializer_list<std::string> args,
                      const std::function<void()>& in_child = {})
      : SplitChild(std::vector<std::string>(args), in_child) {}
  SplitChild(const std::vector<std::string>& args, const std::function<void()>& in_child) {
    static int children = 0;
    const std::string stem =
        std::filesystem::temp_directory_path() /
        ("orvandel_split_" + std::to_string(::getpid()) + "_" + std::to_string(++children));
    out_path_ = stem + ".out";
    err_path_ = stem + ".err";
    std::vector<std::string> argv_text{ORVANDEL_SPLIT_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ != 0) return;
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Whatever the test runner does with these, the program gets the defaults.
    ::signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (in_child) in_child();
    std::vector<char*> argv;
    for (const std::string& arg : argv_text) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  SplitChild(const SplitChild&) = delete;
  SplitChild& operator=(const SplitChild&) = delete;

  void Kill(int signal) const { ::kill(pid_, signal); }
  pid_t Pid() const { return pid_; }

  /// Waits until the child's stderr holds `text`, for at most ten seconds.
  bool WaitForErr(const std::string& text) const { return WaitFor(err_path_, text); }
  /// Waits until the child's stdout holds `text`, for at most ten seconds.
  bool WaitForOut(const std::string& text) const { return WaitFor(out_path_, text); }

  /// Waits for the end: the exit code, or -signal when a signal ended it.
  SplitResult Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    SplitResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.out = ReadText(out_path_);
    result.err = ReadText(err_path_);
    std::filesystem::remove(out_path_);
    std::filesystem::remove(err_path_);
    return result;
  }

 private:
  static bool WaitFor(const std::string& path, const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (ReadText(path).find(text) != std::string::npos) return true;
      ::usleep(10'000);
    }
    return false;
  }

  pid_t pid_;
  std::string out_path_;
  std::string err_path_;
};

/// Runs the built orvandel-split with `args` to its end.
inline SplitResult RunSplit(std::initializer_list<std::string> args) {
  return SplitChild(args).Wait();
}
