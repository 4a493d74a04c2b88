#include "cli/cut_command.h"

#include <iostream>
#include <memory>
#include <string>

#include "base/error_text.h"
#include "cli/load_regions.h"
#include "split/cutter.h"

namespace orvandel {

void AddCutCommand(CLI::App& app, int& exit_code) {
  struct Arguments {
    std::string regions;
    std::string image;
    std::string prefix;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* cut = app.add_subcommand("cut", "Cut every region out of one image.");
  cut->add_option("REGIONS", arguments->regions, "coordinate file")->required();
  cut->add_option("IMAGE", arguments->image, "source image (.bmp, .jpg, .jpeg)")->required();
  cut->add_option("PREFIX", arguments->prefix, "text every output name begins with")->required();
  cut->callback([arguments, &exit_code] {
    const std::optional<RegionTable> regions = LoadRegions(arguments->regions);
    if (!regions) {
      exit_code = 2;
      return;
    }
    try {
      Cutter(*regions).SplitImageFile(arguments->image, arguments->prefix);
      exit_code = 0;
    } catch (const std::exception& error) {
      std::cerr << ErrorBoxText(error.what()) << '\n';
      exit_code = 1;
    }
  });
}

}  // namespace orvandel
