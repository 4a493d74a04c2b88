#include "split/done_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>

#include <cerrno>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/path.h"

namespace orvandel {
namespace {

[[noreturn]] void Fail(const std::string& path, int error, const std::string& doing) {
  EFCreateError failure = WithCause(CannotCreateFile(path), ErrnoText(error) + " while " + doing);
  failure.SetPath(path);
  throw failure;
}

// Makes every folder of `path`'s folder below `done` that is not there yet.
void MakeFolders(const std::string& path, std::size_t done_length) {
  for (std::size_t end = path.find('/', done_length + 1); end != std::string::npos;
       end = path.find('/', end + 1)) {
    const std::string folder = path.substr(0, end);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      Fail(path, errno, "making the folder " + folder);
    }
  }
}

// Whether the two paths name one file (device and inode).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat a_info, b_info;
  return ::stat(a.c_str(), &a_info) == 0 && ::stat(b.c_str(), &b_info) == 0 &&
         a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino;
}

// Whether the two paths are one entry of one folder, however spelled.
bool SameEntry(const std::string& a, const std::string& b) {
  char a_folder[PATH_MAX], b_folder[PATH_MAX];
  const std::string a_parent = a.substr(0, a.size() - FileNameOf(a).size());
  const std::string b_parent = b.substr(0, b.size() - FileNameOf(b).size());
  return ::realpath(a_parent.empty() ? "." : a_parent.c_str(), a_folder) != nullptr &&
         ::realpath(b_parent.empty() ? "." : b_parent.c_str(), b_folder) != nullptr &&
         std::string(a_folder) == b_folder && FileNameOf(a) == FileNameOf(b);
}

// `path` with "-N" before its extension, for N >= 1.
std::string Numbered(const std::string& path, int number) {
  const std::size_t name = path.size() - FileNameOf(path).size();
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

// Copies `source` to the new file `target` (never replacing one); false when `target` is
// taken.
bool CopyAside(const std::string& source, const std::string& target) {
  const std::string bytes = ReadWholeFile(source);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    Fail(target, errno, "copying " + source);
  }
  if (int error = 0; !WriteAll(fd, bytes, error)) {
    ::close(fd);
    ::unlink(target.c_str());
    Fail(target, error != 0 ? error : ENOSPC, "copying " + source);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(target.c_str());
    Fail(target, error, "copying " + source);
  }
  return true;
}

}  // namespace

std::string MoveToDone(const std::string& source, const std::string& top, const std::string& done) {
  const std::string relative =
      source.size() > top.size() && source.compare(0, top.size(), top) == 0 && source[top.size()] == '/'
          ? source.substr(top.size() + 1)
          : std::string(FileNameOf(source));
  const std::string wanted = done + "/" + relative;
  MakeFolders(wanted, done.size());
  for (int number = 0;; ++number) {
    const std::string target = number == 0 ? wanted : Numbered(wanted, number);
    if (::link(source.c_str(), target.c_str()) == 0) {
      if (::unlink(source.c_str()) != 0) Fail(source, errno, "removing it after moving it");
      return target;
    }
    if (errno == EEXIST) {
      // The source linked there already by a move that was killed before it ended: the move
      // ends now. Never the source's own entry (a done folder that is its folder).
      if (SameEntry(source, target)) Fail(target, EEXIST, "moving " + source + " onto itself");
      if (SameFile(source, target)) {
        if (::unlink(source.c_str()) != 0) Fail(source, errno, "removing it after moving it");
        return target;
      }
      continue;
    }
    if (errno != EXDEV && errno != EPERM && errno != EMLINK) {
      Fail(target, errno, "moving " + source + " there");
    }
    // Another file system, or one without hard links: copied, then removed.
    if (!CopyAside(source, target)) continue;
    if (::unlink(source.c_str()) != 0) Fail(source, errno, "removing it after copying it");
    return target;
  }
}

}  // namespace orvandel
