/*
 * Turns arbitrary bytes into printable text, one UTF-8 character at a time. EscapeBytes takes the
 * size of the next character from Utf8Length, then copies the character or writes its bytes in
 * hex, depending on MustEscape. The length check has to come first, since the control test assumes
 * a valid character and reads its second byte whenever it has more than one.
 */
#include "base/text_escape.h"

#include <cstdint>
#include <cstdio>

namespace orvandel {
namespace {

// A control character, or the backslash that begins an escape.
bool MustEscape(std::string_view character) {
  return IsControlCharacter(character) || character == "\\";
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char escaped[5];
    // Without the cast, a byte such as 0xE9 in a signed char would be widened to FFFFFFE9 and cut
    // to the wrong digits.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<std::uint8_t>(c));
    out += escaped;
  }
}

}  // namespace

std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size is compared first, so a character cut off by the end of the text gives 0 without
  // reading past it.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool IsControlCharacter(std::string_view character) {
  const auto lead = static_cast<std::uint8_t>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return lead == 0xC2 && static_cast<std::uint8_t>(character[1]) < 0xA0;  // U+0080 … U+009F
}

std::string EscapeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = Utf8Length(text);
    // An invalid byte is taken alone, so a stray 0xE2 before "A" is escaped and the "A" survives.
    const std::string_view character = text.substr(0, length == 0 ? 1 : length);
    if (length == 0 || MustEscape(character)) {
      AppendEscaped(out, character);
    } else {
      out += character;
    }
    text.remove_prefix(character.size());
  }
  return out;
}

}  // namespace orvandel
