#pragma once

#include <string>
#include <string_view>

namespace orvandel {

/// `text` with every byte that is not part of a valid UTF-8 character written as "\xNN". With
/// `escape_controls`, the bytes of control characters (C0, DEL and C1) are written so too, so
/// that the text can go to a terminal without moving its cursor or changing its state.
std::string EscapeBytes(std::string_view text, bool escape_controls);

}  // namespace orvandel
