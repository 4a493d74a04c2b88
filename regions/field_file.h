#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "base/kinds.h"

namespace orvandel {

/// What one region is to the forms office: a name (UTF-8, "" when unnamed) and a kind.
struct FormField {
  std::string name;
  FieldKind kind = FieldKind::kText;
  friend bool operator==(const FormField&, const FormField&) = default;
};

/// Why a field file does not fit its coordinate file: the 1-based line and what is wrong, in
/// what() as "line 3: unknown kind 'box' (text, check, barcode)".
class FieldLoadError : public EConvertError {
 public:
  FieldLoadError(const std::string& message, int line) : EConvertError(message), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

/// The fields of a coordinate file of `region_count` regions from the text of its field file.
/// Grammar: UTF-8 (a byte order mark first is dropped), one line per region in region order,
/// lines ended by CR LF, LF or CR (the last may have none); a line is `name` or `name,kind`,
/// kind one of FieldKinds() (text when left out). A name may be empty (an unnamed field), holds
/// no comma and no control character, and no two lines have the same non-empty name, so that
/// a name says which field it is. Fails with FieldLoadError: more or fewer lines than regions,
/// an unknown kind, a name that is not UTF-8, holds a control character or is taken.
std::vector<FormField> ParseFieldText(std::string_view text, int region_count);

/// Every field of a table without a field file: unnamed text, as many as `region_count`.
std::vector<FormField> UnnamedFields(int region_count);

/// The field file that goes with the coordinate file at `regions_path`: its name with the
/// extension (after the last "." of the file name) replaced by "fields", or ".fields" added
/// when it has none: "forms/regions.csv" gives "forms/regions.fields".
std::string FieldFilePathOf(std::string_view regions_path);

/// Reads the field file that goes with `regions_path`, UnnamedFields when there is none. Fails
/// as ParseFieldText does, with the field file's path (Exception::Path), or as ReadWholeFile
/// does when it exists but cannot be read.
std::vector<FormField> LoadFieldFile(const std::string& regions_path, int region_count);

/// The field file of `fields`, as the region editor saves it: "name" for text fields,
/// "name,kind" for the others, each line ended by CR LF (so that unnamed fields are lines too).
/// Parsing it gives the fields back.
std::string FieldFileText(const std::vector<FormField>& fields);

/// Whether any field has a name or a kind other than text: whether the file says anything.
bool SaysAnything(const std::vector<FormField>& fields);

}  // namespace orvandel
