/*
 * Takes the title from the path in three steps: folder off, extension off, tail to lower case.
 */
#include "base/app_title.h"

#include "base/ascii.h"
#include "base/path.h"

namespace orvandel {

std::string AppTitle(std::string_view program_path) {
  std::string_view name = FileNameOf(program_path);
  // Without a dot, find gives npos and the whole name stays.
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (std::size_t i = 1; i < title.size(); ++i) title[i] = AsciiLower(title[i]);
  return title;
}

}  // namespace orvandel
