/*
 * Turns the value of a shard option into a share K of N, or into a text that says why there is
 * none. ParseShare settles K/N from the text alone. For auto and auto/N it asks the environment
 * function it was given, first for Slurm's task ID and then for the Kubernetes index, and it
 * leaves plain auto under Slurm to SlurmArray. The number readers return none and leave their
 * reason in an error string, which the caller wraps with Failure.
 */
#include "cli/shard_option.h"

#include <cstdlib>
#include <utility>

namespace orvandel {
namespace {

constexpr char kSlurmId[] = "SLURM_ARRAY_TASK_ID";
constexpr char kSlurmMin[] = "SLURM_ARRAY_TASK_MIN";
constexpr char kSlurmMax[] = "SLURM_ARRAY_TASK_MAX";
constexpr char kSlurmCount[] = "SLURM_ARRAY_TASK_COUNT";
constexpr char kJobIndex[] = "JOB_COMPLETION_INDEX";

ShareChoice Failure(std::string error) { return {std::nullopt, std::move(error)}; }

// Decimal digits only (no sign, no spaces), small enough for an int.
std::optional<int> Number(const std::string& text) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow a 32-bit int. Leading
  // zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A variable that must hold a number; `error` says why not when it does not.
std::optional<int> NumberVariable(const Environment& environment, const char* name,
                                  std::string& error) {
  const std::optional<std::string> value = environment(name);
  if (!value) {
    error = std::string(name) + " is not set";
    return std::nullopt;
  }
  const std::optional<int> number = Number(*value);
  if (!number) error = std::string(name) + "=\"" + *value + "\" is not a number";
  return number;
}

// `index` is the 1-based share, `value` the number as the variable gave it, and `low` the value
// that stands for share 1, so the message speaks in the variable's own terms.
// JOB_COMPLETION_INDEX=4 with auto/4 gives index 5 and "is outside 0..3".
ShareChoice Checked(int index, int count, const char* variable, int value, int low) {
  if (index < 1 || index > count) {
    return Failure(std::string(variable) + "=" + std::to_string(value) + " is outside " +
                   std::to_string(low) + ".." + std::to_string(low + count - 1));
  }
  return {Share{index, count}, ""};
}

// Plain `auto` under Slurm: the array's own range gives both numbers.
ShareChoice SlurmArray(const Environment& environment) {
  std::string error;
  const auto id = NumberVariable(environment, kSlurmId, error);
  // Read only after a good ID, so `error` keeps the first reason and the one test below covers
  // both variables.
  const auto min = id ? NumberVariable(environment, kSlurmMin, error) : std::nullopt;
  if (!min) return Failure(error);
  std::optional<int> count;
  // A count that is set but malformed is an error; it does not fall back on the maximum.
  if (environment(kSlurmCount)) {
    count = NumberVariable(environment, kSlurmCount, error);
    if (!count) return Failure(error);
  }
  if (environment(kSlurmMax)) {
    const auto max = NumberVariable(environment, kSlurmMax, error);
    if (!max) return Failure(error);
    // A stepped or listed array leaves gaps between task IDs, so IDs are not share numbers.
    if (count && *count != *max - *min + 1) {
      // IDs 1, 3, 5, 7 have minimum 1, maximum 7 and count 4, but 7 - 1 + 1 is 7.
      return Failure("the Slurm array's task IDs are not one run of consecutive numbers (" +
                     std::string(kSlurmMin) + "=" + std::to_string(*min) + ", " + kSlurmMax + "=" +
                     std::to_string(*max) + ", " + kSlurmCount + "=" + std::to_string(*count) +
                     "): use --array=1-N with --shard auto/N");
    }
    count = *max - *min + 1;
  }
  if (!count)
    return Failure(std::string("neither ") + kSlurmCount + " nor " + kSlurmMax + " is set");
  // Task 12 of an array 10-14 becomes share 12 - 10 + 1 = 3 of 5.
  return Checked(*id - *min + 1, *count, kSlurmId, *id, *min);
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Unset and empty stay apart: an empty variable comes back as an empty string, which Number
  // later refuses.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ShareChoice ParseShare(const std::string& text, const Environment& environment) {
  const std::size_t slash = text.find('/');
  // Without a slash this takes the whole text, so "auto" and "auto/4" both leave "auto" here.
  const std::string left = text.substr(0, slash);
  const bool automatic = left == "auto";
  // 0 stands for a missing or malformed number: neither is a valid K or N.
  const int count = slash == std::string::npos ? 0 : Number(text.substr(slash + 1)).value_or(0);
  const int index = Number(left).value_or(0);
  if (!automatic) {
    // A missing slash leaves count at 0, so a bare "3" fails here as well.
    if (index < 1 || index > count) return Failure("expected K/N with 1 <= K <= N, auto or auto/N");
    return {Share{index, count}, ""};
  }
  // After this test a count of 0 can only mean plain auto.
  if (slash != std::string::npos && count < 1) return Failure("expected auto/N with N >= 1");

  std::string error;
  if (environment(kSlurmId)) {
    if (count == 0) return SlurmArray(environment);
    const auto id = NumberVariable(environment, kSlurmId, error);
    // The task ID is the share itself: task 2 submitted alone with auto/8 stays 2 of 8, where
    // subtracting the array's minimum would make it 1.
    return id ? Checked(*id, count, kSlurmId, *id, 1) : Failure(error);
  }
  if (environment(kJobIndex)) {
    if (count == 0) {
      return Failure(std::string(kJobIndex) +
                     " is set, but a Kubernetes Job does not tell the number of shares: use "
                     "--shard auto/N with N = the Job's completions");
    }
    const auto job_index = NumberVariable(environment, kJobIndex, error);
    // Completion indexes start at 0, so index 0 with auto/4 is share 1 of 4.
    return job_index ? Checked(*job_index + 1, count, kJobIndex, *job_index, 0) : Failure(error);
  }
  return Failure(std::string("auto takes the share from a Slurm job array (") + kSlurmId +
                 ") or a Kubernetes indexed Job (" + kJobIndex + "), and neither is set");
}

}  // namespace orvandel
