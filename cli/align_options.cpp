#include "cli/align_options.h"

namespace orvandel {

void AddAlignOptions(CLI::App& command, AlignChoice& align) {
  CLI::Option* reference = command.add_option(
      "--align", align.reference,
      "align every image to this page (the one the regions were drawn on) before cutting; each "
      "region moves with its centre, and an image that cannot be aligned fails");
  command.add_flag("--deskew", align.deskew,
                   "with --align: resample the regions so that turn and scale are undone")
      ->needs(reference);
}

}  // namespace orvandel
