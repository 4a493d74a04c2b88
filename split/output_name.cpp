/*
 * Builds the paths that cut regions are written to, and the keys that tell whether two images'
 * outputs can collide. The output kind is settled first and supplies the suffix; the name
 * functions then join prefix, base name, numbers and suffix. OutputNameKey and PathKey both take
 * the region number off again through StemKey, so their results compare only when both were given
 * the same region_count.
 */
#include "split/output_name.h"

#include <algorithm>
#include <cstdio>

#include "base/path.h"
#include "imaging/picture.h"

namespace orvandel {
namespace {

std::string_view SuffixOf(OutputKind kind) { return KindOf(kind).suffix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Up to 999 regions the number has exactly three digits, so the stem before them is the key.
// From 1000 on numbers differ in length ("p" + "1001" and "p1" + "001"), so every trailing
// digit is dropped: coarser, and only for such large tables.
std::string StemKey(std::string_view stem_with_number, int region_count) {
  std::size_t end = stem_with_number.size();
  // The stem must end in at least three digits: OutputNameKey passes one ending in "001", and
  // PathKey checks the digits first. "out/a001" gives "out/a".
  if (region_count < 1000) return std::string(stem_with_number.substr(0, end - 3));
  while (end > 0 && IsDigit(stem_with_number[end - 1])) --end;
  return std::string(stem_with_number.substr(0, end));
}

}  // namespace

std::string_view BaseNameOf(std::string_view source_path) {
  const std::string_view name = FileNameOf(source_path);
  // Sizes are unsigned, so without the test a name shorter than four bytes would wrap around in
  // the subtraction.
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string_view{};
}

std::string ValueBaseName(std::string_view value, std::string& refusal) {
  if (value.empty()) {
    refusal = "the value is empty";
    return "";
  }
  std::string name(value);
  for (char& c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) ||
                      c == '.' || c == '_' || c == '-';
    // Works byte by byte, so a UTF-8 letter of two bytes becomes "__". Different values can meet
    // in one name: "a b" and "a/b" both give "a_b".
    if (!kept) c = '_';
  }
  if (name.front() == '.') name.front() = '_';
  if (name.size() > kLongestValueName) {
    refusal = "the value is longer than " + std::to_string(kLongestValueName) + " bytes";
    return "";
  }
  return name;
}

OutputKind OutputKindOf(std::string_view source_path) {
  if (IsBitmapName(source_path)) return OutputKind::kBmp;
  const PageKind* kind = PageKindOfName(source_path);
  return kind != nullptr ? kind->output : OutputKind::kJpeg;
}

OutputKind OutputKindOf(std::string_view source_path, std::optional<OutputKind> format) {
  return format ? *format : OutputKindOf(source_path);
}

OutputKind OutputKindOfPage(OutputKind planned, std::optional<OutputKind> format, bool bilevel) {
  // All three conditions must hold for TIFF; with JPEG chosen as the format, a bilevel page stays
  // JPEG.
  return planned == OutputKind::kJpeg && !format && bilevel ? OutputKind::kTiff : planned;
}

std::vector<OutputKind> OutputKindsOf(std::string_view source_path,
                                      std::optional<OutputKind> format) {
  const OutputKind planned = OutputKindOf(source_path, format);
  std::vector<OutputKind> kinds{planned};
  const PageKind* kind = PageKindOfName(source_path);
  const bool may_be_bilevel = kind != nullptr && kind->may_be_bilevel;
  // Asks the page rule as if the page were bilevel. The answer is added only when it differs from
  // the planned kind, so the list holds one or two kinds and no duplicate.
  if (const OutputKind bilevel = OutputKindOfPage(planned, format, true);
      may_be_bilevel && bilevel != planned) {
    kinds.push_back(bilevel);
  }
  return kinds;
}

std::string OutputName(std::string_view output_prefix, std::string_view base_name, OutputKind kind,
                       int region_number) {
  char number[16];
  // Three digits are a minimum: 7 gives "007" and 1234 gives "1234".
  std::snprintf(number, sizeof number, "%03d", region_number);
  std::string name;
  name.reserve(output_prefix.size() + base_name.size() + 16);
  name.append(output_prefix).append(base_name).append(number);
  name.append(SuffixOf(kind));
  return name;
}

std::string PageOutputName(std::string_view output_prefix, std::string_view base_name,
                           OutputKind kind, int page, int region_number) {
  char numbers[40];
  std::snprintf(numbers, sizeof numbers, ".p%04d.%03d.pg", page, region_number);
  std::string name;
  name.reserve(output_prefix.size() + base_name.size() + 40);
  name.append(output_prefix).append(base_name).append(numbers);
  name.append(SuffixOf(kind));
  return name;
}

std::string FormOutputPrefix(std::string_view output_folder, std::string_view prefix,
                             std::string_view form) {
  std::string joined(output_folder);
  joined.append("/").append(form).append("/");
  // `prefix` must begin with the output folder, which is skipped with its "/". The min covers a
  // prefix that is the bare folder, where substr would otherwise throw: "out" for the form
  // "invoice" gives "out/invoice/".
  return joined.append(prefix.substr(std::min(prefix.size(), output_folder.size() + 1)));
}

std::string OutputNameKey(std::string_view output_prefix, std::string_view base_name,
                          OutputKind kind, int region_count) {
  // Region 1 stands for all regions, as the number is cut off again: "out/" and "scan" as JPEG
  // give "out/scan001.JPG", then the key "out/scan.JPG".
  std::string name = OutputName(output_prefix, base_name, kind, 1);
  return StemKey(std::string_view(name).substr(0, name.size() - 4), region_count) +
         std::string(SuffixOf(kind));
}

std::string PathKey(std::string_view path, int region_count) {
  // Three digits and a four-byte suffix are the least an output name has; the subtractions below
  // rely on it.
  if (path.size() < 7) return {};
  const std::string_view suffix = path.substr(path.size() - 4);
  const std::vector<OutputKindInfo>& kinds = OutputKinds();
  // The comparison minds case, so a source named "a001.jpg" does not match the suffix ".JPG" and
  // has no key.
  if (std::none_of(kinds.begin(), kinds.end(),
                   [suffix](const OutputKindInfo& kind) { return kind.suffix == suffix; })) {
    return {};
  }
  const std::string_view stem = path.substr(0, path.size() - 4);
  for (std::size_t i = stem.size() - 3; i < stem.size(); ++i) {
    if (!IsDigit(stem[i])) return {};
  }
  return StemKey(stem, region_count) + std::string(suffix);
}

}  // namespace orvandel
