// The floor of a run over TIFF pages: libtiff decoding each page's rows down to the last row
// the regions need, nothing else (no conversion, no outputs, no files written).
// Usage: bench_g4_floor REGIONS.csv PAGE.tif...; prints the seconds taken.

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_g4_floor REGIONS.csv PAGE.tif...\n");
    return 2;
  }
  std::ifstream regions(argv[1]);
  int last_row = 0;
  for (std::string line; std::getline(regions, line);) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d,%d", &x1, &y1, &x2, &y2) == 4) {
      last_row = std::max(last_row, y2);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<unsigned char> row;
  for (int i = 2; i < argc; ++i) {
    TIFF* tiff = TIFFOpen(argv[i], "rm");
    if (tiff == nullptr) return 1;
    do {
      std::uint32_t height = 0;
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
      row.resize(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
      const std::uint32_t end = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(last_row));
      for (std::uint32_t y = 0; y < end; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) return 1;
      }
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  return 0;
}
