/*
 * Derives a worker count from two limits: the CPUs the scheduler lets the process run on and the
 * CPU quota of its cgroups. UsableCpus reads the process's cgroup list, ParseProcCgroup extracts
 * the paths, CgroupCpuQuota searches both hierarchies for the smallest quota, and WorkersFor
 * combines it with the affinity count. An empty optional means "no limit known" throughout, so
 * unreadable or malformed input drops a limit instead of failing the run.
 */
#include "base/usable_cpus.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <thread>

namespace orvandel {
namespace {

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text must be one decimal number that fits 64 bits. "max", an empty text, trailing
// characters and an overflowing value all give nullopt, which callers treat as no quota.
std::optional<std::int64_t> Integer(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> Quota(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
  // Rejecting a period of zero or less also keeps the division below from dividing by zero.
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

// A cgroup file's text, or nullopt when it cannot be read (most cgroups set no quota, and
// the root cgroup has no such file at all).
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[256];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  // A read that fails midway discards what was gathered, so a truncated number is never parsed as
  // a quota.
  if (n < 0) return std::nullopt;
  return text;
}

// A missing value counts as unlimited, so the other one wins; two missing values stay missing.
std::optional<double> Smaller(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Calls `quota_in(folder)` for the cgroup at `path` below `root` and for each cgroup above it,
// up to `root` itself; the smallest quota wins, as the kernel enforces every one of them.
template <typename QuotaIn>
std::optional<double> SmallestUpwards(const std::string& root, std::string path, QuotaIn quota_in) {
  std::optional<double> smallest;
  // An empty path means the process has no cgroup in this hierarchy, so not even `root` is asked.
  // The path "/" is different: it is trimmed to nothing below and asks `root` once.
  if (path.empty()) return smallest;
  while (true) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    smallest = Smaller(smallest, quota_in(root + path));
    // For "/a/b" the folders asked are root/a/b, root/a and root; the path is then empty, no slash
    // is found and the loop ends.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return smallest;
    path.resize(slash);
  }
}

int AffinityCpus() {
  // The mask grows until it holds every CPU the kernel knows.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const int result = ::sched_getaffinity(0, size, set);
    const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (result == 0) return count;
    // EINVAL means the mask is too small for the kernel, so the next size is tried; another error
    // would not be cured by a larger mask.
    if (errno != EINVAL) break;
  }
  // This may be 0 when the count is unknown; WorkersFor raises it to 1.
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

std::optional<double> ParseCpuMax(std::string_view text) {
  text = Trimmed(text);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return Quota(Integer(text.substr(0, space)), Integer(Trimmed(text.substr(space + 1))));
}

std::optional<double> ParseCfsQuota(std::string_view quota, std::string_view period) {
  return Quota(Integer(Trimmed(quota)), Integer(Trimmed(period)));
}

CgroupPaths ParseProcCgroup(std::string_view text) {
  CgroupPaths paths;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The last line may lack its newline, so the step is capped at what is left.
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t first = line.find(':');
    // Only the first two colons separate fields; a later one belongs to the path.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      paths.unified = path;
      continue;
    }
    while (!controllers.empty()) {
      const std::size_t comma = std::min(controllers.find(','), controllers.size());
      // Whole names are compared, so "cpuset" or "cpuacct" alone does not match.
      if (controllers.substr(0, comma) == "cpu") paths.cpu = path;
      controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
  }
  return paths;
}

std::optional<double> CgroupCpuQuota(const CgroupPaths& paths, const std::string& root) {
  const std::optional<double> unified =
      SmallestUpwards(root, paths.unified, [](const std::string& folder) -> std::optional<double> {
        const std::optional<std::string> text = ReadSmallFile(folder + "/cpu.max");
        return text ? ParseCpuMax(*text) : std::nullopt;
      });
  const std::optional<double> v1 =
      SmallestUpwards(root + "/cpu", paths.cpu, [](const std::string& folder) -> std::optional<double> {
        const std::optional<std::string> quota = ReadSmallFile(folder + "/cpu.cfs_quota_us");
        const std::optional<std::string> period = ReadSmallFile(folder + "/cpu.cfs_period_us");
        return quota && period ? ParseCfsQuota(*quota, *period) : std::nullopt;
      });
  // Both hierarchies can be mounted at once, so the tighter of the two results applies.
  return Smaller(unified, v1);
}

int WorkersFor(int affinity, std::optional<double> quota) {
  int workers = std::max(affinity, 1);
  // With 8 CPUs, a quota of 1.5 gives 2 workers and one of 12 leaves 8. Comparing before the
  // conversion also keeps a huge quota from overflowing the int.
  if (quota && *quota < workers) workers = static_cast<int>(std::ceil(*quota));
  return std::max(workers, 1);
}

int UsableCpus() {
  const std::optional<std::string> cgroup = ReadSmallFile("/proc/self/cgroup");
  const std::optional<double> quota =
      cgroup ? CgroupCpuQuota(ParseProcCgroup(*cgroup), "/sys/fs/cgroup") : std::nullopt;
  return WorkersFor(AffinityCpus(), quota);
}

}  // namespace orvandel
