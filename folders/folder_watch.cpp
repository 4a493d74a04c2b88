#include "folders/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <utility>

#include "base/exceptions.h"
#include "folders/file_list.h"

namespace orvandel {
namespace {

// File systems whose changes made elsewhere raise no inotify events: network shares and FUSE.
bool SendsNoEvents(const std::string& folder) {
  struct statfs info{};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x564C:      // NCP
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
      return true;
    default:
      return false;
  }
}

long long TimeNs(const struct stat& status) {
  return static_cast<long long>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

long long NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// `error_number`'s text about `folder`, with `cause` when given.
EInOutError FolderFailure(int error_number, const std::string& folder, std::string cause = "") {
  EInOutError failure = InOutError(error_number);
  failure.SetPath(folder);
  failure.SetCause(std::move(cause));
  return failure;
}

// The folder that holds `folder`; the root holds itself.
std::string HoldingFolder(const std::string& folder) {
  const std::size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY |
                                   IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_ONLYDIR;

}  // namespace

FolderWatch::FolderWatch(const FolderWatchOptions& options, DoneTest is_done)
    : options_(options), is_done_(std::move(is_done)) {
  struct stat status{};
  const int error_number = ::stat(options_.top.c_str(), &status) != 0 ? errno
                           : S_ISDIR(status.st_mode)                   ? 0
                                                                       : ENOTDIR;
  if (error_number != 0) throw FolderFailure(error_number, options_.top);
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw InOutError(errno);
  if (!options_.poll && !SendsNoEvents(options_.top)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  if (inotify_ >= 0) WatchFolder(options_.top, nullptr);
  next_listing_ = std::chrono::steady_clock::now();
}

FolderWatch::~FolderWatch() {
  if (inotify_ >= 0) ::close(inotify_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

bool FolderWatch::Skipped(const std::string& path) const {
  const std::string& skip = options_.skip;
  return !skip.empty() && path.compare(0, skip.size(), skip) == 0 &&
         (path.size() == skip.size() || path[skip.size()] == '/');
}

void FolderWatch::WatchFolder(const std::string& folder, std::vector<std::string>* whole) {
  const int descriptor = ::inotify_add_watch(inotify_, folder.c_str(), kFolderEvents);
  if (descriptor < 0) {
    if (errno == ENOSPC || errno == ENOMEM) {
      // Past the user's watch limit events cannot cover the tree; listing still can.
      ::close(inotify_);
      inotify_ = -1;
      folders_.clear();
      return;
    }
    // A folder that went away or cannot be read is left out, as the walk leaves it out.
    return;
  }
  // The same folder reached twice (a link) keeps its descriptor; watching it once stops loops.
  if (!folders_.emplace(descriptor, folder).second) return;
  // Files written before the watch was set raise no event of their own.
  if (whole != nullptr) ListFolder(folder, false, whole, true);
  if (!options_.subfolders) return;
  for (const std::string& path : Subfolders(folder)) {
    WatchFolder(path, whole);
    if (inotify_ < 0) return;
  }
}

std::vector<std::string> FolderWatch::Subfolders(const std::string& folder) const {
  std::vector<std::string> names;
  try {
    names = ListNames(folder, EntryType::kFolder);
  } catch (const EInOutError&) {
    return {};  // gone or unreadable now; the walk of a run reports such folders
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    if (!Skipped(path)) paths.push_back(std::move(path));
  }
  return paths;
}

void FolderWatch::Track(const std::string& path, const struct stat& status,
                        std::vector<std::string>* whole, bool fresh) {
  // A file tracked already stays tracked until it settles: the caller's test may count it
  // done only because it left the file out while it was being written.
  if (!fresh && pending_.count(path) == 0 && is_done_(path, status)) return;
  const long long time_ns = TimeNs(status);
  const long long settle_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(options_.settle).count();
  if (whole != nullptr && (moved_in_ || time_ns <= NowNs() - settle_ns)) {
    whole->push_back(path);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  auto [entry, added] = pending_.try_emplace(path, Pending{status.st_size, time_ns, now});
  if (!added && (entry->second.size != status.st_size || entry->second.time_ns != time_ns)) {
    entry->second = {status.st_size, time_ns, now};
  }
}

void FolderWatch::ListFolder(const std::string& folder, bool recurse,
                             std::vector<std::string>* whole, bool fresh) {
  std::vector<std::string> names;
  try {
    names = ListFiles(folder, options_.mask);
  } catch (const EInOutError&) {
    return;  // gone or unreadable now; the walk of a run reports such folders
  }
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    Track(path, status, whole, fresh);
  }
  if (!recurse) return;
  for (const std::string& path : Subfolders(folder)) {
    const bool appeared = known_folders_.insert(path).second && listed_;
    ListFolder(path, true, whole, fresh || appeared);
  }
}

void FolderWatch::Rewatch() {
  std::map<int, std::string> before = std::move(folders_);
  folders_.clear();
  WatchFolder(options_.top, nullptr);
  if (inotify_ < 0) return;
  // A folder moved out of the tree unseen would go on sending events.
  for (const auto& [descriptor, folder] : before) {
    if (folders_.count(descriptor) == 0) ::inotify_rm_watch(inotify_, descriptor);
  }
}

void FolderWatch::Follow(const std::string& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  pending_[path] = {status.st_size, TimeNs(status), std::chrono::steady_clock::now()};
}

void FolderWatch::Linked(const std::string& path, const std::string& name, WatchBatch& batch) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return;  // a link to nothing is no file to cut
  if (S_ISDIR(status.st_mode)) {
    if (options_.subfolders) WatchFolder(path, &batch.files);
    if (inotify_ < 0) batch.rescan = true;
    return;
  }
  if (!S_ISREG(status.st_mode) || !MatchesMask(name, options_.mask)) return;
  writing_.erase(path);
  Track(path, status, &batch.files, /*fresh=*/true);
}

std::vector<std::string> FolderWatch::Scan() {
  // After lost events folders may have been made, moved or removed unseen.
  if (inotify_ >= 0) Rewatch();
  std::vector<std::string> whole;
  ListFolder(options_.top, options_.subfolders, &whole, false);
  listed_ = true;
  next_listing_ = std::chrono::steady_clock::now() + options_.settle;
  return whole;
}

void FolderWatch::ReadEvents(WatchBatch& batch) {
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
    if (length <= 0) return;  // EAGAIN: drained
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // The closes of files open for writing may be among the events lost; the rescan
        // tracks the recent ones until they settle.
        writing_.clear();
        batch.rescan = true;
        continue;
      }
      if (event->mask & IN_IGNORED) {
        folders_.erase(event->wd);
        continue;
      }
      const auto folder = folders_.find(event->wd);
      if (folder == folders_.end() || event->len == 0 || event->name[0] == '.') continue;
      const std::string path = folder->second + "/" + event->name;
      if (Skipped(path)) continue;
      if (event->mask & IN_ISDIR) {
        if (options_.subfolders && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
          // What a folder moved in holds was written elsewhere and is whole; a folder made here
          // may be written into before its watch is set.
          moved_in_ = (event->mask & IN_MOVED_TO) != 0;
          WatchFolder(path, &batch.files);
          moved_in_ = false;
          if (inotify_ < 0) {
            batch.rescan = true;
            return;
          }
        }
        continue;
      }
      if (event->mask & IN_CREATE) {
        // A link is made whole in one step, and no writer ever closes it.
        struct stat link{};
        if (::lstat(path.c_str(), &link) == 0 && (S_ISLNK(link.st_mode) || link.st_nlink > 1)) {
          Linked(path, event->name, batch);
          if (inotify_ < 0) return;
          continue;
        }
      }
      if (!MatchesMask(event->name, options_.mask)) continue;
      if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        pending_.erase(path);
        writing_.erase(path);
        batch.files.push_back(path);
      } else if (event->mask & (IN_CREATE | IN_MODIFY)) {
        // Taken at its close; should no close come, once it stood still for the settle time.
        writing_.insert(path);
        Follow(path);
      } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        pending_.erase(path);
        writing_.erase(path);
      }
    }
  }
}

