#pragma once

#include <string>

#include "base/locked_file.h"
#include "split/split_run.h"

namespace orvandel {

/// The CSV report of a run (RFC 4180, UTF-8; bytes that are not UTF-8 as "\xNN"): the header
/// source,status,warnings,files,outputs,error,ms, the placement columns (PlacementHeader), with
/// forms form, then map,placements (MapField, PlacementsField) and page; then one row per page
/// (page 1 for a file of one page) of each image in walk order, with the page's status (cut,
/// failed, blank), warnings, outputs, placement and form; an image skipped or failed whole, and
/// a folder that failed, take one row with no page. The rows of an image are written in one go
/// as it is reported, so a run that stops leaves a valid file.
/// The run holds an exclusive lock (flock) on it while it lasts, so that two runs never write
/// one report.
class ReportFile {
 public:
  /// Creates `path`, or empties it once locked; with `append`, adds to it instead (the header
  /// only when it is empty). Fails with "Cannot create file %s", naming the process that holds
  /// the lock when another run does.
  /// With `forms`, rows have a column "form" (ImageReport::form) before map and placements.
  explicit ReportFile(const std::string& path, bool append = false, bool forms = false);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  /// Adds the rows of `report`. Fails with "Stream write error" (a full disk), after cutting off
  /// the part of the row that was written.
  void Add(const ImageReport& report);

 private:
  LockedFile file_;
  bool forms_;
};

}  // namespace orvandel
