#pragma once

#include <exception>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "split/run_workers.h"
#include "split/split_run.h"

namespace orvandel {

/// Puts the steps of the walk in place and reports them in walk order, as they complete: an
/// image's outputs are committed (all or none when the run goes on past failures), noted in
/// the manifest of a resumable run, and counted in `summary`. Returns the failure that ends the
/// run, if any.
/// `resume` gives each image's recipe and the run's layout, which names each page's outputs.
/// `index`, when the run reads fields and notes its images, keeps the readings of each image noted.
std::exception_ptr SettleInWalkOrder(RunBoard& board, const SplitRunOptions& options,
                                     ResumeManifest* manifest, const ResumeContext& resume,
                                     SplitObserver& observer, SplitSummary& summary,
                                     IndexStore* index = nullptr);

/// Renames every file into place in order and returns their names. When one cannot be put in
/// place, the ones already renamed are removed again and its failure is thrown, so that none
/// of them is left.
std::vector<std::string> CommitAllOrNone(std::vector<StagedFile>& files);

}  // namespace orvandel
