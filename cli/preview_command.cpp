#include "cli/preview_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "align/align_choice.h"
#include "align/page_alignment.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/kinds.h"
#include "cli/failure_lines.h"
#include "cli/load_regions.h"
#include "cli/output_guard.h"
#include "imaging/codec_modules.h"
#include "imaging/picture.h"
#include "imaging/picture_page.h"
#include "regions/region_list.h"
#include "split/region_preview.h"

namespace orvandel {
namespace {

// The scales a preview may take: from a thumbnail of a large page to a close look at a small one.
constexpr double kMinScale = 1.0 / 64;
constexpr double kMaxScale = 16.0;
// Without --scale a preview fits this many pixels on its longer side, a screen's worth; a
// smaller page keeps its size.
constexpr double kDefaultSide = 1000.0;

// A scale as written: a number ("0.25") or a fraction of two numbers ("1/4"); none for any
// other text or for what is not a number.
std::optional<double> ScaleValue(const std::string& text) {
  const auto number = [](const std::string& part) -> std::optional<double> {
    char* end = nullptr;
    const double value = std::strtod(part.c_str(), &end);
    if (end == part.c_str() || *end != '\0' || std::isnan(value)) return std::nullopt;
    return value;
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return number(text);
  const std::optional<double> over = number(text.substr(0, slash));
  const std::optional<double> under = number(text.substr(slash + 1));
  if (!over || !under || std::isnan(*over / *under)) return std::nullopt;
  return *over / *under;
}

// Takes --scale as the help and the manual write it, a fraction as well as a number, and hands
// the parser its value in hexadecimal, which it reads back exactly. CLI::Range would let "nan"
// through, since every comparison with it is false.
const CLI::Validator kScale(
    [](std::string& text) -> std::string {
      const std::optional<double> scale = ScaleValue(text);
      if (!scale || *scale < kMinScale || *scale > kMaxScale) {
        return "Value " + text + " is no scale from 1/64 to 16 (a number or a fraction: 0.25, 1/4)";
      }
      char exact[32];
      std::snprintf(exact, sizeof exact, "%a", *scale);
      text = exact;
      return {};
    },
    "");

// CLI::PositiveNumber would name its bound, the largest double, in 309 digits.
const CLI::Validator kPageNumber(
    [](const std::string& text) -> std::string {
      char* end = nullptr;
      const long long page = std::strtoll(text.c_str(), &end, 10);
      // Text that is no integer is left for the parser to refuse as such.
      if (end == text.c_str() || *end != '\0' || page >= 1) return {};
      return "Value " + text + " is no page: pages are numbered from 1";
    },
    "");

// Every region of the table; a table that stops at a bad row fails with the row's conversion
// error, as the run would fail on it.
std::vector<Region> AllRegions(const RegionTable& table) {
  RegionList list = ReadRegions(table);
  list.ThrowStop();
  return std::move(list.regions);
}

std::string Corners(const Region& r) {
  return std::to_string(r.X1) + "," + std::to_string(r.Y1) + "," + std::to_string(r.X2) + "," +
         std::to_string(r.Y2);
}

// The PNG file of page `page` of the file at `image` with the regions drawn; what is wrong with
// a region, or damaged in the page, goes to stderr. A failure to read the page names the file.
// With `align`, the page is aligned as a run aligns it and the regions drawn where the run cuts
// them: on the page turned upright, or deskewing, on the page resampled within each region.
std::string PreviewPng(const std::string& image, int page, std::vector<Region> regions,
                       std::optional<double> scale_option, const AlignChoice& align,
                       const ReferencePage* reference) {
  try {
    std::unique_ptr<Picture> picture = LoadPicturePage(image, page);
    if (reference != nullptr) {
      PageAlignment alignment(*reference, align.deskew, align.accept_weak);
      picture = alignment.Prepare(std::move(picture), image, regions);
    }
    const int width = picture->Width();
    const int height = picture->Height();
    const double scale =
        scale_option.value_or(std::min(1.0, kDefaultSide / std::max({width, height, 1})));
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const std::string why = RegionWarning(regions[i], width, height);
      if (why.empty()) continue;
      std::cerr << WarningLine(
          image, "region " + std::to_string(i + 1) + " (" + Corners(regions[i]) + ") " + why +
                     " (page " + std::to_string(width) + " x " + std::to_string(height) + ")");
    }
    const std::unique_ptr<RowWriter> png = LoadCodec(Codec::kPng).new_writer();
    png->Start(PreviewSide(width, scale), PreviewSide(height, scale), PixelLayout::kBgr);
    DrawPreview(*picture, regions, scale, [&png](const std::uint8_t* row) { png->WriteRow(row); });
    if (const std::string warnings = picture->Warnings(); !warnings.empty()) {
      std::cerr << WarningLine(image, warnings);
    }
    return png->Finish();
  } catch (Exception& failure) {
    if (failure.Path().empty()) failure.SetPath(image);
    throw;
  }
}

}  // namespace

void AddPreviewCommand(CLI::App& app, int& exit_code) {
  struct Arguments {
    std::string regions;
    std::string image;
    std::string out;
    std::optional<double> scale;
    int page = 1;
    AlignChoice align;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* preview = app.add_subcommand(
      "preview", "Draw every region, numbered, on an image and write it as a PNG file.");
  preview->add_option("REGIONS", arguments->regions, "coordinate file")->required();
  preview
      ->add_option("IMAGE", arguments->image,
                   "page image (" + PageKindExtensions(", ") + ")")
      ->required();
  preview->add_option("OUT", arguments->out, "PNG file to write")->required();
  preview
      ->add_option("--scale", arguments->scale,
                   "size of the PNG against the page, a number or a fraction from 1/64 to 16 "
                   "(default: 1000 pixels on the longer side, at most 1)")
      ->type_name("SCALE")
      ->transform(kScale);
  preview
      ->add_option("--page", arguments->page,
                   "the page of a file of several pages (TIFF, PDF) to draw, from 1 (default: 1)")
      ->check(kPageNumber);
  CLI::Option* reference = preview->add_option(
      "--align", arguments->align.reference,
      "align the page to this reference page as a run does, and draw the regions where the run "
      "cuts them (on the page turned upright)");
  preview
      ->add_flag("--deskew", arguments->align.deskew,
                 "with --align: draw each region resampled as a deskewing run cuts it, on the "
                 "reference page's frame")
      ->needs(reference);
  preview
      ->add_flag("--accept-weak", arguments->align.accept_weak,
                 "with --align: draw a page aligned on few places too")
      ->needs(reference);
  preview->callback([arguments, &exit_code] {
    try {
      std::vector<InputFile> inputs{
          {"coordinate file", arguments->regions}, {"page", arguments->image}};
      if (arguments->align.Aligns()) inputs.push_back({"reference page", arguments->align.reference});
      RefuseOutputOverInputs(arguments->out, inputs);
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 2;
      return;
    }
    const std::optional<RegionTable> table = LoadRegions(arguments->regions);
    if (!table) {
      exit_code = 2;
      return;
    }
    std::unique_ptr<ReferencePage> reference;
    try {
      reference = LoadReference(arguments->align);
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 2;
      return;
    }
    try {
      const std::string png = PreviewPng(arguments->image, arguments->page, AllRegions(*table),
                                         arguments->scale, arguments->align, reference.get());
      try {
        WriteWholeFile(arguments->out, png);
      } catch (Exception& failure) {
        if (failure.Path().empty()) failure.SetPath(arguments->out);
        throw;
      }
      exit_code = 0;
    } catch (const std::exception& error) {
      std::cerr << FailureLines(error);
      exit_code = 1;
    }
  });
}

}  // namespace orvandel
