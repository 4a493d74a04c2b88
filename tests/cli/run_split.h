/*
 * Runs the program through the shell with both output streams sent to temporary files, then reads
 * the files back into a SplitResult and removes them. The arguments are quoted one by one, so the
 * program gets them byte for byte.
 */
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

// Runs the built orvandel-split with `args` and returns its exit code and both output streams.
struct SplitResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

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
      // A quote cannot stand inside single quotes, so the string is closed, an escaped quote added
      // and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

inline SplitResult RunSplit(std::initializer_list<std::string> args) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // The names differ only by process, so calls within one process must follow one another.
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
