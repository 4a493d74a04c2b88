// Reads arbitrary bytes with the PNG reader and draws the top of the picture. Every failure
// must be one of the engine's exceptions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "fuzz/imaging/draw_fuzz.h"
#include "imaging/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto picture = orvandel::ReadPng(std::make_unique<orvandel::MemoryBytes>(
        std::string(reinterpret_cast<const char*>(data), size)));
    orvandel::fuzz::DrawWindow(*picture);
  } catch (const orvandel::Exception&) {
  }
  return 0;
}
