#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "align/page_motion.h"
#include "base/file_io.h"
#include "split/output_name.h"

namespace orvandel {

/// The outputs of one image, complete under temporary names, in region order, and the failure
/// that ended the image after them (null when none).
struct StagedImage {
  std::vector<StagedFile> files;
  std::exception_ptr failure;
  /// What the reader found damaged but could still decode, in words; "" when nothing.
  std::string warnings;
  /// How the page lay against the reference page, when the run aligns pages.
  std::optional<PageMotion> motion;
  /// What each page cut wrote, in page order: one entry for a file of one page.
  std::vector<PageWrite> pages;

  /// Puts the files in place in order, then throws the failure: what cutting the image
  /// straight into place would have left.
  void Commit();
};

}  // namespace orvandel
