/*
 * Works out which mounted filesystems count as drives and which of them holds a folder. ListDrives
 * reads the kernel's table of mounts and passes the text to DrivesFromMounts, which parses,
 * filters and sorts it. DriveOf then searches such a list for the longest path that contains the
 * folder.
 */
#include "folders/drive_list.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include "folders/file_list.h"

namespace orvandel {
namespace {

// Neither sysfs nor tmpfs is listed: their mounts are left out only where they lie under one of
// kSystemFolders.
constexpr std::array<std::string_view, 22> kVirtualTypes = {
    "autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
    "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
    "mqueue",     "nsfs",        "proc",     "pstore",   "ramfs",   "rpc_pipefs",
    "securityfs", "selinuxfs",   "squashfs", "tracefs"};

constexpr std::array<std::string_view, 4> kSystemFolders = {"/proc", "/sys", "/dev", "/run"};

// True when `path` is `folder` or lies below it.
bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  // The general test below would look for a slash right after "/", and so refuse "/home".
  if (folder == "/") return !path.empty() && path.front() == '/';
  // The byte after the prefix must be a slash: "/run/media" is below "/run", "/runner" is not.
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Undoes the kernel's octal escapes ("\040" for a blank, "\134" for a backslash).
std::string DecodeMountField(std::string_view field) {
  std::string decoded;
  decoded.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // For the last byte this is an empty view, not an error, and a tail too short for three digits
    // is copied as it stands.
    const std::string_view digits = field.substr(i + 1, 3);
    if (field[i] == '\\' && digits.size() == 3 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      decoded +=
          static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
      i += 3;
    } else {
      decoded += field[i];
    }
  }
  return decoded;
}

}  // namespace

std::vector<std::string> DrivesFromMounts(std::string_view mounts_text) {
  std::vector<std::string> mount_points;
  std::istringstream lines{std::string(mounts_text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mount_point, type;
    if (!(fields >> device >> mount_point >> type)) continue;
    // Decoded only after the split into fields, where a decoded blank would have cut the name in
    // two.
    mount_point = DecodeMountField(mount_point);
    // "/" is dropped here and put back in front after sorting, so it is listed once even if the
    // table lacks it.
    if (mount_point.empty() || mount_point.front() != '/' || mount_point == "/") continue;
    if (std::find(kVirtualTypes.begin(), kVirtualTypes.end(), type) != kVirtualTypes.end()) {
      continue;
    }
    if (std::any_of(kSystemFolders.begin(), kSystemFolders.end(),
                    [&](std::string_view folder) { return IsAtOrBelow(mount_point, folder); })) {
      continue;
    }
    mount_points.push_back(std::move(mount_point));
  }
  std::sort(mount_points.begin(), mount_points.end(),
            [](const std::string& a, const std::string& b) { return ListOrderLess(a, b); });
  // This removes neighbours only. Sorting has brought equal paths together, as ListOrderLess ties
  // only on identical strings.
  mount_points.erase(std::unique(mount_points.begin(), mount_points.end()), mount_points.end());
  mount_points.insert(mount_points.begin(), "/");
  return mount_points;
}

std::vector<std::string> ListDrives() {
  std::ifstream file("/proc/self/mounts", std::ios::binary);
  if (!file) return {"/"};
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return DrivesFromMounts(text);
}

std::string DriveOf(std::string_view folder, const std::vector<std::string>& drives) {
  std::string best = "/";
  for (const std::string& drive : drives) {
    // With "/mnt" and "/mnt/a" as drives, "/mnt/a/b" belongs to "/mnt/a", whatever the order of
    // the list.
    if (drive.size() > best.size() && IsAtOrBelow(folder, drive)) best = drive;
  }
  return best;
}

}  // namespace orvandel
