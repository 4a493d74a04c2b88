#pragma once

// A temporary folder tree for tests of the walk and the run: folders, files and small images
// made by the test itself, and a listing of what a run left behind.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "imaging/bitmap.h"
#include "imaging/jpeg_writer.h"

namespace orvandel::testing {

class TempTree {
 public:
  TempTree() {
    std::string name = (std::filesystem::temp_directory_path() / "orvandel-tree-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = name;
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& Root() const { return root_; }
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
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  /// Writes a small image whose pixels depend on `seed`: a BMP for a name ending in "bmp"
  /// (any case), a JPEG otherwise.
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
    const std::string name(relative);
    const std::string tail = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    const bool bmp = tail == "bmp" || tail == "BMP" || tail == "Bmp";
    File(relative, bmp ? std::string(bitmap.BmpFile()) : EncodeJpeg(bitmap));
  }

  /// Every file below `relative` with its bytes, keyed by the path below it; folders as
  /// "name/" with no bytes.
  std::map<std::string, std::string> Contents(std::string_view relative) const {
    std::map<std::string, std::string> contents;
    const std::filesystem::path top = Path(relative);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      const std::string key = std::filesystem::relative(entry.path(), top).string();
      if (entry.is_directory()) {
        contents[key + "/"] = "";
      } else {
        std::ifstream in(entry.path(), std::ios::binary);
        contents[key] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      }
    }
    return contents;
  }

 private:
  std::string root_;
};

}  // namespace orvandel::testing
