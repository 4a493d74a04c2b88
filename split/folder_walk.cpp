#include "split/folder_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "base/path.h"
#include "folders/file_list.h"
#include "folders/folder_list.h"

namespace orvandel {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Whether folder `a` comes before folder `b` in walk order; both below the top folder, "" or
// ending in "/". Depth first: a folder before those below it, siblings in list order.
bool WalkOrderLess(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const std::size_t a_end = a.find('/');
    const std::size_t b_end = b.find('/');
    const std::string_view a_name = a.substr(0, a_end);
    const std::string_view b_name = b.substr(0, b_end);
    if (a_name != b_name) return ListOrderLess(a_name, b_name);
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
  return a.empty() && !b.empty();
}

struct WalkOrder {
  bool operator()(const std::string& a, const std::string& b) const { return WalkOrderLess(a, b); }
};

class Walker {
 public:
  Walker(const WalkOptions& options, WalkSink& sink) : options_(options), sink_(sink) {}

  void Run() {
    Guarded(options_.top, [this] {
      if (options_.files) {
        WalkFiles(*options_.files);
      } else {
        WalkTop();
      }
    });
  }

 private:
  // Runs `walk` over `folder`; a failure ends the walk, or, when keeping going, is reported and
  // leaves `folder` out with what is below it.
  template <typename Walk>
  void Guarded(const std::string& folder, Walk&& walk) {
    try {
      walk();
    } catch (Exception& failure) {
      if (failure.Path().empty()) failure.SetPath(folder);
      if (!options_.keep_going) throw;
      sink_.FolderFailed(folder, std::current_exception());
    }
  }

  void WalkTop() {
    const std::string& top = options_.top;
    const std::vector<std::string> images = ListFiles(top, options_.mask);
    sink_.FolderShown(top);
    CutImages(top, images, JoinPath(options_.output, ""));
    if (!options_.subfolders || IsRootFolder(top)) return;

    const std::optional<FolderId> top_id = IdOf(top);
    if (!top_id) throw InOutError(errno);
    visited_.insert(*top_id);
    NoteExcluded(*top_id);
    WalkSubfolders(top, "");
  }

  // The folders never entered: the output folder and the excluded ones, each unless it is the
  // top folder itself; one that does not exist excludes nothing.
  void NoteExcluded(const FolderId& top_id) {
    auto exclude = [&](const std::string& folder) -> std::optional<FolderId> {
      const std::optional<FolderId> id = IdOf(folder);
      if (!id || *id == top_id) return std::nullopt;
      excluded_.insert(*id);
      return id;
    };
    for (const std::string& folder : options_.excluded) exclude(folder);
    output_id_ = exclude(options_.output);
  }

  // Whether the folder `relative` below the top ("" or ending in "/") lies in an excluded
  // folder, level by level as the whole walk would have entered it.
  bool LiesInExcluded(const std::string& relative) const {
    if (excluded_.empty()) return false;
    for (std::size_t end = relative.find('/'); end != std::string::npos;
         end = relative.find('/', end + 1)) {
      const std::optional<FolderId> id = IdOf(JoinPath(options_.top, relative.substr(0, end)));
      if (id && excluded_.contains(*id)) return true;
    }
    return false;
  }