void FolderWatch::TakeSettled(WatchBatch& batch) {
  const auto now = std::chrono::steady_clock::now();
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    if (now - entry->second.since < options_.settle) {
      ++entry;
      continue;
    }
    struct stat status{};
    if (::stat(entry->first.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      writing_.erase(entry->first);
      entry = pending_.erase(entry);
      continue;
    }
    if (status.st_size != entry->second.size || TimeNs(status) != entry->second.time_ns) {
      entry->second = {status.st_size, TimeNs(status), now};
      ++entry;
      continue;
    }
    batch.files.push_back(entry->first);
    writing_.erase(entry->first);
    entry = pending_.erase(entry);
  }
}

WatchBatch FolderWatch::Wait(std::chrono::milliseconds timeout) {
  WatchBatch batch;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Polling() && std::chrono::steady_clock::now() >= next_listing_) {
      ListFolder(options_.top, options_.subfolders, nullptr, false);
      listed_ = true;
      next_listing_ = std::chrono::steady_clock::now() + options_.settle;
    }
    TakeSettled(batch);
    const auto now = std::chrono::steady_clock::now();
    if (!batch.files.empty() || batch.rescan || now >= deadline) break;

    // Sleep until the deadline, the next listing or the first tracked file may have settled.
    auto until = deadline;
    if (Polling()) until = std::min(until, next_listing_);
    for (const auto& [path, pending] : pending_) until = std::min(until, pending.since + options_.settle);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd descriptors[2] = {{wake_[0], POLLIN, 0}, {inotify_, POLLIN, 0}};
    const int count = ::poll(descriptors, inotify_ >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(wait, 0)));
    if (count < 0 && errno != EINTR) throw InOutError(errno);
    if (count > 0 && (descriptors[0].revents & POLLIN)) {
      char drained[64];
      while (::read(wake_[0], drained, sizeof drained) > 0) {
      }
      break;
    }
    if (count < 0) break;  // a signal: let the caller look at its flags
    if (inotify_ >= 0 && (descriptors[1].revents & POLLIN)) ReadEvents(batch);
  }
  // One report of a file per batch, in the order it first became whole.
  std::set<std::string> seen;
  batch.files.erase(std::remove_if(batch.files.begin(), batch.files.end(),
                                   [&seen](const std::string& path) { return !seen.insert(path).second; }),
                    batch.files.end());
  return batch;
}

