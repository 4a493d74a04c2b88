#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace orvandel {

/// The text of the error box for an exception's message: "." is appended when the message is
/// not empty and its last character sorts above "." (letters, digits, ":", "?", "/" and every
/// non-ASCII character); a message ending in "!", ")", ",", "-", a space or "." is kept as it
/// is, and an empty one stays empty.
std::string ErrorBoxText(std::string_view message);

/// The error box text for a failure, always one of the system's messages: the standard
/// library's allocation failures (std::bad_alloc, std::length_error) read as "Out of system
/// resources", and its OS errors (std::system_error of the generic or system category) as the
/// OS's text for the error number, as EInOutError gives it; any other failure by its what().
std::string ErrorBoxText(const std::exception& failure);

/// The detail under the error box text: the file or folder the failure concerns and its cause
/// in words ("in/z.jpg: Not a JPEG file: starts with 0x6e 0x6f"); "" when neither is known.
std::string FailureDetail(const std::exception& failure);

}  // namespace orvandel
