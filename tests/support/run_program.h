#pragma once

// Runs programs for the tests: tools whose output serves as an oracle, and the built
// orvandel-split. Global names, as the command tests have always used them.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>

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

/// Runs the built orvandel-split with `args`, standard input empty.
inline SplitResult RunSplit(std::initializer_list<std::string> args) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string stem = "orvandel_split_" + std::to_string(::getpid());
  const std::filesystem::path out = dir / (stem + ".out");
  const std::filesystem::path err = dir / (stem + ".err");
  std::string command = ShellQuote(ORVANDEL_SPLIT_EXE);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  SplitResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(out);
  result.err = ReadText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}
