#pragma once

#include <string>

#include "regions/region_table.h"
#include "split/folder_walk.h"

namespace orvandel {

struct SplitRunOptions {
  WalkOptions walk;
  /// Images cut at once; 0 means one per hardware thread.
  int jobs = 0;
  /// This run cuts share `shard` (0-based) of `shard_count` disjoint shares of the images; the
  /// shares of separate runs (on separate machines) together give the files of one run. Every
  /// share walks the whole tree and makes every mirror folder.
  int shard = 0;
  int shard_count = 1;
};

/// What a run reports, always on the thread that called RunSplit and in walk order, as a
/// sequential run would have reported it.
class SplitObserver {
 public:
  virtual ~SplitObserver() = default;
  virtual void FolderShown(const std::string& /*folder*/) {}
  virtual void FolderImages(const std::string& /*folder*/, int /*image_count*/) {}
  virtual void ImageDone(const std::string& /*source_path*/) {}
  /// Images found so far, and whether the walk has found them all.
  virtual void ImagesFound(int /*count*/, bool /*complete*/) {}
};

struct SplitSummary {
  int images = 0;
  long long files = 0;
};

/// Walks the input tree and cuts every image with a pool of workers. The files written, and
/// their bytes, are those of a sequential run: images whose outputs or sources share a path are
/// cut in walk order. On a failure no new image is started, the images in flight finish, and the
/// failure first in walk order is thrown.
SplitSummary RunSplit(const RegionTable& regions, const SplitRunOptions& options,
                      SplitObserver& observer);

}  // namespace orvandel
