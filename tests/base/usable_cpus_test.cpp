/*
 * Checks how a CPU limit becomes a worker count, from the text of the kernel's files to the final
 * number. The parsers get literal strings, the cgroup walk gets a small tree of files on disk, and
 * the rounding gets plain numbers, so the expected values don't depend on the machine. A missing
 * optional stands throughout for "no limit known", whether the text was empty, malformed or said
 * so itself.
 */
#include "base/usable_cpus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

// A quota is the time allowed per period, so the result is their quotient: 150000 / 100000 gives
// 1.5 CPUs. A zero or negative number, a missing or third field, or trailing letters give no quota
// rather than an error.
TEST(UsableCpusTest, ReadsCpuMaxAndCfsQuotas) {
  const struct {
    std::string text;
    std::optional<double> cpus;
  } cpu_max[] = {
      {"max 100000\n", std::nullopt},
      {"150000 100000\n", 1.5},
      {"200000 100000", 2.0},
      {"50000 100000\n", 0.5},
      {"1000 100000\n", 0.01},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"150000\n", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"150000 0\n", std::nullopt},
      {"-1 100000\n", std::nullopt},
      {"15x 100000\n", std::nullopt},
      {"150000 100000 7\n", std::nullopt},
  };
  for (const auto& row : cpu_max) {
    // The comparison is exact. Dividing 1000 by 100000 once, correctly rounded, gives the same
    // double as the literal 0.01.
    EXPECT_EQ(row.cpus, ParseCpuMax(row.text)) << '"' << row.text << '"';
  }
  const struct {
    std::string quota, period;
    std::optional<double> cpus;
  } cfs[] = {
      {"-1\n", "100000\n", std::nullopt},
      {"250000\n", "100000\n", 2.5},
      {"100000\n", "50000\n", 2.0},
      {"100000\n", "0\n", std::nullopt},
      {"\n", "100000\n", std::nullopt},
  };
  for (const auto& row : cfs) {
    EXPECT_EQ(row.cpus, ParseCfsQuota(row.quota, row.period)) << row.quota << '/' << row.period;
  }
}

TEST(UsableCpusTest, FindsTheUnifiedAndTheCpuControllersCgroup) {
  const struct {
    std::string text;
    std::string unified, cpu;
  } cases[] = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n",
       "/user.slice/user-1000.slice/session-2.scope", ""},
      {"0::/\n", "/", ""},
      {"12:pids:/docker/ab12\n4:cpu,cpuacct:/docker/ab12\n1:name=systemd:/docker/ab12\n0::/\n",
       "/", "/docker/ab12"},
      {"3:cpuacct,cpu:/slurm/uid_1/job_7\n", "", "/slurm/uid_1/job_7"},
      // cpuset and cpuacct are other controllers than cpu.
      {"5:cpuset:/a\n2:cpuacct:/b\n", "", ""},
      // A path keeps the colons it holds; a line without two colons says nothing.
      {"0::/odd:name\nnonsense\n", "/odd:name", ""},
      {"", "", ""},
  };
  // A path that isn't found stays an empty string, which differs from "/", the root cgroup.
  for (const auto& row : cases) {
    const CgroupPaths paths = ParseProcCgroup(row.text);
    EXPECT_EQ(row.unified, paths.unified) << row.text;
    EXPECT_EQ(row.cpu, paths.cpu) << row.text;
  }
}

// The kernel holds a process to the quota of every cgroup above it too: the smallest counts,
// a cgroup without the file (the root) or with "max" sets none.
TEST(UsableCpusTest, TakesTheSmallestQuotaOfTheCgroupAndThoseAboveIt) {
  TempTree tree;
  tree.File("job/cpu.max", "300000 100000\n");
  tree.File("job/step/cpu.max", "max 100000\n");
  tree.File("job/step/task/cpu.max", "max 100000\n");
  tree.File("cpu/cpu.cfs_quota_us", "-1\n");
  tree.File("cpu/cpu.cfs_period_us", "100000\n");
  tree.File("cpu/box/cpu.cfs_quota_us", "250000\n");
  tree.File("cpu/box/cpu.cfs_period_us", "100000\n");
  // Path("") ends in a slash and the cgroup paths begin with one, so the loop drops the last
  // character of the root before the two are joined.
  const std::string root = tree.Path("");
  const struct {
    CgroupPaths paths;
    std::optional<double> cpus;
  } cases[] = {
      {{"/job/step/task", ""}, 3.0},
      {{"/job/step/task/", ""}, 3.0},
      {{"/job", ""}, 3.0},
      {{"/", ""}, std::nullopt},
      {{"/elsewhere/deep", ""}, std::nullopt},
      {{"", "/box"}, 2.5},
      {{"", "/"}, std::nullopt},
      {{"/job/step", "/box"}, 2.5},
      {{"", ""}, std::nullopt},
  };
  // For /job/step/task both lower levels say "max", so the 300000 / 100000 of job counts and gives
  // 3. With both hierarchies set, /job/step gives 3 and /box 2.5, and the smaller one wins.
  for (const auto& row : cases) {
    EXPECT_EQ(row.cpus, CgroupCpuQuota(row.paths, root.substr(0, root.size() - 1)))
        << row.paths.unified << " | " << row.paths.cpu;
  }
}

// 1.5 CPUs round up to 2 workers and 0.01 to 1, but never past the affinity. A quota of 1e12 is
// too large for a 32-bit int and must still come out as 4, and an affinity of 0 still yields one
// worker.
TEST(UsableCpusTest, RoundsTheQuotaUpWithinTheAffinity) {
  const struct {
    int affinity;
    std::optional<double> quota;
    int workers;
  } cases[] = {
      {15, std::nullopt, 15}, {6, std::nullopt, 6}, {15, 1.5, 2},   {15, 2.0, 2},
      {15, 0.01, 1},          {4, 8.0, 4},          {4, 1e12, 4},    {0, std::nullopt, 1},
      {1, 0.5, 1},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(row.workers, WorkersFor(row.affinity, row.quota))
        << row.affinity << " CPUs, quota " << row.quota.value_or(-1);
  }
  // The real count depends on the machine running the test, so just the lower bound can be
  // checked.
  EXPECT_GE(UsableCpus(), 1);
}

}  // namespace
}  // namespace orvandel
