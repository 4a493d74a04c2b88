/*
 * Runs StrToInt over a list of accepted texts with their values and a list of refused ones.
 * Accepted are leading spaces followed by a decimal number with an optional sign, or by
 * hexadecimal digits after $, x or 0x without a sign.
 */
#include "regions/integer_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"

namespace orvandel {
namespace {

struct Accepted {
  std::string text;
  std::int32_t value;
};

// Hexadecimal digits are taken as a 32-bit pattern, so $80000000 is the lowest value and $FFFFFFFF
// is -1. Decimal text has to lie within the signed range.
TEST(StrToIntTest, AcceptsDecimalAndHexadecimalForms) {
  const Accepted cases[] = {
      {"0", 0},
      {"10", 10},
      {"-5", -5},
      {"+007", 7},
      {"   42", 42},
      {"000000000000000000001", 1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-0", 0},
      {"0x1E", 30},
      {"0X1e", 30},
      {"$1E", 30},
      {"x1f", 31},
      {"X1F", 31},
      {"$07", 7},
      {"  $ff", 255},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"0x00000000FFFFFFFE", -2},  // leading zeros are not significant digits
      {"$0", 0},
      {"0x0", 0},
  };
  for (const Accepted& c : cases) {
    EXPECT_EQ(c.value, StrToInt(c.text)) << "text: '" << c.text << "'";
  }
}

// The message quotes the text unchanged, blanks included: "10 " is reported as '10 '.
TEST(StrToIntTest, RejectsEverythingElseWithTheWholeText) {
  const std::string cases[] = {
      "",
      "   ",
      "\t10",
      "10 ",
      "10.0",
      "1e3",
      "+",
      "-",
      "$",
      "0x",
      "x",
      "-$10",
      "+0x10",
      "- 5",
      "\"10\"",
      "１０",  // full-width digits
      "2147483648",
      "-2147483649",
      "99999999999999999999",
      "$100000000",  // nine significant digits
      "0xG",
      "10abc",
      "abc",
      "\xEF\xBB\xBF"
      "10",  // a byte-order mark is no blank
      "10,20",
      "0x-1",
  };
  for (const std::string& text : cases) {
    try {
      StrToInt(text);
      // Reached only if StrToInt returned without throwing.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ("'" + text + "' is not a valid integer value", std::string(error.what()));
    }
  }
}

}  // namespace
}  // namespace orvandel
