#pragma once

#include "split/run_layout.h"
#include "split/split_run.h"

class QAbstractButton;

namespace orvandel {

/// Runs a split on a worker thread while the calling (user-interface) thread's event loop keeps
/// painting. `observer` is called on the calling thread, in walk order; the run goes on past a
/// FolderShown only once the observer has taken it, so the window never shows a folder later
/// than the walk reports it, and a stop asked for while a folder is shown stops the run there.
/// Input to the window of `stop_button` is held back until the run ends, except for clicks on
/// `stop_button` and Esc, which clicks it while it is shown and enabled; other windows (boxes)
/// and closing the window go through. Returns what RunSplit returns and throws what it throws.
SplitSummary RunSplitInBackground(const RunLayout& layout, const SplitRunOptions& options,
                                  SplitObserver& observer, QAbstractButton& stop_button);

}  // namespace orvandel
