#pragma once

// The one temporary folder of the tests: folders, files, links and small images made by the
// test itself, and a listing of what a run left behind.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "imaging/bitmap.h"
#include "imaging/bmp_to_jpeg.h"
#include "imaging/picture.h"
#include "test_helpers.h"

namespace orvandel::testing {

class TempTree {
 public:
  TempTree() {
    std::string name = (std::filesystem::temp_directory_path() / "orvandel-tree-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Spelled as the OS resolves it, so that paths below it compare equal to resolved ones.
    root_ = std::filesystem::canonical(name).string();
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& Root() const { return root_; }
  /// The path of `relative` below the root; "" gives the root and a trailing "/".
  std::string Path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  /// Makes a folder and every folder above it.
  std::string Folder(std::string_view relative) const {
    std::filesystem::create_directories(Path(relative));
    return Path(relative);
  }

  /// Writes a file, making its folder first.
  void File(std::string_view relative, std::string_view bytes = {}) const {
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, bytes);
  }

  /// Makes a symbolic link to `target`.
  void Link(std::string_view relative, const std::string& target) const {
    if (::symlink(target.c_str(), Path(relative).c_str()) != 0)
      throw std::runtime_error("symlink failed");
  }

  /// Writes a small image whose pixels depend on `seed`: a BMP for a name that IsBitmapName, a
  /// JPEG otherwise.
  void Image(std::string_view relative, int seed = 0, int width = 40, int height = 30) const {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = bitmap.Row(y);
      for (int x = 0; x < width; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(x * 5 + seed * 17);
        row[3 * x + 1] = static_cast<std::uint8_t>(y * 7 + seed * 31);
        row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) * 3 + seed);
      }
    }
    File(relative, IsBitmapName(relative) ? std::string(bitmap.BmpFile()) : EncodeJpeg(bitmap));
  }

  /// Every file below `relative` with its bytes, keyed by the path below it; folders as
  /// "name/" with no bytes. A running program may remove a file of its own while the walk
  /// looks at it: such a file is left out, never an error.
  std::map<std::string, std::string> Contents(std::string_view relative) const {
    std::map<std::string, std::string> contents;
    const std::filesystem::path top = Path(relative);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      const std::string key = entry.path().lexically_relative(top).string();
      std::error_code gone;
      if (entry.is_directory(gone)) {
        contents[key + "/"] = "";
      } else if (!gone) {
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) continue;
        contents[key] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      }
    }
    return contents;
  }

 private:
  std::string root_;
};

}  // namespace orvandel::testing
