#include "cli/failure_lines.h"

#include "base/error_text.h"

namespace orvandel {

std::string FailureLines(const std::exception& failure) {
  std::string lines = ErrorBoxText(failure) + "\n";
  if (const std::string detail = FailureDetail(failure); !detail.empty()) lines += detail + "\n";
  return lines;
}

std::string WarningLine(const std::string& source_path, const std::string& warnings) {
  return "warning: " + source_path + ": " + warnings + "\n";
}

}  // namespace orvandel
