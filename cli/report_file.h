#pragma once

#include <string>

#include "split/split_run.h"

namespace orvandel {

/// The CSV report of a run (RFC 4180, UTF-8; bytes that are not UTF-8 as "\xNN"): the header
/// source,status,warnings,files,outputs,error,ms and then one row per image in walk order. Each
/// row is written in one go as its image is reported, so a run that stops leaves a valid file.
class ReportFile {
 public:
  /// Creates or empties `path`, or with `append` adds to it (the header only when it is
  /// empty). Fails with "Cannot create file %s".
  explicit ReportFile(const std::string& path, bool append = false);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  /// Adds the row of `report`. Fails with "Stream write error".
  void Add(const ImageReport& report);

 private:
  void Write(const std::string& row);

  std::string path_;
  int fd_;
};

}  // namespace orvandel
