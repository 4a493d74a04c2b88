/*
 * Checks how the text of --shard becomes a share K of N, first in ParseShare alone and then
 * through the whole program. The first test feeds a table of cases to ParseShare with a lookup
 * function in place of the real environment, so no scheduler variable of the machine can sway it.
 * The second sets real variables in this process, which the program it starts inherits, and
 * compares the files written.
 */
#include "cli/shard_option.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::ParseShare;
using orvandel::Share;

struct ShareCase {
  const char* name;
  std::string text;
  std::map<std::string, std::string> environment;
  Share expected;  // when `error` is empty
  // Empty when the text must parse; otherwise the exact message, and no share may come back.
  std::string error;
};

// Task 7 of an array running from 5 to 8, so its share is 7 - 5 + 1 = 3 of 4.
const std::map<std::string, std::string> kSlurm{{"SLURM_ARRAY_TASK_ID", "7"},
                                                {"SLURM_ARRAY_TASK_MIN", "5"},
                                                {"SLURM_ARRAY_TASK_MAX", "8"},
                                                {"SLURM_ARRAY_TASK_COUNT", "4"}};

// Takes the map by value, so kSlurm itself stays unchanged for the other cases. A null value
// removes the variable, which differs from setting it to an empty string.
std::map<std::string, std::string> With(std::map<std::string, std::string> environment,
                                        const std::string& name, const char* value) {
  if (value == nullptr) {
    environment.erase(name);
  } else {
    environment[name] = value;
  }
  return environment;
}

