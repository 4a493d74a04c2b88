#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvandel {

/// `text` as every line the programs print and every cell of a report shows it: each byte that
/// is not part of a valid UTF-8 character, each byte of a control character (C0, DEL and C1) and
/// each backslash written as "\xNN" (two upper-case hex digits), every other character as it
/// is. So the text can go to a terminal without moving its cursor or changing its state, and
/// every escaped text maps back to exactly one text: a name holding "\x1B" itself shows as
/// "\x5Cx1B".
std::string EscapeBytes(std::string_view text);

/// The length of the valid UTF-8 character at the start of `text`, which is not empty, or 0
/// when there is none (overlong forms, surrogates and code points past U+10FFFF are none).
std::size_t Utf8Length(std::string_view text);

/// Whether `character`, one valid UTF-8 character (Utf8Length bytes), is a control character:
/// C0, DEL or C1.
bool IsControlCharacter(std::string_view character);

}  // namespace orvandel
