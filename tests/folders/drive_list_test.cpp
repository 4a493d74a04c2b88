/*
 * Checks how mount points are picked from a mount table given as text, and how a folder is matched
 * to the drive that holds it. Both work on fixed strings; the last test alone reads the real
 * machine, and it asks only that the root comes first.
 */
#include "folders/drive_list.h"

#include <gtest/gtest.h>

namespace orvandel {
namespace {

constexpr const char* kMounts =
    "proc /proc proc rw,relatime 0 0\n"
    "sysfs /sys sysfs rw,relatime 0 0\n"
    "devtmpfs /dev devtmpfs rw,relatime 0 0\n"
    "tmpfs /dev/shm tmpfs rw,relatime 0 0\n"
    "/dev/sda2 / ext4 rw,relatime 0 0\n"
    "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
    "tmpfs /run/user/1000 tmpfs rw 0 0\n"
    "/dev/sdb1 /media/ann/Scans\\040Disk vfat rw 0 0\n"
    "/dev/sda3 /home ext4 rw,relatime 0 0\n"
    "/dev/loop0 /snap/core/1 squashfs ro 0 0\n"
    "server:/export /mnt/archive nfs4 rw 0 0\n"
    "tmpfs /tmp tmpfs rw 0 0\n"
    "/dev/sda3 /home ext4 rw,relatime 0 0\n"
    "broken line\n";

// /media stands before /home in the table but after it in the result. /home is mounted twice and
// listed once, \040 becomes a space, and the tmpfs on /tmp stays while the one under /run goes.
TEST(DriveListTest, ListsRootThenDataMountPointsInListOrder) {
  const std::vector<std::string> expected = {"/", "/home", "/media/ann/Scans Disk", "/mnt/archive",
                                             "/tmp"};
  EXPECT_EQ(expected, DrivesFromMounts(kMounts));
  EXPECT_EQ(std::vector<std::string>{"/"}, DrivesFromMounts(""));
}

// /homework begins with the text /home but is not below that folder, so it belongs to /.
TEST(DriveListTest, DriveOfAFolderIsItsLongestEnclosingMountPoint) {
  const std::vector<std::string> drives = {"/", "/home", "/home/ann/usb", "/mnt/a"};
  const struct {
    const char* folder;
    const char* drive;
  } kCases[] = {
      {"/", "/"},
      {"/etc", "/"},
      {"/home", "/home"},
      {"/home/ann", "/home"},
      {"/home/ann/usb/scan", "/home/ann/usb"},
      {"/homework", "/"},
      {"/mnt/ab", "/"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.drive, DriveOf(c.folder, drives)) << c.folder;
}

TEST(DriveListTest, ThisMachineHasTheRootDriveFirst) {
  const std::vector<std::string> drives = ListDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ("/", drives.front());
}

}  // namespace
}  // namespace orvandel