TEST(ShardOptionTest, SharesFromTextSlurmAndKubernetes) {
  const std::string kBadText = "expected K/N with 1 <= K <= N, auto or auto/N";
  // With plain auto the share is counted from MIN, and N is COUNT or, without it, MAX - MIN + 1 =
  // 8 - 5 + 1 = 4. When both are set they must agree: MAX 11 spans 7 IDs against a COUNT of 4, so
  // the stepped array is refused. With auto/N the Slurm ID is K itself and MIN plays no part, so
  // ID 7 gives 7/16 even with MIN at 7. Kubernetes counts from 0, so index 0 gives 1/4, index 3
  // gives 4/4 and index 4 is out of range.
  const ShareCase cases[] = {
      {"plain", "2/3", {}, {2, 3}, ""},
      {"plain ignores the scheduler", "1/1", kSlurm, {1, 1}, ""},
      {"K above N", "4/3", {}, {}, kBadText},
      {"K zero", "0/3", {}, {}, kBadText},
      {"signed", "+1/3", {}, {}, kBadText},
      {"no N", "2", {}, {}, kBadText},
      {"trailing text", "1/3x", {}, {}, kBadText},
      {"other word", "slurm", kSlurm, {}, kBadText},
      {"auto zero", "auto/0", kSlurm, {}, "expected auto/N with N >= 1"},
      {"Slurm range from MIN", "auto", kSlurm, {3, 4}, ""},
      {"Slurm MAX alone", "auto", With(kSlurm, "SLURM_ARRAY_TASK_COUNT", nullptr), {3, 4}, ""},
      {"Slurm COUNT alone", "auto", With(kSlurm, "SLURM_ARRAY_TASK_MAX", nullptr), {3, 4}, ""},
      {"Slurm stepped array",
       "auto",
       With(kSlurm, "SLURM_ARRAY_TASK_MAX", "11"),
       {},
       "the Slurm array's task IDs are not one run of consecutive numbers "
       "(SLURM_ARRAY_TASK_MIN=5, SLURM_ARRAY_TASK_MAX=11, SLURM_ARRAY_TASK_COUNT=4): use "
       "--array=1-N with --shard auto/N"},
      {"Slurm without MIN",
       "auto",
       With(kSlurm, "SLURM_ARRAY_TASK_MIN", nullptr),
       {},
       "SLURM_ARRAY_TASK_MIN is not set"},
      {"Slurm without size",
       "auto",
       {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
       {},
       "neither SLURM_ARRAY_TASK_COUNT nor SLURM_ARRAY_TASK_MAX is set"},
      {"Slurm ID not a number",
       "auto",
       With(kSlurm, "SLURM_ARRAY_TASK_ID", "7 "),
       {},
       "SLURM_ARRAY_TASK_ID=\"7 \" is not a number"},
      {"Slurm ID outside the array",
       "auto",
       With(kSlurm, "SLURM_ARRAY_TASK_ID", "9"),
       {},
       "SLURM_ARRAY_TASK_ID=9 is outside 5..8"},
      // A task submitted again on its own is still the share its ID names.
      {"Slurm ID is K", "auto/16", With(kSlurm, "SLURM_ARRAY_TASK_MIN", "7"), {7, 16}, ""},
      {"Slurm ID above N", "auto/6", kSlurm, {}, "SLURM_ARRAY_TASK_ID=7 is outside 1..6"},
      {"Slurm wins over Kubernetes",
       "auto/8",
       With(kSlurm, "JOB_COMPLETION_INDEX", "0"),
       {7, 8},
       ""},
      {"Kubernetes", "auto/4", {{"JOB_COMPLETION_INDEX", "0"}}, {1, 4}, ""},
      {"Kubernetes last", "auto/4", {{"JOB_COMPLETION_INDEX", "3"}}, {4, 4}, ""},
      {"Kubernetes beyond N",
       "auto/4",
       {{"JOB_COMPLETION_INDEX", "4"}},
       {},
       "JOB_COMPLETION_INDEX=4 is outside 0..3"},
      {"Kubernetes without N",
       "auto",
       {{"JOB_COMPLETION_INDEX", "1"}},
       {},
       "JOB_COMPLETION_INDEX is set, but a Kubernetes Job does not tell the number of shares: "
       "use --shard auto/N with N = the Job's completions"},
      {"no scheduler",
       "auto/3",
       {},
       {},
       "auto takes the share from a Slurm job array (SLURM_ARRAY_TASK_ID) or a Kubernetes "
       "indexed Job (JOB_COMPLETION_INDEX), and neither is set"},
  };
  for (const ShareCase& c : cases) {
    // Stands in for the environment: a name missing from the case's map is reported as unset.
    const auto choice = ParseShare(c.text, [&](const std::string& name) {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::nullopt
                                          : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(c.error, choice.error) << c.name;
    if (c.error.empty()) {
      // ASSERT ends the test here, because the next line would otherwise dereference an empty
      // optional.
      ASSERT_TRUE(choice.share) << c.name;
      EXPECT_EQ(c.expected, *choice.share) << c.name;
    } else {
      EXPECT_FALSE(choice.share) << c.name;
    }
  }
}

// The program takes the share from its own environment: an indexed Job's pod cuts what the
// same share given as K/N cuts, and without a scheduler the run is refused as bad usage.
TEST(ShardOptionTest, TheRunTakesItsShareFromTheEnvironment) {
  orvandel::testing::TempTree tree;
  tree.File("r.csv", "0,0,10,10\n");
  for (int i = 0; i < 6; ++i) tree.Image("in/p" + std::to_string(i) + ".jpg", i);
  const auto run = [&](const std::string& output, const std::string& shard) {
    tree.Folder(output);
    return RunSplit(
        {"run", tree.Path("r.csv"), tree.Path("in"), tree.Path(output), "--shard", shard});
  };
  ::unsetenv("SLURM_ARRAY_TASK_ID");
  ::unsetenv("JOB_COMPLETION_INDEX");
  // Both scheduler variables are cleared first, since a test machine that is itself a Slurm task
  // or an indexed Job would otherwise supply a share.
  const SplitResult refused = run("none", "auto/3");
  EXPECT_EQ(2, refused.exit_code);
  EXPECT_NE(std::string::npos, refused.err.find("--shard: auto takes the share")) << refused.err;

  ::setenv("JOB_COMPLETION_INDEX", "1", 1);
  // Index 1 counts from 0, so this is share 2 of 3, the same as the 2/3 given in plain form below.
  EXPECT_EQ(0, run("pod", "auto/3").exit_code);
  ::unsetenv("JOB_COMPLETION_INDEX");
  EXPECT_EQ(0, run("plain", "2/3").exit_code);
  // Two empty folders would also compare equal, so the share must first be shown to hold files.
  EXPECT_FALSE(tree.Contents("plain").empty());
  EXPECT_EQ(tree.Contents("plain"), tree.Contents("pod"));
}

}  // namespace
