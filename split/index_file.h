#pragma once

#include <string>
#include <vector>

#include "base/locked_file.h"
#include "regions/field_file.h"
#include "split/split_run.h"

namespace orvandel {

/// The index of a run's cuts, for keying software and OCR (CSV, RFC 4180, UTF-8; bytes that are
/// not UTF-8 as "\xNN"): the header source,page,region,name,kind,output,x,y,width,height,ink,
/// state,value, then one row per output written, in walk order, page order and region order.
/// page counts from 1 (1 for a file of one page); region from 1; name and kind are the field's
/// (FormField); output the file's path; x,y,width,height where the cut lay on the page as cut
/// (after alignment); ink the per mille of the field's measured pixels that is ink
/// (FieldReading); state blank or filled, unmarked or marked, unread or read (StateOf); value a
/// barcode's text. An image skipped as up to date gives the rows of the run that cut it
/// (ImageReport::kept_pages); one that failed, none. Written and locked as the report is
/// (LockedFile): the rows of an image in one go, so that a run that stops leaves a valid file.
class IndexFile {
 public:
  /// Creates or empties `path` (with `append`, adds to it). Fails as LockedFile does.
  IndexFile(const std::string& path, std::vector<FormField> fields, bool append = false);

  /// Adds the rows of `report`. Fails with "Stream write error".
  void Add(const ImageReport& report);

 private:
  LockedFile file_;
  std::vector<FormField> fields_;
};

/// The index's rows of one page of the image at `source_path`, lines ended by CR LF.
std::string IndexRows(const std::string& source_path, const ImageReport::Page& page,
                      const std::vector<FormField>& fields);

}  // namespace orvandel
