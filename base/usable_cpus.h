#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvandel {

/// The CPUs a cgroup v2 `cpu.max` lets its processes use: the quota over the period
/// ("150000 100000" is 1.5). Nullopt for "max" (no quota) and for text that is no quota.
std::optional<double> ParseCpuMax(std::string_view text);

/// The same from cgroup v1's `cpu.cfs_quota_us` and `cpu.cfs_period_us`; a quota of -1 is
/// none.
std::optional<double> ParseCfsQuota(std::string_view quota, std::string_view period);

/// Where a process's cgroups lie, from its /proc/self/cgroup: the v2 path (line "0::PATH")
/// and the path in the v1 hierarchy that holds the cpu controller ("4:cpu,cpuacct:PATH").
/// Empty where the process has none.
struct CgroupPaths {
  std::string unified;
  std::string cpu;
};
CgroupPaths ParseProcCgroup(std::string_view text);

/// The smallest CPU quota of the process's cgroups and the cgroups above them, read from the
/// cgroup file systems under `root` (v2 at `root`, v1's cpu controller at `root`/cpu); a
/// cgroup whose file is missing or unreadable sets none. Nullopt when none sets one.
std::optional<double> CgroupCpuQuota(const CgroupPaths& paths, const std::string& root);

/// Workers for `affinity` CPUs under a quota of `quota` CPUs: the quota rounded up, no more
/// than the affinity allows, at least 1.
int WorkersFor(int affinity, std::optional<double> quota);

/// The number of CPUs this process may use: those of its affinity mask (taskset, a
/// container's cpuset, a Slurm allocation), no more than its cgroups' CPU quota rounded up,
/// at least 1. A run's default number of workers.
int UsableCpus();

}  // namespace orvandel
