#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <stop_token>
#include <string>

#include "align/align_choice.h"
#include "regions/region_table.h"
#include "split/field_reading.h"
#include "split/output_options.h"
#include "split/split_run.h"

namespace orvandel {

/// What `run` and `watch` both take: the folders, the walk, the report, alignment or forms and
/// the output options. One set, one parser and one builder, so that every guard of one holds
/// for the other.
struct RunArguments {
  /// What the input folder is to the command, in messages ("input folder", "watched folder").
  std::string input_role = "input folder";
  std::string regions;
  std::string input;
  std::string output;
  bool subfolders = false;
  bool mirror = false;
  std::string input_mask;
  int jobs = 0;
  std::string report;
  /// The index of every cut (IndexFile); "" for none.
  std::string index;
  /// The barcode field outputs are named by (FieldPlan::NameBy); "" for the source.
  std::string name_by;
  AlignChoice align;
  OutputOptions output_options;
  bool skip_blank = false;
  bool strict = false;
  /// Where sources go once cut (SplitRunOptions::done_folder); "" when they stay.
  std::string done;
};

/// The help texts where `run` and `watch` differ.
struct RunArgumentTexts {
  const char* input_role;
  const char* input;
  const char* subfolders;
  const char* report;
};

/// Adds REGIONS INPUT OUTPUT, --subfolders, --mirror, --jobs, --inputs, --report, --blank,
/// --strict, the alignment options and the output flags to `command`; they fill `arguments`, which must outlive it.
void AddRunArguments(CLI::App& command, RunArguments& arguments, const RunArgumentTexts& texts);

/// Adds --index FILE, filling `index`; not with --forms, which must have been added before.
void AddIndexOption(CLI::App& command, std::string& index);
/// Adds --name-by NAME, filling `name_by`; not with --forms, which must have been added before.
void AddNameByOption(CLI::App& command, std::string& name_by);

/// Refuses, before anything is written, what would let the run replace what it reads or lose
/// what it writes: an output folder that is the input folder (its outputs would replace or
/// join the sources), a report or an index that is an input of the run, is the other one, or
/// lies where the run takes sources or writes outputs. Fails with "Cannot create file REPORT" or "Cannot create folder OUTPUT"
/// and the reason.
void GuardRun(const RunArguments& arguments, const RegionTable& regions);

/// Refuses, as GuardRun does, a run whose outputs would land among its sources: in the output
/// folder or, when `layout` sorts by form, in a form's folder below it.
void GuardRunLayout(const RunArguments& arguments, const RunLayout& layout);

/// The engine's options of the run: the folders opened as the window's folder lists open
/// them (a failure names the folder and what it is for), the walk, the jobs and the outputs.
/// Alignment (SetAlignment; the layout is built apart, LoadLayout) and what only one command
/// has are the caller's to add.
SplitRunOptions BuildRunOptions(const RunArguments& arguments, const std::stop_token& stop);

}  // namespace orvandel
