#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvandel {

struct FolderWatchOptions {
  std::string top{};        ///< the folder watched
  bool subfolders = false;  ///< watch every folder below `top`, also those made later
  std::string skip{};       ///< a folder never watched (the output folder inside the tree)
  std::string mask = "*";   ///< the files that count (see MatchesMask)
  bool poll = false;        ///< look by listing even where the file system sends events
  std::chrono::milliseconds settle{2000};  ///< how long a listed file must stay unchanged
};

/// What a watch saw since the last look.
struct WatchBatch {
  /// Files that are whole now, in the order they became whole, each at most once a batch.
  std::vector<std::string> files;
  /// Events were lost (the kernel's queue overflowed): the caller must look at the whole tree
  /// again, passing what it still needs through Track.
  bool rescan = false;
};

/// Says when files under a folder tree become whole: closed after writing or moved in
/// (inotify's IN_CLOSE_WRITE and IN_MOVED_TO), in folders that exist now or are made later.
/// A file made or changed that no close follows (its writer keeps it open, or maps it) counts as
/// whole once its size and time stayed the same for the settle time. A symbolic or hard link
/// made in the tree is whole when made if its file's time lies a settle period back, and is
/// tracked until it settles otherwise; a link to a folder is watched as a folder made there.
/// Where the file system sends no events (network shares, FUSE) or polling is asked for, the
/// tree is listed every settle period instead, and a file counts as whole once its size and
/// time stayed the same for the settle time. A file met on a listing that may still be written
/// (found at start, after lost events, or in a folder made before its watch was set) is
/// tracked the same way until it settles.
/// Only files not yet settled are remembered, so memory follows the files in flight, not the
/// files seen; whether a file was already handled is the caller's to say (`is_done`).
/// Files of a folder that appears (made, or moved in with what it holds) are all looked at, done
/// or not: the caller cannot have seen them where they are now.
/// Only names matching the mask count; hidden names (leading ".") never do, nor does anything
/// under `skip`.
class FolderWatch {
 public:
  /// Whether the caller has already handled the file at `path` as it is now.
  using DoneTest = std::function<bool(const std::string& path, const struct stat& status)>;

  /// Starts watching; fails with EInOutError naming the folder when it cannot be watched.
  FolderWatch(const FolderWatchOptions& options, DoneTest is_done);
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch();

  /// Whether the tree is listed rather than followed by events.
  bool Polling() const { return inotify_ < 0; }

  /// Files of the tree as they are now, for the caller's first look and after lost events:
  /// every file not done whose time lies a settle period back is whole at once, the others
  /// are tracked until they settle. Sets the watches of the tree afresh first, as folders may
  /// have been made, moved or removed unseen while events were lost.
  std::vector<std::string> Scan();

  /// Waits up to `timeout` for files to become whole (returning early when some do) and
  /// returns them. Returns at once with nothing when `Interrupt` was called.
  WatchBatch Wait(std::chrono::milliseconds timeout);

  /// Makes a waiting or the next Wait return; safe from a signal handler.
  void Interrupt();

  /// Whether the file at `path` may still be written: open for writing as far as events tell,
  /// or tracked and not yet settled. A caller that lists the tree itself leaves these out.
  bool InFlight(const std::string& path) const {
    return writing_.count(path) != 0 || pending_.count(path) != 0;
  }

 private:
  struct Pending {
    off_t size;
    long long time_ns;
    std::chrono::steady_clock::time_point since;
  };

  // Watches `folder` (and those below it when asked); lists the files already in it into `whole`
  // (those settled) and the tracked files when `whole` is given.
  void WatchFolder(const std::string& folder, std::vector<std::string>* whole);
  void ReadEvents(WatchBatch& batch);
  // Watches the tree's folders afresh, each under the path it has now.
  void Rewatch();
  // Tracks a file being written from now on, until it settles or is closed.
  void Follow(const std::string& path);
  // A link `name` made at `path`.
  void Linked(const std::string& path, const std::string& name, WatchBatch& batch);
  // Lists the files of `folder` (and below it); `fresh`: the folder is new to the caller.
  void ListFolder(const std::string& folder, bool recurse, std::vector<std::string>* whole,
                  bool fresh);
  void Track(const std::string& path, const struct stat& status, std::vector<std::string>* whole,
             bool fresh);
  void TakeSettled(WatchBatch& batch);
  bool Skipped(const std::string& path) const;
  // The subfolders of `folder` that are watched, as paths; none when it cannot be read.
  std::vector<std::string> Subfolders(const std::string& folder) const;

  FolderWatchOptions options_;
  DoneTest is_done_;
  int inotify_ = -1;
  int wake_[2] = {-1, -1};
  std::map<int, std::string> folders_;  // watch descriptor -> folder
  std::map<std::string, Pending> pending_;
  std::set<std::string> writing_;  // made or changed and not yet closed
  // Folders met by listings, so that a listing tells a folder that appeared since.
  std::set<std::string> known_folders_;
  bool listed_ = false;
  bool moved_in_ = false;  // the folder being listed was moved in whole
  std::chrono::steady_clock::time_point next_listing_;
};

/// The folder a watch writes into, which someone may delete while the watch runs. It is made
/// again only where that is safe: in the very folder that held it at start (the same device,
/// inode and, where the file system keeps one, birth time), so never on the bare mount point of
/// a share that went away.
class KeptFolder {
 public:
  /// Remembers `folder`, an existing folder, and the folder that holds it; fails with
  /// EInOutError naming `folder` when either cannot be looked at.
  explicit KeptFolder(std::string folder);

  /// Whether the folder is still the one of the last look.
  bool Unchanged() const;

  /// Makes the folder again when it is gone, and says whether it is another folder than at the
  /// last look (made again here, or by someone else), so that what it held is gone. Fails with
  /// EInOutError naming the folder, the cause saying why, when it is gone and cannot be made
  /// again safely, or when a file stands in its place.
  bool Renew();

 private:
  // Tells a folder from one that took its place: the inode number of a deleted folder is soon
  // given again, its birth time (where the file system keeps one) is not.
  struct Identity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long born_ns = 0;
    bool folder = false;
    bool operator==(const Identity&) const = default;
  };
  // What `path` names now; false (errno set) when it cannot be looked at.
  static bool Look(const std::string& path, Identity& identity);

  std::string folder_;
  Identity identity_;
  Identity parent_;
};

}  // namespace orvandel
