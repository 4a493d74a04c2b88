#pragma once

#include <optional>
#include <string>
#include <vector>

#include "split/output_name.h"

namespace orvandel {

/// A file a command reads, and what it is in words ("coordinate file").
struct InputFile {
  std::string role;
  std::string path;  ///< "" when the command was given none
};

/// Whether `a` and `b` name the same file: by device and inode when both exist, else by their
/// paths, each with its folder resolved (links, "..").
bool SameFile(const std::string& a, const std::string& b);

/// Fails with "Cannot create file OUTPUT", naming the input as the cause, when `output` is the
/// same file as one of `inputs`: an output named on the command line never replaces what the
/// command reads. Meant to run before anything is written.
void RefuseOutputOverInputs(const std::string& output, const std::vector<InputFile>& inputs);

/// Fails like RefuseOutputOverInputs when one of the outputs that cutting `image` region by
/// region (1 … region_count) to `prefix` writes, of kind `kind`, would be one of `inputs`.
void RefuseCutsOverInputs(const std::string& prefix, const std::string& image, OutputKind kind,
                          int region_count, const std::vector<InputFile>& inputs);

/// What a run reads and writes, as far as a report beside it must keep clear of.
struct RunPlaces {
  std::string input;
  std::string output;
  bool subfolders = false;
  bool mirror = false;
  int region_count = 0;
  std::optional<OutputKind> format;
  /// The mask of the files the walk takes as sources (WalkOptions::mask).
  std::string mask;
};

/// Fails with "Cannot create file REPORT" and the cause when the report lies where the run
/// takes sources (in the input folder, or below it with subfolders) under a name the walk takes
/// as an image, or where the run writes outputs (the output folder, or below it when mirroring)
/// under a name of the form the run's outputs take (base name, region number 1 … region_count
/// of at least three digits, and the suffix of any kind a source of the mask may write:
/// OutputKindsOf). Such a report would replace a source
/// image, be cut as one, or be replaced by an output.
void RefuseReportInRun(const std::string& report, const RunPlaces& run);

}  // namespace orvandel
