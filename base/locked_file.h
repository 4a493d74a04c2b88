#pragma once

#include <sys/types.h>

#include <string>

namespace orvandel {

/// A file a run writes rows to as it goes (a report, an index): held under an exclusive lock
/// (flock) while the run lasts, so that two runs never write one file, and written in whole
/// rows, so that a run that stops leaves a valid file.
class LockedFile {
 public:
  /// Creates `path`, or empties it once locked; with `append`, adds to it instead. Fails with
  /// "Cannot create file %s", naming the process that holds the lock when another run does.
  LockedFile(const std::string& path, bool append);
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  /// Whether nothing has been written to it yet (a new or emptied file).
  bool Empty() const { return size_ == 0; }
  /// Writes `rows`. Fails with "Stream write error" (a full disk), after cutting off the part
  /// that was written.
  void Write(const std::string& rows);

 private:
  std::string path_;
  int fd_;
  // The bytes of the whole rows written.
  off_t size_ = 0;
  // Only a regular file is emptied and cut back; a pipe or a terminal is written as it is.
  bool regular_ = false;
};

/// One CSV field (RFC 4180): bytes that are not UTF-8 as "\xNN" (EscapeBytes), quoted when it
/// holds a separator, a quote or a line break, quotes doubled.
std::string CsvField(std::string_view text);

}  // namespace orvandel
