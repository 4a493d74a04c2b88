#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvandel {

/// A file of lines that runs append to as they go and that one of them now and then rewrites
/// with only the lines that still count. Several processes (on a network file system, several
/// machines) may hold it open at once: every append and every rewrite holds an exclusive lock
/// (flock) on the file while it lasts, and only then. A rewrite reads the file under the lock,
/// writes what stays to a temporary file beside it and renames that over it; an append that
/// then finds its open file no longer under the name opens the new one and appends there. So
/// no line appended by anyone is lost, and a kill at any instant leaves under the name either
/// the old file or the new one, each whole (a temporary file may stay beside it: an output
/// leftover, RemoveLeftoverOutputs).
class AppendLog {
 public:
  /// Opens `path` for appending, creating it; a file found empty gets `header` first. Fails
  /// with "Cannot create file %s", or as Append does.
  AppendLog(std::string path, std::string header);
  AppendLog(const AppendLog&) = delete;
  AppendLog& operator=(const AppendLog&) = delete;
  ~AppendLog();

  /// Appends `line` (ending in a line feed) in one write (AppendWholeLine). Fails with
  /// "Stream write error".
  void Append(std::string_view line);

  /// Reads the whole file and gives its bytes to `rewrite`, which returns the bytes to put in
  /// its place or none to leave it as it is; all under the lock, so nothing is appended in
  /// between. Fails with "Stream read error", or as OutputFile does; the file then stays as it
  /// was.
  void Rewrite(const std::function<std::optional<std::string>(std::string_view bytes)>& rewrite);

  const std::string& Path() const { return path_; }

 private:
  // Holds the lock on the file `path_` names now, reopening it when it was replaced.
  class Lock;

  void Open();

  std::string path_;
  std::string header_;
  int fd_ = -1;
};

/// Whether a log of `lines` lines of which `live` still count is worth rewriting with only
/// those: when the others outnumber them. A log rewritten so stays within a few times the size
/// of what counts, however many runs append to it, and is rewritten seldom.
bool WorthRewriting(std::size_t lines, std::size_t live);

}  // namespace orvandel
