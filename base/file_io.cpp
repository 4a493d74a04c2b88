#include "base/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "base/exceptions.h"
#include "base/path.h"

namespace orvandel {
namespace {

// Closes the descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr std::string_view kTempMark = ".orvandel-";
constexpr std::size_t kRandomDigits = 16;
// Attempts at a fresh temporary name before giving up; a taken random name is already rare.
constexpr int kTempAttempts = 16;

// What a file of unknown size is read in at a time.
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// A file without any write permission bit counts as read-only even for root, which the kernel
// would otherwise let through: replacing it must fail as it does for every other user.
bool IsReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Whether `path` can never take an output: a folder, a link to one, a read-only file (also
// behind a link).
bool IsBlocked(const std::string& path, const struct stat& own) {
  if (S_ISDIR(own.st_mode)) return true;
  if (!S_ISLNK(own.st_mode)) return IsReadOnly(own);
  struct stat target;
  return ::stat(path.c_str(), &target) == 0 && (S_ISDIR(target.st_mode) || IsReadOnly(target));
}

bool IsSpecialFile(const struct stat& info) {
  return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
         S_ISSOCK(info.st_mode);
}

// This machine's name, as temporary names carry it: processes of other machines that share a
// folder are never taken for dead ones.
const std::string& HostName() {
  static const std::string name = [] {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return std::string("-");
    std::string host(buffer);
    for (char& c : host) {
      if (c == '/') c = '_';
    }
    return host.substr(0, 64);
  }();
  return name;
}

std::uint64_t RandomNumber() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw OutOfResources();
    got += static_cast<std::size_t>(n);
  }
  return value;
}

// The temporary outputs of this process that are not yet in place or removed. They are made,
// renamed and removed under the lock, so that RemoveUnfinishedOutputs sees every one of them.
struct Unfinished {
  std::mutex mutex;
  std::unordered_set<std::string> paths;
  bool closed = false;
};

Unfinished& UnfinishedOutputs() {
  static Unfinished* unfinished = new Unfinished;  // never destroyed: threads may outlive main
  return *unfinished;
}

int CreateTempBeside(const std::string& path, std::string& temp_path) {
  Unfinished& unfinished = UnfinishedOutputs();
  std::lock_guard lock(unfinished.mutex);
  if (unfinished.closed) return -1;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    temp_path = TempNameBeside(path);
    const int fd =
        ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) unfinished.paths.insert(temp_path);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void RemoveTemp(const std::string& temp_path) {
  Unfinished& unfinished = UnfinishedOutputs();
  std::lock_guard lock(unfinished.mutex);
  if (unfinished.paths.erase(temp_path) > 0) ::unlink(temp_path.c_str());
}

// Renames a temporary output over its final name; false when that fails.
bool PutInPlace(const std::string& temp_path, const std::string& path) {
  Unfinished& unfinished = UnfinishedOutputs();
  std::lock_guard lock(unfinished.mutex);
  if (unfinished.closed || ::rename(temp_path.c_str(), path.c_str()) != 0) return false;
  unfinished.paths.erase(temp_path);
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Why no file can be made in the output folder `folder`, for errno `error`. The OS's "No such
// file or directory" would read as if the input were missing.
std::string OutputFolderFault(const std::string& folder, int error) {
  if (error == ENOENT) return "the output folder " + folder + " does not exist";
  if (error == ENOTDIR) return "the output folder " + folder + " is not a folder";
  return ErrnoText(error) + " in the output folder " + folder;
}

}  // namespace

// "." + the output's name + ".orvandel-" + host + "-" + process id + "-" + 16 random hex
// digits. Hidden names are never listed, so a walk of the same folder never takes it for an
// image; the name is cut so that it stays within a name's limit.
std::string TempNameBeside(const std::string& path) {
  const std::size_t name_at = path.size() - FileNameOf(path).size();
  char random[kRandomDigits + 1];
  std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(RandomNumber()));
  const std::string tail =
      std::string(kTempMark) + HostName() + "-" + std::to_string(::getpid()) + "-" + random;
  const std::size_t room = NAME_MAX - 1 - tail.size();
  return path.substr(0, name_at) + "." + path.substr(name_at, room) + tail;
}

