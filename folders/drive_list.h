#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

/// The drives of a mounts table in the format of /proc/self/mounts ("device mount-point type
/// options 0 0" per line, blanks in names written as octal escapes such as "\040"): "/" first,
/// then the mount points of the other data filesystems in list order, each once. Kernel and
/// virtual filesystems (proc, sysfs, cgroup, devpts, squashfs images, ...) and everything
/// mounted under /proc, /sys, /dev or /run are left out.
std::vector<std::string> DrivesFromMounts(std::string_view mounts_text);

/// DrivesFromMounts of /proc/self/mounts; just "/" when that cannot be read.
std::vector<std::string> ListDrives();

/// The drive that holds `folder`: the longest of `drives` that is `folder` itself or one of
/// the folders above it; "/" when none is.
std::string DriveOf(std::string_view folder, const std::vector<std::string>& drives);

}  // namespace orvandel
