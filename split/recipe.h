#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regions/field_file.h"
#include "regions/region_table.h"
#include "split/output_options.h"
#include "split/run_layout.h"

namespace orvandel {

/// Everything that decides what an output holds and where it goes: the layout (its forms, each
/// with its regions and reference page), the output options and the deskew choice. Every stage
/// that must know whether two runs write the same bytes asks it.
struct Recipe {
  explicit Recipe(const RunLayout& layout) : layout(&layout) {}

  /// Never null; it outlives the recipe.
  const RunLayout* layout;
  OutputOptions output;
  bool deskew = false;
  /// Weak fits cut with a warning instead of refused.
  bool accept_weak = false;
  /// Which pages are cut at all: damaged ones refused, blank ones skipped.
  bool strict = false;
  bool skip_blank = false;
  /// The fields of a run that reads them (names and kinds decide its index); null otherwise.
  const std::vector<FormField>* fields = nullptr;
  /// The barcode field every output of a page is named by (--name-by); "" for the source.
  std::string name_by;
};

/// One part of a recipe as a resume manifest keeps it: the option that sets it ("--quality";
/// "regions" for the coordinate table) and its value, without spaces.
struct RecipePart {
  std::string name;
  std::string value;
  friend bool operator==(const RecipePart&, const RecipePart&) = default;
};

/// The parts of `recipe` that change the bytes or names of an image whose pages may write
/// `kinds` (ImageOutputs::Kinds), and only those, so that a change of any other choice leaves
/// the image up to date: `--quality` only where a page may write JPEG, `--keep-dpi` only where
/// no format is chosen (a chosen format writes the resolution anyway), `--deskew` only when
/// aligning. Files a part depends on (reference pages, forms) count by path, size and time.
std::vector<RecipePart> RecipeParts(const Recipe& recipe, const std::vector<OutputKind>& kinds);

/// Whether one of `kinds` is lossy, so that `--quality` changes its bytes: the one rule that
/// tells which recipe an image's outputs take.
bool MayWriteLossy(const std::vector<OutputKind>& kinds);

/// A hash of the parts, for the records of a resume manifest.
std::uint64_t RecipeHash(const std::vector<RecipePart>& parts);

/// Why an image cut with parts `before` is cut again with parts `now`: "--quality changed",
/// "the regions changed", and "," between several; "" when none differs.
std::string RecipeChange(const std::vector<RecipePart>& before,
                         const std::vector<RecipePart>& now);

}  // namespace orvandel