std::string ReadWholeFile(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    throw WithCause(CannotOpenFile(path), ErrnoText(errno));
  }
  if (S_ISDIR(info.st_mode)) throw WithCause(CannotOpenFile(path), "it is a folder");
  // A regular file is read straight into `bytes` at the size it has now, with room for the
  // read that finds its end; anything else (and a file that grows meanwhile) in chunks.
  const std::size_t size = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  std::string bytes;
  bytes.reserve(size + kReadChunk);
  bytes.resize(size);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(got + kReadChunk);
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw WithCause(StreamReadError(), ErrnoText(errno) + " while reading " + path);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void AppendWholeLine(int fd, std::string_view line, const std::string& path) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  const ssize_t wrote = ::write(fd, line.data(), line.size());
  if (wrote == static_cast<ssize_t>(line.size())) return;
  const int error = wrote < 0 ? errno : ENOSPC;
  if (end >= 0) (void)::ftruncate(fd, end);
  throw WithCause(StreamWriteError(), ErrnoText(error) + " while writing " + path);
}

bool WriteAll(int fd, std::string_view bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : 0;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  OutputFile output(path);
  output.Write(bytes);
  output.Close();
}

StagedFile::StagedFile(std::string path, std::string temp_path)
    : path_(std::move(path)), temp_path_(std::move(temp_path)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)), temp_path_(std::exchange(other.temp_path_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    if (!temp_path_.empty()) RemoveTemp(temp_path_);
    path_ = std::move(other.path_);
    temp_path_ = std::exchange(other.temp_path_, {});
  }
  return *this;
}

StagedFile::~StagedFile() {
  if (!temp_path_.empty()) RemoveTemp(temp_path_);
}

void StagedFile::Commit() {
  if (temp_path_.empty()) return;
  if (!PutInPlace(temp_path_, path_)) {
    throw WithCause(CannotCreateFile(path_),
                    ErrnoText(errno) + " while putting the finished file in place");
  }
  temp_path_.clear();
}

OutputFile::OutputFile(const std::string& path) : path_(path), fd_(-1) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) {
    if (IsBlocked(path, info)) {
      throw WithCause(CannotCreateFile(path), "a folder or a read-only file has that name");
    }
    if (IsSpecialFile(info)) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) throw WithCause(CannotCreateFile(path), ErrnoText(errno));
      return;
    }
  }
  const std::size_t name_size = FileNameOf(path).size();
  if (name_size > NAME_MAX) throw WithCause(CannotCreateFile(path), ErrnoText(ENAMETOOLONG));
  fd_ = CreateTempBeside(path, temp_path_);
  if (fd_ < 0) {
    const int error = errno;
    temp_path_.clear();
    const std::string folder =
        name_size == path.size() ? "." : path.substr(0, path.size() - name_size);
    throw WithCause(CannotCreateFile(path), OutputFolderFault(folder, error));
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_path_.empty()) RemoveTemp(temp_path_);
}

void OutputFile::Write(std::string_view bytes) {
  int error = 0;
  if (!WriteAll(fd_, bytes, error)) {
    throw WithCause(StreamWriteError(),
                    (error != 0 ? ErrnoText(error) : "nothing written") + " while writing " + path_);
  }
}

StagedFile OutputFile::Finish() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    throw WithCause(StreamWriteError(), ErrnoText(errno) + " while writing " + path_);
  }
  return StagedFile(path_, std::exchange(temp_path_, {}));
}

void OutputFile::Close() { Finish().Commit(); }

void RemoveUnfinishedOutputs() {
  Unfinished& unfinished = UnfinishedOutputs();
  std::lock_guard lock(unfinished.mutex);
  unfinished.closed = true;
  for (const std::string& path : unfinished.paths) ::unlink(path.c_str());
  unfinished.paths.clear();
}

bool IsLeftoverOutput(std::string_view name) {
  if (name.empty() || name[0] != '.' || name.size() < kRandomDigits + 2) return false;
  std::string_view rest = name;
  for (std::size_t i = rest.size() - kRandomDigits; i < rest.size(); ++i) {
    if (!IsHexDigit(rest[i])) return false;
  }
  rest.remove_suffix(kRandomDigits);
  if (rest.back() != '-') return false;
  rest.remove_suffix(1);
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 10 && IsDigit(rest[rest.size() - 1 - digits])) ++digits;
  if (digits == 0 || digits == rest.size()) return false;
  const long long pid = std::stoll(std::string(rest.substr(rest.size() - digits)));
  rest.remove_suffix(digits);
  const std::string owner = std::string(kTempMark) + HostName() + "-";
  if (!rest.ends_with(owner) || pid <= 0 || pid > INT_MAX) return false;
  return pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void DeleteFileQuietly(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || IsReadOnly(info)) return;
  ::unlink(path.c_str());
}

}  // namespace orvandel
