// Reads arbitrary bytes as a BMP file and cuts fixed regions out of it with the cutter.

#include "fuzz/split/image_cut_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return orvandel::fuzz::CutInput(data, size, "page.bmp");
}
