#pragma once

#include <array>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace orvandel {

// Compiled as C++17 too (a reader whose library's headers need it), so no C++20 here.
// The table of kinds: every kind of page a run reads and of output it writes, with everything
// that is said of it anywhere (option name, caption, suffixes, manifest letter, reader or
// writer). Help texts, masks, file filters, guards, the resume manifest and the bash completion
// are made from it; nothing else lists kinds.

/// The readers of source images (imaging/ dispatches on it).
enum class PictureReader { kBmp, kJpeg, kTiff, kPng, kPdf };

/// The writers of outputs (imaging/ dispatches on it).
enum class OutputKind { kBmp, kJpeg, kPng, kTiff };

struct PageKind {
  PictureReader reader;
  /// Its name in `--inputs` and in the window's settings ("jpeg").
  std::string_view option;
  /// Its name for people ("JPEG").
  std::string_view caption;
  /// The file name extensions it is listed and read by, without the dot, in lower case; the
  /// first is the usual one.
  std::array<std::string_view, 2> extensions;
  /// Listed by the default mask (the window's *.jpg and *.bmp).
  bool listed_by_default;
  /// Read by its first bytes, whatever the name says (a scan misnamed among these still reads).
  bool read_by_content;
  /// Its pages may be bilevel although its outputs are planned as JPEG: such a page is cut to
  /// TIFF (Group 4) unless a format is chosen (OutputKindOfPage).
  bool may_be_bilevel;
  /// The kind its outputs take unless a format is chosen.
  OutputKind output;
};

struct OutputKindInfo {
  OutputKind kind;
  /// Its name in `--format` and in the window's settings ("jpeg").
  std::string_view option;
  std::string_view caption;
  /// The suffix of every output name; always four bytes (output_name relies on it).
  std::string_view suffix;
  /// Its letter in the resume manifest.
  char letter;
  /// Whether `--quality` changes its bytes.
  bool lossy;
};

/// What a field of a form holds, as its side file names it (regions/field_file.h).
enum class FieldKind { kText, kCheck, kBarcode };

struct FieldKindInfo {
  FieldKind kind;
  /// Its name in a field file and in the index ("check").
  std::string_view name;
  /// The index's state of a field of this kind without ink and with it ("unmarked", "marked");
  /// a barcode's: not read and read.
  std::string_view empty_state;
  std::string_view inked_state;
};

/// Every field kind, the default (text) first.
const std::vector<FieldKindInfo>& FieldKinds();
const FieldKindInfo& KindOf(FieldKind kind);
/// The field kind named `name`; none for another name.
const FieldKindInfo* FieldKindOfName(std::string_view name);
/// The names of every field kind, joined by `separator`: "text, check, barcode".
std::string FieldKindNames(std::string_view separator);

/// Every page kind, in the order of help texts and lists.
const std::vector<PageKind>& PageKinds();
/// Every output kind, in the order of help texts and lists.
const std::vector<OutputKindInfo>& OutputKinds();

const PageKind& KindOf(PictureReader reader);
const OutputKindInfo& KindOf(OutputKind kind);

/// The page kind of a file by the text after the last "." of its name, ignoring ASCII case;
/// none for a name of no kind read here.
const PageKind* PageKindOfName(std::string_view path);
const PageKind* PageKindOfOption(std::string_view option);
const OutputKindInfo* OutputKindOfOption(std::string_view option);
/// The output kind whose manifest letter is `letter`; none for another letter.
std::optional<OutputKind> OutputKindOfLetter(char letter);

/// The option names of every page kind, joined by `separator`: "jpeg, bmp, tiff, png, pdf".
std::string PageKindOptions(std::string_view separator);
/// The option names of every output kind, joined by `separator`.
std::string OutputKindOptions(std::string_view separator);
/// The captions of every page kind as a list in words: "JPEG, BMP, TIFF, PNG and PDF", with
/// `separator` between them and `last` before the last.
std::string PageKindCaptions(std::string_view separator = ", ", std::string_view last = " and ");
/// Every extension of every page kind as wildcard patterns joined by `separator`, each in lower
/// case and, with `both_cases`, in upper case too: "*.jpg *.jpeg *.bmp …".
std::string PageKindPatterns(std::string_view separator, bool both_cases);
/// Every extension of every page kind with its dot, joined by `separator`: ".jpg, .jpeg, …".
std::string PageKindExtensions(std::string_view separator);
/// The mask (";"-separated upper-case patterns) of one page kind: "*.JPG;*.JPEG".
std::string PageKindMask(const PageKind& kind);

}  // namespace orvandel
