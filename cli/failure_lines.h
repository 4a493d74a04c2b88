#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace orvandel {

/// A failure as the command line prints it: the window's error box text, then a line with the
/// file or folder and the cause when they are known. Like every line below, escaped
/// (EscapeBytes), so that no name can act on the terminal.
std::string FailureLines(const std::exception& failure);

/// The lines of a failure a run reported (ImageReport::Failures); one that is no std::exception
/// goes on up.
std::string FailureLines(const std::exception_ptr& failure);

/// The line that names a damaged image which still cut, and what was damaged.
std::string WarningLine(const std::string& source_path, const std::string& warnings);

/// `text`, lines ending in "\n", with each line escaped.
std::string EscapedLines(std::string_view text);

}  // namespace orvandel
