/*
 * Checks how EscapeBytes makes a text printable: control characters, backslashes and bytes that
 * are not valid UTF-8 become \x and two capital hex digits, and other characters pass unchanged.
 */
#include "base/text_escape.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvandel {
namespace {

// C2 9B is valid UTF-8 but encodes the control U+009B, so it is escaped, while C2 A0, just past
// that range, is kept. The literal is split before "31m" because the hex escape would otherwise
// swallow the digits.
TEST(TextEscapeTest, EscapesWhatATerminalWouldActOnAndTheBackslash) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"in/page 1.jpg", "in/page 1.jpg"},
      {"表單/第一頁.jpg", "表單/第一頁.jpg"},
      {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x9B" "31m", "c1 \\xC2\\x9B31m"},
      {"nbsp \xC2\xA0", "nbsp \xC2\xA0"},
      {"big5 \xB3\x5C.jpg", "big5 \\xB3\\x5C.jpg"},
      {"a\\b", "a\\x5Cb"},
      {"\\x1B", "\\x5Cx1B"},
      {"cut \xE8\xA1", "cut \\xE8\\xA1"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
      {"emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80"},
      {std::string("nul\0", 4), "nul\\x00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.escaped, EscapeBytes(c.text));
  }
}

// Texts that differ stay different once escaped, among them a name that spells an escape.
TEST(TextEscapeTest, DifferentTextsStayDifferent) {
  const std::string texts[] = {"\x1B",   "\\x1B", "\\\\x1B", "\\",        "\\x5C",
                               "\xB3\\", "\xB3",  "\\xB3",   "\\xB3\\x5C", "\xB3\\x5C"};
  std::set<std::string> escaped;
  // insert() reports false for a text already in the set, so a clash fails at the second of the
  // two.
  for (const std::string& text : texts) EXPECT_TRUE(escaped.insert(EscapeBytes(text)).second) << text;
}

}  // namespace
}  // namespace orvandel
