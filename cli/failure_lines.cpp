/*
 * Turns failures and warnings into escaped text and returns it, leaving the printing to the
 * caller. Line breaks are added after EscapeBytes has run on each piece, so they stay real breaks.
 */
#include "cli/failure_lines.h"

#include "base/error_text.h"
#include "base/text_escape.h"

namespace orvandel {

std::string FailureLines(const std::exception& failure) {
  std::string lines = EscapeBytes(ErrorBoxText(failure)) + "\n";
  if (const std::string detail = FailureDetail(failure); !detail.empty()) {
    lines += EscapeBytes(detail) + "\n";
  }
  return lines;
}

std::string FailureLines(const std::exception_ptr& failure) {
  try {
    // Needs a non-null pointer; rethrowing recovers the stored exception's type.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return FailureLines(error);
  }
}

std::string WarningLine(const std::string& source_path, const std::string& warnings) {
  return "warning: " + EscapeBytes(source_path) + ": " + EscapeBytes(warnings) + "\n";
}

std::string EscapedLines(std::string_view text) {
  std::string lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines += EscapeBytes(text.substr(0, end));
    // Text without a final newline gains none: "a\nb" ends with "b".
    if (end == std::string_view::npos) break;
    lines += '\n';
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace orvandel
