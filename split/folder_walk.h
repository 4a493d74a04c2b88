#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "folders/file_list.h"

namespace orvandel {

struct WalkOptions {
  std::string top;     ///< the top folder, as the input folder list has it open
  std::string output;  ///< the output folder
  bool subfolders = false;
  bool mirror = false;
  /// Makes the mirror folders below `output` as the walk reaches them. Off when the sink makes
  /// the folders its outputs go to itself (a run that sorts pages by form writes below each
  /// form's folder, so plain mirror folders would stay empty).
  bool make_mirror_folders = true;
  /// The files of a folder that are images to cut (see MatchesMask and InputMask).
  std::string mask = std::string(kImageMask);
  /// A folder that cannot be read or mirrored is handed to WalkSink::FolderFailed and left
  /// out with everything below it; the walk goes on.
  bool keep_going = false;
  /// Images passed over as if they were not there (a watch leaves out files still being
  /// written); none when empty.
  std::function<bool(const std::string& path)> leave_out{};
  /// When given, only these files are walked (paths below `top`, in any order): each in its
  /// folder's place in walk order, with the mirror folders made as the whole walk makes them.
  /// Files gone since, or outside what the whole walk takes, are passed over.
  std::optional<std::vector<std::string>> files{};
  /// Further folders never entered, as the output folder is not (a forms folder, whose
  /// reference pages are no scans to cut).
  std::vector<std::string> excluded{};
};

/// Receives the walk's steps in walk order.
class WalkSink {
 public:
  virtual ~WalkSink() = default;
  /// The input lists now show `folder`: on entering it, and on returning to it from below.
  virtual void FolderShown(const std::string& folder) = 0;
  /// The images of `folder` come next, `image_count` of them.
  virtual void FolderImages(const std::string& folder, int image_count) = 0;
  /// One image to cut.
  virtual void Image(const std::string& source_path, const std::string& output_prefix) = 0;
  /// The output folder `folder` lies inside the tree and is not walked (the further excluded
  /// folders are passed over without a word).
  virtual void FolderSkipped(const std::string& /*folder*/) {}
  /// `folder` failed and is left out with everything below it (only when keeping going).
  virtual void FolderFailed(const std::string& /*folder*/, std::exception_ptr /*failure*/) {}
};

/// Walks the input tree depth first, each folder's images before its subfolders, subfolders in
/// list order; creates the mirror folders top-down before a folder's images when mirroring.
/// Subfolders are walked only when asked and the top folder is not the root. The output folder
/// and the excluded folders are never entered when they lie inside the tree (unless one is the
/// top folder itself), known by device and inode also when only given files are walked, and
/// each real folder is entered at most once, so links cannot make the walk loop. A mirror
/// folder that exists is taken as it is, so making them costs one look per folder however deep.
/// Fails with EInOutError when a folder cannot be read and with "Cannot create M!" when a
/// mirror folder M cannot be made; steps before the failure have been handed to `sink`.
void WalkSplitTree(const WalkOptions& options, WalkSink& sink);

}  // namespace orvandel
