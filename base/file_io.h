#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvandel {

/// Reads a whole file. Fails with "Cannot open file %s" when it cannot be opened and with
/// "Stream read error" when reading fails part-way.
std::string ReadWholeFile(const std::string& path);

/// Creates or replaces `path` with `bytes`, as an OutputFile that is closed at once.
void WriteWholeFile(const std::string& path, std::string_view bytes);

/// Appends `line` to the file open as `fd` (named `path`) in one write, so that a line is whole
/// unless the disk is full; then the part written is cut off again, so that the next line does
/// not join it, and it fails with "Stream write error" and the cause.
void AppendWholeLine(int fd, std::string_view line, const std::string& path);

/// Writes all of `bytes` to the file open as `fd`, going on after a part and after a signal;
/// true when all went. Otherwise `error` is the failing write's errno, or 0 when it wrote
/// nothing (a full disk, for most file systems).
bool WriteAll(int fd, std::string_view bytes, int& error);

/// A finished output under a temporary name beside its final name. Commit puts it in place in
/// one rename; without Commit it is removed, so a name never holds a partial file.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();

  /// Renames the file over its final name. Fails with "Cannot create file %s" when that name
  /// can no longer take it (its folder is gone, a folder now holds the name).
  void Commit();

  /// The final name.
  const std::string& Path() const { return path_; }

 private:
  friend class OutputFile;
  StagedFile(std::string path, std::string temp_path);

  std::string path_;
  // Empty once committed, and for a special file (a pipe, a device) written where it is.
  std::string temp_path_;
};

/// An output file. Its bytes go to a new file under a temporary name beside `path` that
/// nobody can guess or take first (created exclusively, retried under another name when
/// taken); Finish or Close puts it in place. A failure, a signal or a crash therefore never
/// leaves a partial file under `path`, an existing file stays whole until the new one replaces
/// it, and a link at `path` is replaced, never written through. Only a special file (a pipe, a
/// device) is written where it is.
class OutputFile {
 public:
  /// Fails with "Cannot create file %s" when `path` cannot be created or replaced: its folder
  /// is missing (the cause names it: "the output folder out/ does not exist"), the name is a
  /// folder or a link to one, the existing file is read-only.
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Without Finish or Close, the temporary file is removed and `path` is left as it was.
  ~OutputFile();

  /// Appends `bytes`. Fails with "Stream write error" when fewer bytes are stored than given.
  void Write(std::string_view bytes);
  /// Completes the file under its temporary name. Fails with "Stream write error".
  StagedFile Finish();
  /// Finish and Commit.
  void Close();

 private:
  std::string path_;
  std::string temp_path_;
  int fd_;
};

/// Removes every temporary output of this process that is not yet in place, and makes every
/// later output fail: for a process that must end at once without leaving them behind.
void RemoveUnfinishedOutputs();

/// A fresh temporary name beside `path`, of the form the outputs use: hidden, naming this
/// machine and process, and ending in random digits.
std::string TempNameBeside(const std::string& path);

/// Whether `name` is a temporary output name left in a folder by a process of this machine
/// that no longer runs: such a file can never be committed and may be removed.
bool IsLeftoverOutput(std::string_view name);

/// Deletes `path` when it is a regular file that is not read-only (no write permission bit);
/// anything else, and a failed deletion, is left alone.
void DeleteFileQuietly(const std::string& path);

}  // namespace orvandel
