/*
 * Binds command-line options to variables the caller owns, so parsing writes the values into them
 * and nothing is returned. The names --format accepts are gathered from OutputKinds, so a kind
 * added there is accepted here too.
 */
#include "cli/output_flags.h"

#include <optional>
#include <string>
#include <vector>

#include "base/kinds.h"
#include "folders/file_list.h"

namespace orvandel {

void AddOutputFlags(CLI::App& command, OutputOptions& options) {
  std::vector<std::string> names{"same"};
  for (const OutputKindInfo& kind : OutputKinds()) names.emplace_back(kind.option);
  command
      .add_option_function<std::string>(
          "--format",
          [&options](const std::string& name) {
            // The check below runs first and lets only listed names through, so a null lookup here
            // means "same" and leaves the format unset.
            const OutputKindInfo* kind = OutputKindOfOption(name);
            options.format = kind ? std::optional(kind->kind) : std::nullopt;
          },
          "kind of every output: " + OutputKindOptions(", ") +
              " (tiff is lossless, Group 4 for bilevel sources), or same (default: BMP, TIFF, "
              "PNG for such sources, TIFF for bilevel PDF pages, JPEG for the others); any but "
              "same also writes the source's resolution")
      ->check(CLI::IsMember(names))
      ->type_name("FORMAT");
  // Both ends are allowed; 0 and 101 are refused.
  command.add_option("--quality", options.quality, "quality of JPEG outputs (default 90)")
      ->check(CLI::Range(1, 100));
  command.add_flag("--gray", options.gray,
                   "8-bit gray outputs (colour weighted 0.299 R + 0.587 G + 0.114 B)");
  command.add_flag("--keep-dpi", options.keep_dpi,
                   "write the source's resolution (JFIF density, BMP pixels per metre) into "
                   "every output");
}

// `mask` is captured by reference and written during the parse, after this function has returned,
// so it must outlive the parse.
void AddInputsOption(CLI::App& command, std::string& mask) {
  command
      .add_option_function<std::string>(
          "--inputs",
          [&mask](const std::string& text) {
            const std::optional<std::string> kinds = InputMask(text);
            if (!kinds) {
              throw CLI::ValidationError("--inputs",
                                         "not a list of " + PageKindOptions(", ") + ": " + text);
            }
            // Reached only for a valid list, so a refused one leaves the mask as it was.
            mask = *kinds;
          },
          "the kinds of file the walk cuts: a comma-separated list of " + PageKindOptions(", ") +
              ", or all (default: *.jpg and *.bmp files); a file is read by its content")
      ->type_name("KINDS");
}

}  // namespace orvandel
