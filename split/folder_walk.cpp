#include "split/folder_walk.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "base/path.h"
#include "folders/file_list.h"
#include "folders/folder_list.h"

namespace orvandel {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

class Walker {
 public:
  Walker(const WalkOptions& options, WalkSink& sink) : options_(options), sink_(sink) {}

  void Run() {
    const std::string& top = options_.top;
    const std::vector<std::string> images = ListFiles(top, kImageMask);
    sink_.FolderShown(top);
    CutImages(top, images, JoinPath(options_.output, ""));
    if (!options_.subfolders || IsRootFolder(top)) return;

    struct stat info;
    if (::stat(top.c_str(), &info) != 0) throw InOutError(errno);
    const FolderId top_id{info.st_dev, info.st_ino};
    visited_.insert(top_id);
    if (::stat(options_.output.c_str(), &info) == 0) {
      const FolderId output_id{info.st_dev, info.st_ino};
      if (output_id != top_id) excluded_ = output_id;
    }
    WalkSubfolders(top, "");
  }

 private:
  void WalkSubfolders(const std::string& folder, const std::string& relative) {
    for (const std::string& name : ListSubfolders(folder)) {
      WalkFolder(JoinPath(folder, name), relative + name + "/");
      sink_.FolderShown(folder);
    }
  }

  void WalkFolder(const std::string& folder, const std::string& relative) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) throw InOutError(errno);
    const FolderId id{info.st_dev, info.st_ino};
    if (excluded_ && *excluded_ == id) return;
    if (!visited_.insert(id).second) return;

    const std::vector<std::string> images = ListFiles(folder, kImageMask);
    sink_.FolderShown(folder);
    if (options_.mirror) MakeMirrorFolders(relative);
    CutImages(folder, images,
              JoinPath(options_.output, options_.mirror ? relative : std::string()));
    WalkSubfolders(folder, relative);
  }

  // Every level from the folder below the top down to this one is looked at, so a mirror
  // folder removed during the run is made again.
  void MakeMirrorFolders(const std::string& relative) {
    for (std::size_t end = relative.find('/'); end != std::string::npos;
         end = relative.find('/', end + 1)) {
      const std::string mirror = JoinPath(options_.output, relative.substr(0, end + 1));
      struct stat info;
      if (::stat(mirror.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      // Another run sharing the work may make the same folder at the same moment.
      if (::mkdir(mirror.c_str(), 0777) != 0 &&
          !(errno == EEXIST && ::stat(mirror.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        throw CannotCreateFolder(mirror);
      }
    }
  }

  void CutImages(const std::string& folder, const std::vector<std::string>& images,
                 const std::string& prefix) {
    sink_.FolderImages(folder, static_cast<int>(images.size()));
    for (const std::string& name : images) sink_.Image(JoinPath(folder, name), prefix);
  }

  const WalkOptions& options_;
  WalkSink& sink_;
  std::set<FolderId> visited_;
  std::optional<FolderId> excluded_;
};

}  // namespace

void WalkSplitTree(const WalkOptions& options, WalkSink& sink) { Walker(options, sink).Run(); }

}  // namespace orvandel
