#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/kinds.h"

namespace orvandel {

/// The source's name after its last "/" less its last four bytes (the dot and a three-letter
/// extension of a listed image): "scan.jpeg" gives "scan.", ".jpg" gives "".
std::string_view BaseNameOf(std::string_view source_path);

// The output-kind rule. The plan, the collision check, the cutter, the guards, resume and
// watch's arrival check all ask these three functions, and nothing else decides a kind.

/// The kind a source's outputs are planned under: BMP for a source that IsBitmapName, else the
/// output kind of its page kind (base/kinds.h: TIFF for ".tif" and ".tiff", PNG for ".png"),
/// JPEG for the others.
OutputKind OutputKindOf(std::string_view source_path);
/// `format` when given, else the kind OutputKindOf(source_path).
OutputKind OutputKindOf(std::string_view source_path, std::optional<OutputKind> format);
/// The kind one page of the source writes: a bilevel page whose outputs are planned as JPEG
/// (fax data in a PDF) stays bilevel, as Group 4 TIFF, unless a format is chosen.
OutputKind OutputKindOfPage(OutputKind planned, std::optional<OutputKind> format, bool bilevel);
/// Every kind some page of the source may write, the planned one first: a source whose pages
/// may be bilevel is planned under the names of both, so that a collision with either is known
/// before anything is cut.
std::vector<OutputKind> OutputKindsOf(std::string_view source_path,
                                      std::optional<OutputKind> format);

/// prefix + base name + region number (at least three digits) + ".BMP", ".JPG", ".PNG" or
/// ".TIF".
std::string OutputName(std::string_view output_prefix, std::string_view base_name, OutputKind kind,
                       int region_number);

/// The name of region `region_number` of page `page` (from 1) of a file of several pages:
/// prefix + base name + ".p" + page (at least four digits) + "." + region number (at least
/// three digits) + ".pg" + the kind's suffix: "scan.tif" gives "scan.p0002.001.pg.TIF". Names
/// sort page
/// first, then region; since they never end in a digit before the suffix, no name of a
/// one-page file (OutputName) is ever one of them.
std::string PageOutputName(std::string_view output_prefix, std::string_view base_name,
                           OutputKind kind, int page, int region_number);

/// The output prefix of a form's outputs: `prefix` (the output folder + "/" + the rest, as the
/// walk gives it) with the form's folder put after the output folder:
/// "out/sub/" for the form "invoice" gives "out/invoice/sub/".
std::string FormOutputPrefix(std::string_view output_folder, std::string_view prefix,
                             std::string_view form);

/// The longest base name a value gives (ValueBaseName), leaving room in a file name of 255 bytes
/// for a page and region number and the suffix.
inline constexpr std::size_t kLongestValueName = 200;

/// The base name outputs named by `value` (a barcode's text) take: every byte but the ASCII
/// letters, digits, ".", "_" and "-" becomes "_", and so does a leading "." (an output is never
/// hidden, "." and ".." never a name). "" when the value is empty or gives more than
/// kLongestValueName bytes; `refusal` then says why.
std::string ValueBaseName(std::string_view value, std::string& refusal);

/// What one page of an image wrote: the kind of its outputs and, in a run with forms, the form
/// (its index) it was cut as (-1 without forms), or that it was blank and wrote nothing.
struct PageWrite {
  OutputKind kind = OutputKind::kJpeg;
  int form = -1;
  /// A blank page skipped: it wrote nothing.
  bool blank = false;
  /// The base name its outputs took in place of the source's (ValueBaseName of its barcode);
  /// "" for the source's.
  std::string name{};
  friend bool operator==(const PageWrite&, const PageWrite&) = default;
};

/// A key that every output name of one image shares, whatever its region number (1 …
/// region_count): two images whose keys differ never write the same path.
std::string OutputNameKey(std::string_view output_prefix, std::string_view base_name,
                          OutputKind kind, int region_count);

/// The key that an output name equal to `path` would have, or "" when no output name can be
/// `path`. An image whose source has the key of another image's outputs reads what that
/// image writes.
std::string PathKey(std::string_view path, int region_count);

}  // namespace orvandel
