#pragma once

#include <string>
#include <string_view>

namespace orvandel {

// Paths are byte strings as the OS gives them; nothing here decodes them.

/// The root "/" is the only folder path that ends in a separator.
bool IsRootFolder(std::string_view folder);

/// Appends one "/" and the name, always: at the root this gives "//name", which the OS reads
/// as "/name".
std::string JoinPath(std::string_view folder, std::string_view name);

/// The bytes after the last "/" (the whole path when it has none).
std::string_view FileNameOf(std::string_view path);

}  // namespace orvandel
