// Reads arbitrary bytes with the JPEG reader and draws the top of the picture with one decoder
// kept from input to input, as a worker keeps it. Every failure must be one of the engine's
// exceptions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "fuzz/imaging/draw_fuzz.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static orvandel::JpegDecoder decoder;
  try {
    const auto picture = orvandel::ReadJpeg(std::make_unique<orvandel::MemoryBytes>(std::string(
                                                reinterpret_cast<const char*>(data), size)),
                                            decoder);
    orvandel::fuzz::DrawWindow(*picture);
  } catch (const orvandel::Exception&) {
  }
  return 0;
}
