#include "base/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/text_escape.h"

namespace orvandel {
namespace {

// The process that holds a flock on the file open as `fd`, as the kernel lists it in
// /proc/locks ("1: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF"); 0 when it is not
// listed (a lock held on another machine of a network file system).
long LockHolder(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return 0;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, id;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> id) || kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
        major == ::major(info.st_dev) && minor == ::minor(info.st_dev) && inode == info.st_ino) {
      return pid;
    }
  }
  return 0;
}

}  // namespace

std::string CsvField(std::string_view text) {
  std::string field = EscapeBytes(text);
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

LockedFile::LockedFile(const std::string& path, bool append)
    : path_(path),
      fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0), 0666)) {
  if (fd_ < 0) throw WithCause(CannotCreateFile(path), ErrnoText(errno));
  // Emptied only once this run holds it, so that a second run given the same file takes
  // nothing from the first.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const long holder = error == EWOULDBLOCK ? LockHolder(fd_) : 0;
    ::close(fd_);
    EFCreateError failure = CannotCreateFile(path);
    failure.SetPath(path);
    if (error != EWOULDBLOCK) {
      failure.SetCause(ErrnoText(error));
    } else {
      failure.SetCause(holder > 0 ? "another run (process " + std::to_string(holder) + ") writes it"
                                  : "another run writes it");
    }
    throw failure;
  }
  struct stat info;
  regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  if (regular_ && !append && ::ftruncate(fd_, 0) != 0) {
    const int error = errno;
    ::close(fd_);
    throw WithCause(CannotCreateFile(path), ErrnoText(error));
  }
  if (append && regular_) size_ = ::lseek(fd_, 0, SEEK_END);
}

LockedFile::~LockedFile() { ::close(fd_); }

void LockedFile::Write(const std::string& row) {
  int error = 0;
  if (!WriteAll(fd_, row, error)) {
    if (error == 0) error = ENOSPC;
    // The part of the row that fit is cut off again, so that the file ends with a whole row.
    if (regular_ && ::ftruncate(fd_, size_) != 0) {
      throw WithCause(StreamWriteError(), ErrnoText(errno) + " while writing " + path_ +
                                              ", whose last row is torn");
    }
    throw WithCause(StreamWriteError(), ErrnoText(error) + " while writing " + path_);
  }
  size_ += static_cast<off_t>(row.size());
}

}  // namespace orvandel