  // Only `files`, each folder's in list order and the folders in walk order.
  void WalkFiles(const std::vector<std::string>& files) {
    const std::string top = JoinPath(options_.top, "");
    if (options_.subfolders) {
      if (const std::optional<FolderId> top_id = IdOf(options_.top)) NoteExcluded(*top_id);
    }
    std::map<std::string, std::vector<std::string>, WalkOrder> folders;
    for (const std::string& path : files) {
      if (!path.starts_with(top)) continue;
      const std::size_t slash = path.rfind('/');
      std::string relative = path.substr(top.size(), slash + 1 - top.size());
      const std::string_view name = std::string_view(path).substr(slash + 1);
      if ((!relative.empty() && !options_.subfolders) || name.empty() || name.front() == '.' ||
          !MatchesMask(name, options_.mask)) {
        continue;
      }
      struct stat info;
      if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      folders[std::move(relative)].emplace_back(name);
    }
    for (auto& entry : folders) {
      const std::string& relative = entry.first;
      if (LiesInExcluded(relative)) continue;
      std::vector<std::string>& names = entry.second;
      std::sort(names.begin(), names.end(),
                [](const std::string& a, const std::string& b) { return ListOrderLess(a, b); });
      names.erase(std::unique(names.begin(), names.end()), names.end());
      const std::string folder =
          relative.empty() ? options_.top : JoinPath(options_.top, relative.substr(0, relative.size() - 1));
      Guarded(folder, [&] {
        sink_.FolderShown(folder);
        if (options_.mirror && options_.make_mirror_folders && !relative.empty()) {
          MakeMirrorFolders(relative);
        }
        CutImages(folder, names, JoinPath(options_.output, options_.mirror ? relative : std::string()));
      });
    }
  }

  void WalkSubfolders(const std::string& folder, const std::string& relative) {
    for (const std::string& name : ListSubfolders(folder)) {
      const std::string subfolder = JoinPath(folder, name);
      Guarded(subfolder, [&] { WalkFolder(subfolder, relative + name + "/"); });
      sink_.FolderShown(folder);
    }
  }

  void WalkFolder(const std::string& folder, const std::string& relative) {
    const std::optional<FolderId> id = IdOf(folder);
    if (!id) throw InOutError(errno);
    if (excluded_.contains(*id)) {
      if (*id == output_id_) sink_.FolderSkipped(folder);
      return;
    }
    if (!visited_.insert(*id).second) return;

    const std::vector<std::string> images = ListFiles(folder, options_.mask);
    sink_.FolderShown(folder);
    if (options_.mirror && options_.make_mirror_folders) MakeMirrorFolders(relative);
    CutImages(folder, images,
              JoinPath(options_.output, options_.mirror ? relative : std::string()));
    WalkSubfolders(folder, relative);
  }

  // A mirror folder that exists proves every level above it, and so does its parent for the
  // levels above that: making a new folder below an existing one costs two looks however deep.
  // Otherwise every level from the folder below the top down to this one is looked at and
  // made, so a mirror folder removed during the run is made again and the first level that
  // cannot be made is the one named.
  void MakeMirrorFolders(const std::string& relative) {
    if (IsFolder(JoinPath(options_.output, relative))) return;
    const std::size_t parent_end = relative.rfind('/', relative.size() - 2);
    std::size_t end = parent_end == std::string::npos ? relative.find('/') : relative.size() - 1;
    if (parent_end != std::string::npos &&
        !IsFolder(JoinPath(options_.output, relative.substr(0, parent_end + 1)))) {
      end = relative.find('/');
    }
    for (; end != std::string::npos; end = relative.find('/', end + 1)) {
      const std::string mirror = JoinPath(options_.output, relative.substr(0, end + 1));
      if (IsFolder(mirror)) continue;
      // Another run sharing the work may make the same folder at the same moment.
      if (::mkdir(mirror.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(mirror))) {
        throw WithCause(CannotCreateFolder(mirror), ErrnoText(errno) + " while making " + mirror);
      }
    }
  }

  // The identity of the folder at `path`; none, errno telling why, when it cannot be looked at.
  static std::optional<FolderId> IdOf(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
  }

  static bool IsFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  void CutImages(const std::string& folder, std::vector<std::string> images,
                 const std::string& prefix) {
    if (options_.leave_out) {
      std::erase_if(images, [&](const std::string& name) {
        return options_.leave_out(JoinPath(folder, name));
      });
    }
    sink_.FolderImages(folder, static_cast<int>(images.size()));
    for (const std::string& name : images) sink_.Image(JoinPath(folder, name), prefix);
  }

  const WalkOptions& options_;
  WalkSink& sink_;
  std::set<FolderId> visited_;
  std::set<FolderId> excluded_;
  std::optional<FolderId> output_id_;
};

}  // namespace

void WalkSplitTree(const WalkOptions& options, WalkSink& sink) { Walker(options, sink).Run(); }

}  // namespace orvandel
