#include "cli/cut_command.h"

#include <iostream>
#include <memory>
#include <string>

#include "base/output_folder.h"
#include "base/path.h"
#include "cli/align_options.h"
#include "cli/failure_lines.h"
#include "cli/load_regions.h"
#include "cli/output_flags.h"
#include "cli/output_guard.h"
#include "split/page_cut.h"

namespace orvandel {

void AddCutCommand(CLI::App& app, int& exit_code) {
  struct Arguments {
    std::string regions;
    std::string image;
    std::string prefix;
    AlignChoice align;
    OutputOptions output;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* cut = app.add_subcommand("cut", "Cut every region out of one image.");
  cut->add_option("REGIONS", arguments->regions, "coordinate file")->required();
  cut->add_option("IMAGE", arguments->image, "source image (.bmp, .jpg, .jpeg)")->required();
  cut->add_option("PREFIX", arguments->prefix, "text every output name begins with")->required();
  AddAlignOptions(*cut, arguments->align);
  AddOutputFlags(*cut, arguments->output);
  cut->callback([arguments, &exit_code] {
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
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 2;
      return;
    }
    const std::string folder = prefix.substr(0, prefix.size() - FileNameOf(prefix).size());
    RemoveLeftoverOutputs(folder.empty() ? "." : folder);
    std::unique_ptr<ReferencePage> reference;
    try {
      reference = LoadReference(arguments->align);
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 2;
      return;
    }
    try {
      PageCut page_cut(ReadRegions(*regions), arguments->output, reference.get(),
                       arguments->align.deskew);
      StagedImage staged = page_cut.Stage(arguments->image, prefix);
      if (!staged.warnings.empty()) std::cerr << WarningLine(arguments->image, staged.warnings);
      staged.Commit();
      exit_code = 0;
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 1;
    }
  });
}

}  // namespace orvandel
