#include "cli/cut_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "base/kinds.h"
#include "base/output_folder.h"
#include "base/path.h"
#include "cli/align_options.h"
#include "cli/failure_lines.h"
#include "split/index_file.h"
#include "cli/load_regions.h"
#include "cli/output_flags.h"
#include "cli/output_guard.h"
#include "cli/run_arguments.h"
#include "split/output_name.h"
#include "split/page_cut.h"
#include "split/run_layout.h"

namespace orvandel {
namespace {

// Refuses the cut when an output that `image` could write, as any of the forms, would replace
// the image or a form's file. The form is known only once the page is aligned, which is the
// cut's own work; checking every form's names first refuses before anything is made or
// written, as a cut without forms is refused.
void RefuseFormCutsOverInputs(const RunLayout& layout, const std::string& folder,
                              const std::string& prefix, const std::string& image,
                              OutputKind kind) {
  std::vector<InputFile> inputs = {{"image", image}};
  for (const Form& form : layout.Forms()) {
    inputs.push_back({"reference page", form.reference_path});
    inputs.push_back({"coordinate file", form.regions_path});
  }
  for (std::size_t form = 0; form < layout.Forms().size(); ++form) {
    RefuseCutsOverInputs(layout.OutputPrefix(form, folder, prefix), image, kind,
                         static_cast<int>(layout.Forms()[form].regions.regions.size()), inputs);
  }
}

// The pages of a cut image as an index lists them: each page's outputs and readings.
std::vector<ImageReport::Page> IndexedPages(const StagedImage& staged) {
  std::vector<ImageReport::Page> pages;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < staged.outcomes.size(); ++i) {
    ImageReport::Page page;
    page.number = static_cast<int>(i) + 1;
    for (std::size_t f = begin; f < staged.outcomes[i].end_file; ++f) {
      page.outputs.push_back(staged.files[f].Path());
      page.fields.push_back(staged.readings[f]);
    }
    begin = staged.outcomes[i].end_file;
    pages.push_back(std::move(page));
  }
  return pages;
}

struct CutArguments {
  std::string regions;
  std::string image;
  std::string prefix;
  AlignChoice align;
  OutputOptions output;
  std::string index;
  std::string name_by;
};

// The files a cut of a plain layout reads, as a written index or output named by value must
// not replace them.
std::vector<InputFile> ReadByCut(const CutArguments& arguments) {
  return {{"coordinate file", arguments.regions},
          {"reference page", arguments.align.reference},
          {"field file", FieldFilePathOf(arguments.regions)},
          {"image", arguments.image}};
}

// Refuses a cut of a plain layout whose outputs, or index, would replace a file it reads.
void RefusePlainCutsOverInputs(const CutArguments& arguments, const RegionTable& regions) {
  const OutputKind kind = OutputKindOf(arguments.image, arguments.output.format);
  RefuseCutsOverInputs(arguments.prefix, arguments.image, kind, regions.RegionCount(),
                       {{"coordinate file", arguments.regions},
                        {"reference page", arguments.align.reference},
                        {"image", arguments.image}});
  if (arguments.index.empty()) return;
  RefuseOutputOverInputs(arguments.index, ReadByCut(arguments));
  RefuseCutsOverInputs(arguments.prefix, arguments.image, kind, regions.RegionCount(),
                       {{"index", arguments.index}});
}

// Makes the folder of every form beside the prefix's and clears what killed cuts left there.
void MakeFormFolders(const RunLayout& layout, const std::string& folder,
                     const std::string& named_folder) {
  for (const Form& form : layout.Forms()) {
    const std::string form_folder = JoinPath(folder, form.name);
    if (::mkdir(form_folder.c_str(), 0777) != 0 && errno != EEXIST) {
      throw WithCause(CannotCreateFolder(form_folder),
                      errno == ENOENT ? "the output folder " + named_folder + " does not exist"
                                      : ErrnoText(errno));
    }
    RemoveLeftoverOutputs(form_folder);
  }
}

// Cuts the image with the regions, or as the form it fits into that form's folder beside the
// prefix's (each form's folder made first); returns the exit code.
int CutOneImage(const CutArguments& arguments) {
  const bool sorts = arguments.align.SortsForms();
  std::optional<RegionTable> regions;
  if (!sorts) {
    regions = LoadRegions(arguments.regions);
    if (!regions) return 2;
  }
  const std::string& prefix = arguments.prefix;
  const std::string named_folder = prefix.substr(0, prefix.size() - FileNameOf(prefix).size());
  // The folder part without its last "/": "." when the prefix names none.
  const std::string folder =
      named_folder.empty() ? "." : named_folder.substr(0, named_folder.size() - 1);
  // A form's folder goes after the prefix's folder part, so that part must be there.
  const std::string cut_prefix = sorts && named_folder.empty() ? "./" + prefix : prefix;
  std::optional<RunLayout> layout;
  std::unique_ptr<FieldPlan> fields;
  std::optional<IndexFile> index;
  try {
    if (regions) RefusePlainCutsOverInputs(arguments, *regions);
    layout.emplace(LoadLayout(arguments.align, regions ? *regions : RegionTable()));
    if (sorts) {
      RefuseFormCutsOverInputs(*layout, folder, cut_prefix, arguments.image,
                               OutputKindOf(arguments.image, arguments.output.format));
      MakeFormFolders(*layout, folder, named_folder);
    } else {
      RemoveLeftoverOutputs(folder);
    }
    if (!arguments.index.empty() || !arguments.name_by.empty()) {
      fields = LoadFieldPlan(arguments.regions, *regions, arguments.align.reference,
                             arguments.name_by);
    }
    if (!arguments.index.empty()) index.emplace(arguments.index, fields->Fields());
  } catch (const std::exception& error) {
    std::cerr << FailureLines(error);
    return 2;
  }
  try {
    PageCut page_cut(*layout, folder, arguments.output, arguments.align.deskew,
                     arguments.align.accept_weak);
    page_cut.MeasureFields(fields.get());
    StagedImage staged = page_cut.AlignAndCut(arguments.image, cut_prefix);
    if (!staged.warnings.empty()) std::cerr << WarningLine(arguments.image, staged.warnings);
    const std::vector<ImageReport::Page> pages =
        index ? IndexedPages(staged) : std::vector<ImageReport::Page>{};
    // Names by value are known only now: none may replace what the cut reads.
    if (!arguments.name_by.empty()) {
      std::vector<InputFile> inputs = ReadByCut(arguments);
      inputs.push_back({"index", arguments.index});
      for (const StagedFile& file : staged.files) RefuseOutputOverInputs(file.Path(), inputs);
    }
    staged.Commit();
    if (index) {
      ImageReport report;
      report.source_path = arguments.image;
      report.pages = pages;
      index->Add(report);
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << FailureLines(error);
    return 1;
  }
}

}  // namespace

void AddCutCommand(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<CutArguments>();
  CLI::App* cut = app.add_subcommand("cut", "Cut every region out of one image.");
  // With --forms the folder of forms takes the place of REGIONS (PlacePositionals).
  cut->add_option("REGIONS", arguments->regions, "coordinate file (not with --forms)");
  cut->add_option("IMAGE", arguments->image,
                  "source image (" + PageKindExtensions(", ") + ")");
  cut->add_option("PREFIX", arguments->prefix,
                  "text every output name begins with; with --forms, the form's folder is put "
                  "after its folder part (out/p- gives out/<form>/p-)");
  AddAlignOptions(*cut, arguments->align);
  AddOutputFlags(*cut, arguments->output);
  AddIndexOption(*cut, arguments->index);
  AddNameByOption(*cut, arguments->name_by);
  cut->callback([arguments, &exit_code] {
    PlacePositionals(arguments->align, arguments->regions, arguments->image, arguments->prefix,
                     "IMAGE", "PREFIX");
    exit_code = CutOneImage(*arguments);
  });
}

}  // namespace orvandel
