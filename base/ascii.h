#pragma once

#include <string_view>

namespace orvandel {

// Names are byte strings in any encoding (UTF-8, Big5, ...): only the ASCII letters have a
// case here, and <cctype> is not used because it depends on the locale.

/// `c` in lower case when it is an ASCII capital letter; any other byte as it is.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `c` in upper case when it is an ASCII small letter; any other byte as it is.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Whether `a` and `b` are equal once their ASCII letters are in lower case.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace orvandel