void FolderWatch::Interrupt() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

bool KeptFolder::Look(const std::string& path, Identity& identity) {
  struct statx status{};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0) {
    return false;
  }
  identity.device = (static_cast<unsigned long long>(status.stx_dev_major) << 32) |
                    status.stx_dev_minor;
  identity.inode = status.stx_ino;
  identity.born_ns = (status.stx_mask & STATX_BTIME) != 0
                         ? status.stx_btime.tv_sec * 1'000'000'000LL + status.stx_btime.tv_nsec
                         : 0;
  identity.folder = S_ISDIR(status.stx_mode);
  return true;
}

KeptFolder::KeptFolder(std::string folder) : folder_(std::move(folder)) {
  if (!Look(folder_, identity_)) throw FolderFailure(errno, folder_);
  if (!identity_.folder) throw FolderFailure(ENOTDIR, folder_);
  if (!Look(HoldingFolder(folder_), parent_)) {
    throw FolderFailure(errno, folder_, "the folder that holds it cannot be looked at");
  }
}

bool KeptFolder::Unchanged() const {
  Identity now;
  return Look(folder_, now) && now == identity_;
}

bool KeptFolder::Renew() {
  Identity now;
  bool made = false;
  if (!Look(folder_, now)) {
    if (errno != ENOENT) throw FolderFailure(errno, folder_);
    Identity parent;
    if (!Look(HoldingFolder(folder_), parent) || !(parent == parent_)) {
      throw FolderFailure(ENOENT, folder_,
                          "the output folder is gone, and the folder that held it is gone or "
                          "another one (a share unmounted?): not made again");
    }
    if (::mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) {
      throw FolderFailure(errno, folder_, "the output folder is gone and cannot be made again");
    }
    if (!Look(folder_, now)) throw FolderFailure(errno, folder_);
    made = true;
  }
  if (!now.folder) throw FolderFailure(ENOTDIR, folder_);
  const bool renewed = made || !(now == identity_);
  identity_ = now;
  return renewed;
}

}  // namespace orvandel
