/*
 * Converts between field file text and one FormField per region, the position of a line being the
 * number of its region. Parsing goes through the text once and throws at the first line that does
 * not fit, so a caller gets either exactly as many fields as there are regions or a
 * FieldLoadError. Loading derives the path from that of the coordinate file, takes an absent file
 * for unnamed fields, and adds the path to a parse failure on its way out.
 */
#include "regions/field_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>

#include "base/file_io.h"
#include "base/path.h"
#include "base/text_escape.h"

namespace orvandel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Every failure goes through here: the line and what is wrong with it.
FieldLoadError BadLine(int line, const std::string& what) {
  return FieldLoadError("line " + std::to_string(line) + ": " + what, line);
}

// Checks a name: UTF-8 without control characters (C0, DEL, C1).
void CheckName(std::string_view name, int line) {
  // Steps by whole characters, not bytes, so that a two-byte C1 control such as C2 85 is
  // recognised.
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t length = Utf8Length(name.substr(pos));
    if (length == 0) throw BadLine(line, "the name is not UTF-8");
    if (IsControlCharacter(name.substr(pos, length))) {
      throw BadLine(line, "the name holds a control character");
    }
    pos += length;
  }
}

}  // namespace

std::vector<FormField> ParseFieldText(std::string_view text, int region_count) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<FormField> fields;
  // The keys are views into `text`, not copies, so the map must not outlive it.
  std::unordered_map<std::string_view, int> lines_of_names;
  int line = 0;
  // A line end at the very end of the text starts no further line: "a\r\n" is one line,
  // "a\r\n\r\n" two.
  for (std::size_t pos = 0; pos < text.size();) {
    ++line;
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view row = text.substr(pos, end - pos);
    pos = end;
    // At a lone CR that ends the text only one character is left to compare, so it counts as a
    // line end of 1.
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
    if (line > region_count) {
      throw BadLine(line, "the coordinate file has " + std::to_string(region_count) +
                              " regions, and this line would be a field of none");
    }
    FormField field;
    const std::size_t comma = row.find(',');
    // Without a comma the count is npos and the name is the whole row. Only the first comma
    // splits, so a second one stays in the kind.
    const std::string_view name = row.substr(0, comma);
    if (comma != std::string_view::npos) {
      const std::string_view kind_name = row.substr(comma + 1);
      const FieldKindInfo* kind = FieldKindOfName(kind_name);
      if (kind == nullptr) {
        // Checked first, so that the message below quotes no broken UTF-8 or control characters.
        CheckName(kind_name, line);
        throw BadLine(line, "unknown kind '" + std::string(kind_name) + "' (" +
                                FieldKindNames(", ") + ")");
      }
      field.kind = kind->kind;
    }
    CheckName(name, line);
    if (!name.empty()) {
      // An emplace that finds the name taken keeps the old entry, which gives the message the
      // earlier line.
      const auto [taken, fresh] = lines_of_names.emplace(name, line);
      if (!fresh) {
        throw BadLine(line, "the name '" + std::string(name) + "' is that of line " +
                                std::to_string(taken->second) + " too");
      }
    }
    field.name = std::string(name);
    fields.push_back(std::move(field));
  }
  if (line < region_count) {
    throw BadLine(line + 1, "no field for region " + std::to_string(line + 1) +
                                ": the coordinate file has " + std::to_string(region_count) +
                                " regions, this file " + std::to_string(line) + " lines");
  }
  return fields;
}

std::vector<FormField> UnnamedFields(int region_count) {
  // A negative count would become a huge size in the cast.
  return std::vector<FormField>(static_cast<std::size_t>(std::max(region_count, 0)));
}

std::string FieldFilePathOf(std::string_view regions_path) {
  const std::string_view name = FileNameOf(regions_path);
  const std::size_t dot = name.rfind('.');
  // For "forms/regions.csv" this is 17 - 11 + 7 = 13, the length of "forms/regions". A dot that
  // begins the name starts no extension: ".regions" becomes ".regions.fields".
  const std::size_t stem = regions_path.size() - name.size() +
                           (dot == std::string_view::npos || dot == 0 ? name.size() : dot);
  return std::string(regions_path.substr(0, stem)) + ".fields";
}

std::vector<FormField> LoadFieldFile(const std::string& regions_path, int region_count) {
  const std::string path = FieldFilePathOf(regions_path);
  struct stat info;
  // Only ENOENT means that there is no field file; after another stat failure the read is still
  // tried, so its error is not mistaken for unnamed fields.
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return UnnamedFields(region_count);
  try {
    return ParseFieldText(ReadWholeFile(path), region_count);
  } catch (Exception& failure) {
    failure.SetPath(path);
    // Rethrows the same object, so a FieldLoadError keeps its type and line.
    throw;
  }
}

std::string FieldFileText(const std::vector<FormField>& fields) {
  std::string text;
  for (const FormField& field : fields) {
    text += field.name;
    // The kind is left out exactly where the parser's default, kText, restores it.
    if (field.kind != FieldKind::kText) text.append(",").append(KindOf(field.kind).name);
    text += "\r\n";
  }
  return text;
}

bool SaysAnything(const std::vector<FormField>& fields) {
  for (const FormField& field : fields) {
    if (!field.name.empty() || field.kind != FieldKind::kText) return true;
  }
  return false;
}

}  // namespace orvandel
