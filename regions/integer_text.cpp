/*
 * Turns text to a 32-bit integer in one pass: skip leading spaces, pick hexadecimal or decimal
 * from the prefix, then accumulate digits with a range check at each one. Every rejection throws
 * with the whole original text, leading spaces included.
 */
#include "regions/integer_text.h"

#include "base/exceptions.h"

namespace orvandel {
namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or -1.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  const std::string_view number = text.substr(pos);

  std::size_t digits_at = 0;
  bool hexadecimal = false;
  // The prefix is tested before any sign, so "-$10" takes the decimal path and fails at the "$".
  if (!number.empty() && (number[0] == '$' || number[0] == 'x' || number[0] == 'X')) {
    hexadecimal = true;
    digits_at = 1;
  } else if (number.size() >= 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) {
    hexadecimal = true;
    digits_at = 2;
  }

  if (hexadecimal) {
    const std::string_view digits = number.substr(digits_at);
    if (digits.empty()) throw InvalidInteger(text);
    std::uint32_t value = 0;
    int significant = 0;
    for (const char c : digits) {
      const int digit = HexDigitValue(c);
      if (digit < 0) throw InvalidInteger(text);
      // Leading zeros don't count towards the eight digits: "$000000001F" has two significant
      // digits and gives 31.
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) throw InvalidInteger(text);
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    // A set top bit reads as the negative number of the same two's-complement pattern.
    return static_cast<std::int32_t>(value);
  }

  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    digits_at = 1;
  }
  const std::string_view digits = number.substr(digits_at);
  // Empty text, spaces alone or a bare sign end here; FieldValue turns an empty field into 0
  // before calling.
  if (digits.empty()) throw InvalidInteger(text);
  // The negative range reaches one further, so "-2147483648" passes and "2147483648" fails.
  const std::int64_t limit = negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
  std::int64_t magnitude = 0;
  for (const char c : digits) {
    if (!IsDecimalDigit(c)) throw InvalidInteger(text);
    magnitude = magnitude * 10 + (c - '0');
    // Checking after each digit keeps the next multiplication well within 64 bits, however long
    // the text.
    if (magnitude > limit) throw InvalidInteger(text);
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace orvandel
