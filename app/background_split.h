#pragma once

#include "regions/region_table.h"
#include "split/split_run.h"

namespace orvandel {

/// Runs a split on a worker thread while the calling (user-interface) thread's event loop keeps
/// painting. `observer` is called on the calling thread, in walk order. Input to the whole
/// application is held back until the run ends, as the window takes none during a run.
/// Returns what RunSplit returns and throws what it throws.
SplitSummary RunSplitInBackground(const RegionTable& regions, const SplitRunOptions& options,
                                  SplitObserver& observer);

}  // namespace orvandel
