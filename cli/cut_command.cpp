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

// Cuts `image` as the form it fits into that form's folder beside `prefix`'s (made for every
// form first); returns the exit code.
int CutForms(const AlignChoice& align, const std::string& image, const std::string& prefix,
             const OutputOptions& output) {
  const std::string named_folder = prefix.substr(0, prefix.size() - FileNameOf(prefix).size());
  // The folder part without its last "/": "." when the prefix names none.
  const std::string folder =
      named_folder.empty() ? "." : named_folder.substr(0, named_folder.size() - 1);
  const std::string full_prefix = named_folder.empty() ? "./" + prefix : prefix;
  std::optional<RunLayout> layout;
  try {
    layout.emplace(LoadLayout(align, RegionTable()));
    RefuseFormCutsOverInputs(*layout, folder, full_prefix, image,
                             OutputKindOf(image, output.format));
    for (const Form& form : layout->Forms()) {
      const std::string form_folder = JoinPath(folder, form.name);
      if (::mkdir(form_folder.c_str(), 0777) != 0 && errno != EEXIST) {
        throw WithCause(CannotCreateFolder(form_folder),
                        errno == ENOENT ? "the output folder " + named_folder + " does not exist"
                                        : ErrnoText(errno));
      }
      RemoveLeftoverOutputs(form_folder);
    }
  } catch (const std::exception& error) {
    std::cerr << FailureLines(error);
    return 2;
  }
  try {
    PageCut page_cut(*layout, folder, output, align.deskew, align.accept_weak);
    StagedImage staged = page_cut.AlignAndCut(image, full_prefix);
    if (!staged.warnings.empty()) std::cerr << WarningLine(image, staged.warnings);
    staged.Commit();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << FailureLines(error);
    return 1;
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

}  // namespace

void AddCutCommand(CLI::App& app, int& exit_code) {
  struct Arguments {
    std::string regions;
    std::string image;
    std::string prefix;
    AlignChoice align;
    OutputOptions output;
    std::string index;
    std::string name_by;
  };
  auto arguments = std::make_shared<Arguments>();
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
    if (arguments->align.SortsForms()) {
      exit_code = CutForms(arguments->align, arguments->image, arguments->prefix,
                           arguments->output);
      return;
    }
    const std::optional<RegionTable> regions = LoadRegions(arguments->regions);
    if (!regions) {
      exit_code = 2;
      return;
    }
    const std::string& prefix = arguments->prefix;
    try {
      RefuseCutsOverInputs(prefix, arguments->image,
                           OutputKindOf(arguments->image, arguments->output.format),
                           regions->RegionCount(),
                           {{"coordinate file", arguments->regions},
                            {"reference page", arguments->align.reference},
                            {"image", arguments->image}});
      if (!arguments->index.empty()) {
        RefuseOutputOverInputs(arguments->index,
                               {{"coordinate file", arguments->regions},
                                {"reference page", arguments->align.reference},
                                {"field file", FieldFilePathOf(arguments->regions)},
                                {"image", arguments->image}});
        RefuseCutsOverInputs(prefix, arguments->image,
                             OutputKindOf(arguments->image, arguments->output.format),
                             regions->RegionCount(), {{"index", arguments->index}});
      }
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 2;
      return;
    }
    const std::string folder = prefix.substr(0, prefix.size() - FileNameOf(prefix).size());
    RemoveLeftoverOutputs(folder.empty() ? "." : folder);
    std::optional<RunLayout> layout;
    std::unique_ptr<FieldPlan> fields;
    std::optional<IndexFile> index;
    try {
      layout.emplace(LoadLayout(arguments->align, *regions));
      if (!arguments->index.empty() || !arguments->name_by.empty()) {
        fields = LoadFieldPlan(arguments->regions, *regions, arguments->align.reference,
                               arguments->name_by);
      }
      if (!arguments->index.empty()) index.emplace(arguments->index, fields->Fields());
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 2;
      return;
    }
    try {
      PageCut page_cut(*layout, folder, arguments->output, arguments->align.deskew,
                       arguments->align.accept_weak);
      page_cut.MeasureFields(fields.get());
      StagedImage staged = page_cut.AlignAndCut(arguments->image, prefix);
      if (!staged.warnings.empty()) std::cerr << WarningLine(arguments->image, staged.warnings);
      const std::vector<ImageReport::Page> pages =
          index ? IndexedPages(staged) : std::vector<ImageReport::Page>{};
      // Names by value are known only now: none may replace what the cut reads.
      if (!arguments->name_by.empty()) {
        for (const StagedFile& file : staged.files) {
          RefuseOutputOverInputs(file.Path(), {{"coordinate file", arguments->regions},
                                               {"reference page", arguments->align.reference},
                                               {"field file", FieldFilePathOf(arguments->regions)},
                                               {"image", arguments->image},
                                               {"index", arguments->index}});
        }
      }
      staged.Commit();
      if (index) {
        ImageReport report;
        report.source_path = arguments->image;
        report.pages = pages;
        index->Add(report);
      }
      exit_code = 0;
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 1;
    }
  });
}

}  // namespace orvandel
