/*
 * Checks the text an error box shows for a plain message and for an exception. Messages go through
 * the period rule, while standard library failures are first turned into the wording of the
 * program's own exceptions.
 */
#include "base/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/exceptions.h"

namespace orvandel {
namespace {

// The last byte decides: '/' (0x2F) comes after '.' (0x2E) and gets a period, '-' (0x2D) does not.
// The Chinese text ends in a byte above 0x7F, so bytes must compare as unsigned. An empty message
// stays empty.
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

// The standard library's own texts ("std::bad_alloc", "vector::reserve", "filesystem error:
// ...") never reach the operator: they read as the system's messages.
TEST(ErrorBoxTextTest, StandardFailuresShowTheSystemsMessages) {
  const std::string out_of_resources = "Out of system resources.";
  // Taken from the program's own exception, so the checks below demand equal texts without fixing
  // the wording.
  const std::string no_such_file = ErrorBoxText(InOutError(ENOENT).what());
  EXPECT_EQ(out_of_resources, ErrorBoxText(std::bad_alloc()));
  EXPECT_EQ(out_of_resources, ErrorBoxText(std::bad_array_new_length()));
  try {
    // Asking for more than max_size() throws std::length_error without trying to allocate.
    std::vector<char>().reserve(std::vector<char>().max_size() + 1);
    ADD_FAILURE() << "reserve beyond max_size must throw";
  } catch (const std::exception& failure) {
    EXPECT_EQ(out_of_resources, ErrorBoxText(failure));
  }
  EXPECT_EQ(no_such_file, ErrorBoxText(std::system_error(ENOENT, std::generic_category())));
  // The code inside the exception decides the text; its "cannot get current path" must not show.
  const std::filesystem::filesystem_error no_folder(
      "cannot get current path", std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(no_such_file, ErrorBoxText(no_folder));
  // The system's own exceptions keep their texts, with the period rule.
  EXPECT_EQ("Out of system resources.", ErrorBoxText(OutOfResources()));
  EXPECT_EQ("Cannot create /out/b/!", ErrorBoxText(CannotCreateFolder("/out/b/")));
  EXPECT_EQ("Stream read error.", ErrorBoxText(StreamReadError()));
}

}  // namespace
}  // namespace orvandel
