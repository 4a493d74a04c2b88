// Reads arbitrary bytes with the BMP reader and draws the top of the picture. Every failure
// must be one of the engine's exceptions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "fuzz/imaging/draw_fuzz.h"
#include "imaging/bmp_reader.h"
#include "imaging/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto picture = orvandel::ReadPicture(
        orvandel::PictureReader::kBmp, std::make_unique<orvandel::MemoryBytes>(
                                           std::string(reinterpret_cast<const char*>(data), size)));
    orvandel::fuzz::DrawWindow(*picture);
  } catch (const orvandel::Exception&) {
  }
  return 0;
}
