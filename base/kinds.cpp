/*
 * Holds the fixed tables of page, output and field kinds and answers questions about them. KindOf
 * goes from an enumerator straight to its row, the lookups by name, option or letter scan a table
 * and report a miss as null or nullopt, and the remaining functions join the rows into text for
 * lists and file patterns. Page and output lists follow a separate display order, so the tables
 * can stay in enumerator order for indexing.
 */
#include "base/kinds.h"

#include <iterator>

#include "base/ascii.h"
#include "base/path.h"

namespace orvandel {
namespace {

// Ordered by PictureReader, so that KindOf indexes it.
constexpr PageKind kPageKinds[] = {
    {PictureReader::kBmp, "bmp", "BMP", {"bmp", ""}, true, false, false, OutputKind::kBmp},
    {PictureReader::kJpeg, "jpeg", "JPEG", {"jpg", "jpeg"}, true, false, false, OutputKind::kJpeg},
    {PictureReader::kTiff, "tiff", "TIFF", {"tif", "tiff"}, false, true, false, OutputKind::kTiff},
    {PictureReader::kPng, "png", "PNG", {"png", ""}, false, true, false, OutputKind::kPng},
    {PictureReader::kPdf, "pdf", "PDF", {"pdf", ""}, false, true, true, OutputKind::kJpeg},
};

// Ordered by OutputKind.
constexpr OutputKindInfo kOutputKinds[] = {
    {OutputKind::kBmp, "bmp", "BMP", ".BMP", 'B', false},
    {OutputKind::kJpeg, "jpeg", "JPEG", ".JPG", 'J', true},
    {OutputKind::kPng, "png", "PNG", ".PNG", 'P', false},
    {OutputKind::kTiff, "tiff", "TIFF", ".TIF", 'T', false},
};

// Ordered by FieldKind, since KindOf indexes it too; the same order is what FieldKinds and
// FieldKindNames show.
constexpr FieldKindInfo kFieldKinds[] = {
    {FieldKind::kText, "text", "blank", "filled"},
    {FieldKind::kCheck, "check", "unmarked", "marked"},
    {FieldKind::kBarcode, "barcode", "unread", "read"},
};

// Help texts name the kinds in the order users meet them: JPEG first.
constexpr PictureReader kPageOrder[] = {PictureReader::kJpeg, PictureReader::kBmp,
                                        PictureReader::kTiff, PictureReader::kPng,
                                        PictureReader::kPdf};
// A kind left out here would still be found by option or letter, but would be missing from
// OutputKinds and OutputKindOptions.
constexpr OutputKind kOutputOrder[] = {OutputKind::kJpeg, OutputKind::kPng, OutputKind::kTiff,
                                       OutputKind::kBmp};

std::string ExtensionPattern(std::string_view extension, bool upper) {
  std::string pattern = "*.";
  for (const char c : extension) pattern += upper ? AsciiUpper(c) : c;
  return pattern;
}

}  // namespace

// Built on the first call and kept, so the reference stays good for later calls. The elements are
// copies of the table rows: compare kinds by their fields, not by address with what KindOf or
// PageKindOfName returns.
const std::vector<PageKind>& PageKinds() {
  static const std::vector<PageKind> kinds = [] {
    std::vector<PageKind> ordered;
    for (const PictureReader reader : kPageOrder) ordered.push_back(KindOf(reader));
    return ordered;
  }();
  return kinds;
}

const std::vector<OutputKindInfo>& OutputKinds() {
  static const std::vector<OutputKindInfo> kinds = [] {
    std::vector<OutputKindInfo> ordered;
    for (const OutputKind kind : kOutputOrder) ordered.push_back(KindOf(kind));
    return ordered;
  }();
  return kinds;
}

const std::vector<FieldKindInfo>& FieldKinds() {
  static const std::vector<FieldKindInfo> kinds(std::begin(kFieldKinds), std::end(kFieldKinds));
  return kinds;
}

// The enumerator is the index and is not checked, so `kind` must be one that has a row.
const FieldKindInfo& KindOf(FieldKind kind) { return kFieldKinds[static_cast<std::size_t>(kind)]; }

// The match is exact, case included. The pointer leads into the constant table, so the caller
// never frees it.
const FieldKindInfo* FieldKindOfName(std::string_view name) {
  for (const FieldKindInfo& kind : kFieldKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

std::string FieldKindNames(std::string_view separator) {
  std::string names;
  for (const FieldKindInfo& kind : kFieldKinds) {
    if (!names.empty()) names += separator;
    names += kind.name;
  }
  return names;
}

const PageKind& KindOf(PictureReader reader) {
  return kPageKinds[static_cast<std::size_t>(reader)];
}

const OutputKindInfo& KindOf(OutputKind kind) {
  return kOutputKinds[static_cast<std::size_t>(kind)];
}

// Only the text after the last dot of the file name decides, in any ASCII case: "scan.tif.PDF" is
// a PDF, and a name without a dot has no kind.
const PageKind* PageKindOfName(std::string_view path) {
  const std::string_view name = FileNameOf(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  const std::string_view extension = name.substr(dot + 1);
  for (const PageKind& kind : kPageKinds) {
    for (const std::string_view known : kind.extensions) {
      // An empty entry only fills the second slot of a kind with one extension. Without this check
      // a name ending in a dot, such as "page.", would match BMP.
      if (!known.empty() && EqualsIgnoringAsciiCase(extension, known)) return &kind;
    }
  }
  return nullptr;
}

const PageKind* PageKindOfOption(std::string_view option) {
  for (const PageKind& kind : kPageKinds) {
    if (kind.option == option) return &kind;
  }
  return nullptr;
}

const OutputKindInfo* OutputKindOfOption(std::string_view option) {
  for (const OutputKindInfo& kind : kOutputKinds) {
    if (kind.option == option) return &kind;
  }
  return nullptr;
}

// Letters match exactly: 'J' gives kJpeg, 'j' gives nullopt.
std::optional<OutputKind> OutputKindOfLetter(char letter) {
  for (const OutputKindInfo& kind : kOutputKinds) {
    if (kind.letter == letter) return kind.kind;
  }
  return std::nullopt;
}

std::string PageKindOptions(std::string_view separator) {
  std::string text;
  for (const PageKind& kind : PageKinds()) {
    if (!text.empty()) text += separator;
    text += kind.option;
  }
  return text;
}

std::string OutputKindOptions(std::string_view separator) {
  std::string text;
  for (const OutputKindInfo& kind : OutputKinds()) {
    if (!text.empty()) text += separator;
    text += kind.option;
  }
  return text;
}

// `last` replaces `separator` before the final caption only: ", " and " or " give "JPEG, BMP,
// TIFF, PNG or PDF".
std::string PageKindCaptions(std::string_view separator, std::string_view last) {
  const std::vector<PageKind>& kinds = PageKinds();
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += i + 1 == kinds.size() ? last : separator;
    text += kinds[i].caption;
  }
  return text;
}

std::string PageKindPatterns(std::string_view separator, bool both_cases) {
  std::string text;
  // The first pass writes every pattern as the table spells it, the second repeats them all in
  // capitals, so "*.JPG" comes after "*.pdf". `text` carries over between the passes, which puts a
  // separator at the join as well.
  for (const bool upper : {false, true}) {
    if (upper && !both_cases) break;
    for (const PageKind& kind : PageKinds()) {
      for (const std::string_view extension : kind.extensions) {
        if (extension.empty()) continue;
        if (!text.empty()) text += separator;
        text += ExtensionPattern(extension, upper);
      }
    }
  }
  return text;
}

std::string PageKindExtensions(std::string_view separator) {
  std::string text;
  for (const PageKind& kind : PageKinds()) {
    for (const std::string_view extension : kind.extensions) {
      if (extension.empty()) continue;
      if (!text.empty()) text += separator;
      text.append(".").append(extension);
    }
  }
  return text;
}

// Capitals only, joined by semicolons: TIFF gives "*.TIF;*.TIFF", and BMP, whose second slot is
// empty, gives "*.BMP" with no semicolon.
std::string PageKindMask(const PageKind& kind) {
  std::string mask;
  for (const std::string_view extension : kind.extensions) {
    if (extension.empty()) continue;
    if (!mask.empty()) mask += ';';
    mask += ExtensionPattern(extension, true);
  }
  return mask;
}

}  // namespace orvandel
