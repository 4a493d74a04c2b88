#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvandel {

/// Reads a whole file. Fails with "Cannot open file %s" when it cannot be opened and with
/// "Stream read error" when reading fails part-way.
std::string ReadWholeFile(const std::string& path);

/// Creates or replaces `path` and writes `bytes` in one go. Fails with "Cannot create file %s"
/// when the file cannot be created or replaced (a folder is missing, the name is a folder, the
/// existing file is read-only) and with "Stream write error" when fewer bytes are stored than
/// given. A new file that fails part-way stays as far as written; an existing one is unchanged.
void WriteWholeFile(const std::string& path, std::string_view bytes);

/// An output file that is created first and written later, so a failure in between leaves a
/// new file empty. An existing file (or a link to one) is never written in place: the bytes go
/// to a hidden file beside it that Close renames over it, so a failure leaves the old file
/// whole, and a link or another hard link never carries the write to a different file. Only
/// when that hidden file cannot be made is the existing file emptied and written in place.
class OutputFile {
 public:
  /// Fails with "Cannot create file %s" under the same rules as WriteWholeFile.
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Closes the file; without Close, an existing file is left as it was.
  ~OutputFile();

  /// Appends `bytes`. Fails with "Stream write error" when fewer bytes are stored than given.
  void Write(std::string_view bytes);
  /// Finishes the file and puts it in place. Fails with "Stream write error".
  void Close();

 private:
  std::string path_;
  // The hidden file written instead of an existing one; empty when writing `path_` itself.
  std::string temp_path_;
  int fd_;
};

/// Deletes `path` when it is a regular file that is not read-only (no write permission bit);
/// anything else, and a failed deletion, is left alone.
void DeleteFileQuietly(const std::string& path);

}  // namespace orvandel
