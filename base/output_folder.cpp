#include "base/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ascii.h"
#include "base/file_io.h"

namespace orvandel {

void RemoveLeftoverOutputs(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsLeftoverOutput(entry->d_name)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

bool IgnoresCase(const std::string& folder) {
  const std::string probe = TempNameBeside(folder + "/CASE-PROBE");
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  std::string other = probe;
  for (std::size_t i = folder.size(); i < other.size(); ++i) other[i] = AsciiLower(other[i]);
  // The probe's name is random, so its lower-case form exists only as the probe itself. Its
  // inode cannot tell: FUSE file systems may number each spelling on its own.
  struct stat info;
  const bool same = ::lstat(other.c_str(), &info) == 0;
  ::unlink(probe.c_str());
  return same;
}

}  // namespace orvandel
