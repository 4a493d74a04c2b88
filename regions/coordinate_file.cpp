#include "regions/coordinate_file.h"

#include <climits>
#include <cstddef>

#include "regions/integer_text.h"

namespace orvandel {
namespace {

// Rows that one load may write. Every written row holds its cells as text, a few hundred
// bytes, so this bounds a load's memory (about 100 MiB) whatever the file holds; no real
// table comes near it, as every image gives one output file per region.
constexpr std::size_t kMaxWrittenRows = std::size_t{1} << 18;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Line ends are CR LF, a lone CR or a lone LF.
bool IsLineEndByte(char c) { return c == '\r' || c == '\n'; }

// The number of lines: 0 for an empty text, else the line ends plus 1, less 1 when the text
// ends with a line end.
std::size_t CountLines(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t line_ends = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line_ends;
    }
  }
  return IsLineEndByte(text.back()) ? line_ends : line_ends + 1;
}

// The line that starts at `pos`; moves `pos` past its line end. Past the end of the text the
// line is empty.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && !IsLineEndByte(text[pos])) ++pos;
  const std::string_view line = text.substr(start, pos - start);
  if (pos < text.size()) {
    pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
  }
  return line;
}

// The number of lines before the first empty one: the rows that a load writes.
std::size_t CountWrittenLines(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; !NextLine(text, pos).empty();) ++count;
  return count;
}

// The conversion error with the line where the load stopped in front of it (rows of the
// table are the file's lines).
CoordinateLoadError LoadErrorAt(int line, const EConvertError& error) {
  return CoordinateLoadError("line " + std::to_string(line) + ": " + error.what(), line);
}

// An empty field is 0; any other must be integer text.
std::int32_t FieldValue(std::string_view field) { return field.empty() ? 0 : StrToInt(field); }

// Writes row `i` from its line: the label, then the decimal value of each field that has a
// cell. Later fields are converted and dropped; cells the line does not reach keep their text.
void WriteRow(RegionTable& table, int i, std::string_view line) {
  table.SetCell(RegionTable::kLabelCol, i, RowLabel(i));
  // Field n goes to column n: the fields are X1, Y1, X2, Y2 in the order of the columns.
  int field_number = RegionTable::kX1Col;
  std::size_t field_start = 0;
  for (std::size_t pos = 0; pos <= line.size(); ++pos) {
    if (pos < line.size() && line[pos] != ',') continue;
    const std::int32_t value = FieldValue(line.substr(field_start, pos - field_start));
    if (field_number < RegionTable::kColCount) {
      table.SetCell(field_number, i, std::to_string(value));
    }
    ++field_number;
    field_start = pos + 1;
  }
}

// A row passes when X1 < X2 and Y1 < Y2; the Y cells of a row whose X values fail are not read.
bool RowInRange(const RegionTable& table, int j) {
  const std::int32_t x2 = StrToInt(table.Cell(RegionTable::kX2Col, j));
  const std::int32_t x1 = StrToInt(table.Cell(RegionTable::kX1Col, j));
  if (x2 <= x1) return false;
  const std::int32_t y2 = StrToInt(table.Cell(RegionTable::kY2Col, j));
  const std::int32_t y1 = StrToInt(table.Cell(RegionTable::kY1Col, j));
  return y2 > y1;
}

}  // namespace

void LoadCoordinateText(RegionTable& table, std::string_view text,
                        const ShowMessage& show_message) {
  // Spreadsheets that save "CSV UTF-8" begin the file with a byte order mark.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const std::size_t line_count = CountLines(text);
  // The table counts its rows in an int, header row included.
  if (line_count >= static_cast<std::size_t>(INT_MAX)) throw OutOfResources();
  if (CountWrittenLines(text) > kMaxWrittenRows) throw OutOfResources();
  table.SetRowCount(static_cast<int>(line_count) + 1);

  std::size_t pos = 0;
  for (int i = 1;; ++i) {
    const std::string_view line = NextLine(text, pos);
    if (line.empty()) break;
    try {
      WriteRow(table, i, line);
    } catch (const EConvertError& error) {
      throw LoadErrorAt(i, error);
    }
  }

  for (int j = 1; j < table.RowCount(); ++j) {
    bool in_range;
    try {
      in_range = RowInRange(table, j);
    } catch (const EConvertError& error) {
      throw LoadErrorAt(j, error);
    }
    if (!in_range) show_message(RowLabel(j) + "設定的範圍錯誤!");
  }
}

std::string CoordinateFileText(const std::vector<Region>& regions) {
  std::string text;
  for (const Region& r : regions) {
    if (!text.empty()) text += "\r\n";
    text += std::to_string(r.X1) + ',' + std::to_string(r.Y1) + ',' + std::to_string(r.X2) + ',' +
            std::to_string(r.Y2);
  }
  return text;
}

}  // namespace orvandel
