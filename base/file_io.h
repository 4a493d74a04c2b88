#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvandel {

/// Reads a whole file. Fails with "Cannot open file %s" when it cannot be opened and with
/// "Stream read error" when reading fails part-way.
std::string ReadWholeFile(const std::string& path);

/// Creates `path`, or empties it when it exists, and writes `bytes` in one go. Fails with
/// "Cannot create file %s" when the file cannot be created or replaced (a folder is missing,
/// the name is a folder, the existing file is read-only) and with "Stream write error" when
/// fewer bytes are stored than given. A file that fails part-way stays as far as written.
void WriteWholeFile(const std::string& path, std::string_view bytes);

/// An output file that is created, or emptied when it exists, first and written later, so a
/// failure in between leaves it empty. Closed when destroyed.
class OutputFile {
 public:
  /// Fails with "Cannot create file %s" under the same rules as WriteWholeFile.
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  /// Appends `bytes`. Fails with "Stream write error" when fewer bytes are stored than given.
  void Write(std::string_view bytes);

 private:
  int fd_;
};

/// Deletes `path` when it is a regular file that is not read-only (no write permission bit);
/// anything else, and a failed deletion, is left alone.
void DeleteFileQuietly(const std::string& path);

}  // namespace orvandel
