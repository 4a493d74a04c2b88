#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvandel {

/// One share of a run split over several machines: share `index` (1-based) of `count`.
struct Share {
  int index = 1;
  int count = 1;
  bool operator==(const Share&) const = default;
};

/// The value of a variable of the environment, or none when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

/// The process's own environment.
std::optional<std::string> ProcessEnvironment(const std::string& name);

/// A share, or the text that says why there is none.
struct ShareChoice {
  std::optional<Share> share;
  std::string error;
};

/// Reads the value of `--shard`:
///   K/N      share K of N, 1 <= K <= N.
///   auto     from a Slurm job array: K = SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1 and
///            N = SLURM_ARRAY_TASK_COUNT, or SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1,
///            so the tasks of one array, however numbered, are the shares 1..N.
///   auto/N   from a Slurm job array whose task IDs are the share numbers 1..N, so that part of
///            an array can be submitted again on its own (`sbatch --array=2`); or, when
///            SLURM_ARRAY_TASK_ID is not set, from a Kubernetes indexed Job:
///            K = JOB_COMPLETION_INDEX + 1.
/// Slurm's variables win over Kubernetes's when both are set.
ShareChoice ParseShare(const std::string& text, const Environment& environment);

}  // namespace orvandel
