#include "cli/load_regions.h"

#include <exception>
#include <iostream>
#include <string_view>

#include "base/file_io.h"
#include "base/text_escape.h"
#include "regions/coordinate_file.h"

namespace orvandel {
namespace {

// Quoted fields longer than this are cut short in a cause line.
constexpr std::size_t kFieldBytes = 48;

// `text` with no bytes a terminal would act on and every quoted field ('...') of more than
// kFieldBytes bytes cut short, so that a line of the file cannot fill the screen.
std::string CauseLine(std::string_view text) {
  const std::size_t open = text.find('\'');
  const std::size_t close = text.rfind('\'');
  if (open == std::string_view::npos || close <= open + 1 + kFieldBytes) {
    return EscapeBytes(text);
  }
  std::size_t cut = open + 1 + kFieldBytes;
  // Back to the start of a UTF-8 character.
  while (cut > open + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return EscapeBytes(text.substr(0, cut)) + "… (" + std::to_string(close - open - 1) +
         " bytes)" + EscapeBytes(text.substr(close));
}

}  // namespace

std::optional<RegionTable> LoadRegions(const std::string& path, int* bad_rows) {
  RegionTable table;
  try {
    LoadCoordinateText(table, ReadWholeFile(path), [bad_rows](const std::string& message) {
      std::cerr << EscapeBytes(message) << '\n';
      if (bad_rows != nullptr) ++*bad_rows;
    });
  } catch (const std::exception& error) {
    // Like the window, every failure ends the load with the one message; the cause follows
    // on its own line since a command line has no reason to hide it, made safe for a terminal.
    std::cerr << kLoadFailedMessage << '\n' << CauseLine(error.what()) << '\n';
    return std::nullopt;
  }
  return table;
}

}  // namespace orvandel
