#pragma once

#include <string>
#include <string_view>

namespace orvandel {

/// The text of the error box for an exception's message: "." is appended when the message is
/// not empty and its last character sorts above "." (letters, digits, ":", "?", "/" and every
/// non-ASCII character); a message ending in "!", ")", ",", "-", a space or "." is kept as it
/// is, and an empty one stays empty.
std::string ErrorBoxText(std::string_view message);

}  // namespace orvandel
