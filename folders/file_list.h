#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

/// The input file list's mask.
inline constexpr std::string_view kImageMask = "*.JPG;*.BMP";

/// The mask that lists the input kinds named in `kinds`, a ","-separated list of page kinds'
/// option names (base/kinds.h: "jpeg" for *.jpg and *.jpeg, …), or "all" for every one of
/// them; none when a name is not one of these or the list is empty.
std::optional<std::string> InputMask(std::string_view kinds);

/// True when `name` matches one of the ";"-separated wildcard patterns of `mask` ("*" any run
/// of bytes, "?" one byte), ignoring ASCII case.
bool MatchesMask(std::string_view name, std::string_view mask);

/// The order of every list: ignoring ASCII case, ties broken by the bytes, so "scan" and
/// "Scan" are both kept, in a stable order.
bool ListOrderLess(std::string_view a, std::string_view b);

/// What a folder listing keeps: regular files or folders, links followed.
enum class EntryType { kFile, kFolder };

/// The names of the entries of `folder` of the given type, leaving out hidden names (leading
/// "."), hence also "." and "..", in list order. Fails with EInOutError (the OS's text) when
/// the folder cannot be read.
std::vector<std::string> ListNames(const std::string& folder, EntryType type);

/// The names (without folder) of the regular files in `folder` that match `mask`, hidden
/// names (leading ".") left out, in list order. Fails with EInOutError (the OS's text) when
/// the folder cannot be read.
std::vector<std::string> ListFiles(const std::string& folder, std::string_view mask);

}  // namespace orvandel
