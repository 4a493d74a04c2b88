/*
 * Checks titles made from program paths: folders are dropped first, so the dot in v1.2 cuts
 * nothing, the first letter keeps its case, and .hidden leaves an empty title.
 */
#include "base/app_title.h"

#include <gtest/gtest.h>

namespace orvandel {
namespace {

TEST(AppTitleTest, FileNameCutAtFirstDotWithTheRestInLowerCase) {
  const struct {
    const char* program_path;
    const char* title;
  } kCases[] = {
      {"orvandel", "orvandel"},
      {"/work/main/build/orvandel", "orvandel"},
      {"./ORVANDEL", "Orvandel"},
      {"/opt/Orvandel.Bin.EXE", "Orvandel"},
      {"/opt/v1.2/tool", "tool"},
      {"/odd/.hidden", ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.title, AppTitle(c.program_path)) << c.program_path;
}

}  // namespace
}  // namespace orvandel
