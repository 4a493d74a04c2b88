/*
 * Appends lines to a file that several processes may share, and rewrites it whole, each under an
 * exclusive flock. Append and Rewrite start by building a Lock, which waits its turn, reopens the
 * path if another file now has that name, and writes the header into an empty file. The
 * constructor takes the lock once just for that header.
 */
#include "base/append_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/output_folder.h"
#include "base/path.h"

namespace orvandel {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// The whole file open as `fd`, from its first byte.
std::string ReadAll(int fd, const std::string& path) {
  std::string bytes;
  for (;;) {
    // Each read gets 65536 bytes of room, then the string is trimmed to what arrived: 100000 bytes
    // may come as 65536, 34464 and 0, which ends the loop.
    const std::size_t got = bytes.size();
    bytes.resize(got + kReadChunk);
    const ssize_t n = ::pread(fd, bytes.data() + got, kReadChunk, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) {
      bytes.resize(got);
      continue;
    }
    if (n < 0) throw WithCause(StreamReadError(), ErrnoText(errno) + " while reading " + path);
    bytes.resize(got + static_cast<std::size_t>(n));
    if (n == 0) return bytes;
  }
}

}  // namespace

class AppendLog::Lock {
 public:
  explicit Lock(AppendLog& log) : log_(log) {
    for (;;) {
      while (::flock(log_.fd_, LOCK_EX) != 0) {
        if (errno != EINTR) throw WithCause(CannotCreateFile(log_.path_), ErrnoText(errno));
      }
      struct stat open_file, named;
      if (::fstat(log_.fd_, &open_file) != 0) {
        // Saved first, since Unlock may overwrite errno.
        const int error = errno;
        Unlock();
        throw WithCause(CannotCreateFile(log_.path_), ErrnoText(error));
      }
      if (::stat(log_.path_.c_str(), &named) == 0 && named.st_dev == open_file.st_dev &&
          named.st_ino == open_file.st_ino) {
        if (open_file.st_size == 0 && !log_.header_.empty()) Append(log_.header_);
        return;
      }
      // Replaced by a rewrite (or removed) since it was opened: what is appended now must go
      // to the file under the name.
      ::close(log_.fd_);
      log_.fd_ = -1;
      log_.Open();
    }
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { Unlock(); }

  void Append(std::string_view line) {
    try {
      AppendWholeLine(log_.fd_, line, log_.path_);
    } catch (...) {
      // When the header fails in the constructor, the destructor never runs, so the lock is
      // released here; a second unlock does no harm.
      Unlock();
      throw;
    }
  }

 private:
  void Unlock() {
    if (log_.fd_ >= 0) ::flock(log_.fd_, LOCK_UN);
  }

  AppendLog& log_;
};

AppendLog::AppendLog(std::string path, std::string header)
    : path_(std::move(path)), header_(std::move(header)) {
  Open();
  try {
    Lock lock(*this);
  } catch (...) {
    // A throwing constructor skips the destructor; fd_ is -1 here if reopening failed.
    if (fd_ >= 0) ::close(fd_);
    throw;
  }
}

AppendLog::~AppendLog() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendLog::Open() {
  fd_ = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw WithCause(CannotCreateFile(path_), ErrnoText(errno));
}

void AppendLog::Append(std::string_view line) {
  Lock lock(*this);
  lock.Append(line);
}

void AppendLog::Rewrite(
    const std::function<std::optional<std::string>(std::string_view bytes)>& rewrite) {
  Lock lock(*this);
  // Held from this read to the write below, the lock keeps lines appended by other AppendLogs from
  // being lost in between.
  const std::optional<std::string> kept = rewrite(ReadAll(fd_, path_));
  if (!kept) return;
  // What a rewrite killed before its rename left beside the file.
  const std::size_t name_at = path_.size() - FileNameOf(path_).size();
  RemoveLeftoverOutputs(name_at == 0 ? "." : path_.substr(0, name_at));
  WriteWholeFile(path_, *kept);
}

// With 10 live lines, 20 lines are left alone and 21 are worth rewriting; with none live, one line
// is enough.
bool WorthRewriting(std::size_t lines, std::size_t live) { return lines > 2 * live; }

}  // namespace orvandel
