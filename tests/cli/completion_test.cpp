// The bash completion is written by hand; it must offer what the table of kinds and the
// commands' own help offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "base/kinds.h"
#include "support/run_program.h"

namespace orvandel {
namespace {

// Reads the completion script from the data folder, found relative to the test data, so the tests
// judge its text without running bash.
std::string Completion() {
  return ReadText(std::string(ORVANDEL_TESTDATA_DIR) +
                           "/../../data/orvandel-split.bash-completion");
}

// The words completed after `option`.
std::string WordsAfter(const std::string& completion, const std::string& option) {
  // The key is a case label of the script, four spaces deep and closed by ")", so the same option
  // named elsewhere isn't taken for it.
  const std::size_t at = completion.find("    " + option + ")");
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string.
  EXPECT_NE(std::string::npos, at) << option;
  // 12 is the length of "compgen -W '", so the words begin right after the opening quote and run
  // to the next one.
  const std::size_t begin = completion.find("compgen -W '", at) + 12;
  return completion.substr(begin, completion.find('\'', begin) - begin);
}

TEST(CompletionTest, OffersEveryKindOfTheTable) {
  const std::string completion = Completion();
  EXPECT_EQ("same " + OutputKindOptions(" "), WordsAfter(completion, "--format"));
  // The space at the end demands that at least one more word follows the kinds.
  EXPECT_TRUE(WordsAfter(completion, "--inputs").starts_with("all " + PageKindOptions(" ") + " "));
  std::string extensions = PageKindExtensions("|");
  // The table gives extensions with their dot, while _filedir takes a pattern without it.
  extensions.erase(std::remove(extensions.begin(), extensions.end(), '.'), extensions.end());
  const std::string images = "_filedir '@(" + extensions + ")'";
  // Stepping one past each hit keeps find from returning the same place forever.
  for (std::size_t at = 0; (at = completion.find("_filedir '@(", at)) != std::string::npos; ++at) {
    // The 2 takes in the closing parenthesis and the quote after it. Patterns that mention csv
    // complete other files and are not compared.
    const std::string used = completion.substr(at, completion.find(')', at) + 2 - at);
    if (used.find("csv") == std::string::npos) {
      EXPECT_EQ(images, used);
    }
  }
}

TEST(CompletionTest, OffersEveryOptionOfEachCommand) {
  const std::string completion = Completion();
  for (const char* command : {"cut", "run", "watch", "preview"}) {
    SCOPED_TRACE(command);
    const std::string help = RunSplit({command, "--help"}).out;
    // The options this command's line of the completion offers, with the shared ones.
    const std::size_t line = completion.find(std::string("      ") + command + ") options+=");
    ASSERT_NE(std::string::npos, line);
    std::string offered = completion.substr(line, completion.find('\n', line) - line);
    // The line may take its shared options from the variable $outputs; the text of that variable
    // is then added, or its options would seem to be missing.
    if (offered.find("$outputs") != std::string::npos) {
      const std::size_t outputs = completion.find("local outputs='");
      offered += completion.substr(outputs, completion.find('\n', outputs) - outputs);
    }
    const std::regex option("(--[a-z-]+)");
    // The check goes one way: every option in the help must be offered, but an offered word that
    // the help lacks is not noticed.
    std::set<std::string> words;
    for (std::sregex_iterator it(offered.begin(), offered.end(), option), end; it != end; ++it) {
      words.insert((*it)[1]);
    }
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
      const std::string name = (*it)[1];
      if (name != "--help" && name != "--version") {
        EXPECT_TRUE(words.contains(name)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace orvandel
