#include "cli/align_options.h"

#include "base/exceptions.h"

namespace orvandel {

void AddAlignOptions(CLI::App& command, std::string& reference, bool& deskew) {
  CLI::Option* align = command.add_option(
      "--align", reference,
      "align every image to this page (the one the regions were drawn on) before cutting; each "
      "region moves with its centre, and an image that cannot be aligned fails");
  command.add_flag("--deskew", deskew,
                   "with --align: resample the regions so that turn and scale are undone")
      ->needs(align);
}

std::unique_ptr<ReferencePage> LoadReference(const std::string& path) {
  std::unique_ptr<ReferencePage> reference;
  try {
    reference = ReferencePage::Load(path);
  } catch (Exception& failure) {
    if (failure.Path().empty()) failure.SetPath(path);
    throw;
  }
  if (reference->PlaceCount() < ReferencePage::kLeastMatched) {
    EAlignError refusal = WithCause(
        UnusableReference(path),
        std::to_string(reference->PlaceCount()) + " distinctive places found, at least " +
            std::to_string(ReferencePage::kLeastMatched) +
            " needed: the page is too small or too blank to align on");
    refusal.SetPath(path);
    throw refusal;
  }
  return reference;
}

}  // namespace orvandel
