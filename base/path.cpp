/*
 * Joins and splits paths purely as text, without touching the file system.
 */
#include "base/path.h"

namespace orvandel {

bool IsRootFolder(std::string_view folder) { return !folder.empty() && folder.back() == '/'; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder).append("/").append(name);
  return joined;
}

std::string_view FileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  // "a/b" gives "b" and "a/" gives ""; the view points into the caller's bytes and must not
  // outlive them.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace orvandel
