#pragma once

// Small helpers that many tests share.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error_text.h"
#include "base/exceptions.h"

namespace orvandel::testing {

/// The message of the engine exception that `action` throws, or "(no error)".
inline std::string ErrorMessage(const auto& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

/// What the command line prints of the engine exception that `action` throws, without the
/// escaping and the full stop: its message, then the file and the cause when known
/// (FailureDetail) on a second line; or "(no error)".
inline std::string FailureText(const auto& action) {
  try {
    action();
  } catch (const Exception& e) {
    const std::string detail = FailureDetail(e);
    return detail.empty() ? std::string(e.what()) : std::string(e.what()) + "\n" + detail;
  }
  return "(no error)";
}

/// Creates or replaces the file at `path` with `bytes`.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// The names in a folder (none when it does not exist).
inline std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace orvandel::testing
