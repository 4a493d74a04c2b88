#include "base/error_text.h"

#include <gtest/gtest.h>

namespace orvandel {
namespace {

TEST(ErrorBoxTextTest, AppendsAPeriodOnlyAfterCharactersAboveIt) {
  const struct {
    const char* message;
    const char* shown;
  } kCases[] = {
      {"", ""},
      {"Stream read error", "Stream read error."},
      {"JPEG error #42", "JPEG error #42."},
      {"Cannot open file /tmp/a:", "Cannot open file /tmp/a:."},
      {"Why?", "Why?."},
      {"/home/ann/", "/home/ann/."},
      {"切割處理完成", "切割處理完成."},
      {"Cannot create /out/b/!", "Cannot create /out/b/!"},
      {"Done.", "Done."},
      {"(note)", "(note)"},
      {"a,", "a,"},
      {"a-", "a-"},
      {"trailing ", "trailing "},
      {"a\"", "a\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.shown, ErrorBoxText(c.message)) << c.message;
}

}  // namespace
}  // namespace orvandel
