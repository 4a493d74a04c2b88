#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "align/page_motion.h"
#include "base/file_io.h"
#include "split/field_reading.h"
#include "split/output_name.h"

namespace orvandel {

/// What one page of an image came to.
struct PageOutcome {
  /// One past its last file in StagedImage::files.
  std::size_t end_file = 0;
  /// Why the page failed when it failed alone (a page of a file of several, in a run that goes
  /// on past failures): its files are gone, and the pages around it are cut. Null otherwise.
  std::exception_ptr failure;
  /// What the reader found damaged in it but could still decode; "" when nothing.
  std::string warnings;
  /// How it lay against the reference page, when the run aligns pages and it was aligned.
  std::optional<PageMotion> motion;
  /// Skipped as blank (next to no ink): nothing of it was cut.
  bool blank = false;
};

/// The outputs of one image, complete under temporary names, in region order, and the failure
/// that ended the image after them (null when none).
struct StagedImage {
  std::vector<StagedFile> files;
  /// When the cutter measures fields (Cutter::MeasureFields), what was read of each file's
  /// field, as `files`; empty otherwise.
  std::vector<FieldReading> readings;
  std::exception_ptr failure;
  /// What the reader found damaged but could still decode, in words; "" when nothing.
  std::string warnings;
  /// How the page lay against the reference page, when the run aligns pages.
  std::optional<PageMotion> motion;
  /// What each page cut wrote, in page order: one entry for a file of one page.
  std::vector<PageWrite> pages;
  /// What each page came to, as `pages`.
  std::vector<PageOutcome> outcomes;

  /// Puts the files in place in order, then throws the failure: what cutting the image
  /// straight into place would have left.
  void Commit();
};

}  // namespace orvandel
