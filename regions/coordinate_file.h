#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "regions/region_table.h"

namespace orvandel {

/// The one message shown when a load fails, whatever the cause.
inline constexpr std::string_view kLoadFailedMessage = "載入座標設定檔失敗!";

/// Why a load stopped: the 1-based line (rows of the table are the file's lines, whether the
/// load stopped writing or validating them) and the conversion error's text. Its what() names both
/// for the command line; the window shows kLoadFailedMessage instead.
class CoordinateLoadError : public Exception {
 public:
  CoordinateLoadError(const std::string& message, int line) : Exception(message), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

using ShowMessage = std::function<void(const std::string&)>;

/// Loads the text of a coordinate file into `table` (counting lines, resizing the table,
/// writing rows up to the first empty line, validating every row). Each range message
/// ("切割影像" k "設定的範圍錯誤!") goes to `show_message` as it arises. A failed conversion
/// throws CoordinateLoadError after leaving the table as far as the load got. A text with more
/// than 2^18 lines before its first empty line fails with "Out of system resources" before the
/// table is touched; empty rows cost no memory, however many.
void LoadCoordinateText(RegionTable& table, std::string_view text, const ShowMessage& show_message);

/// The coordinate file of `regions`, as the region editor saves it: one line "X1,Y1,X2,Y2" per
/// region in decimal, lines ended by CR LF except the last. Loading it gives the regions back.
std::string CoordinateFileText(const std::vector<Region>& regions);

}  // namespace orvandel
