// Reads arbitrary bytes with the TIFF reader and draws the top of every page (at most a few,
// so that a chain of many pages keeps a run short). Every failure must be one of the engine's
// exceptions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "fuzz/imaging/draw_fuzz.h"
#include "imaging/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto picture = orvandel::ReadTiff(std::make_unique<orvandel::MemoryBytes>(
        std::string(reinterpret_cast<const char*>(data), size)));
    for (int page = 0; page < 8; ++page) {
      // A first page that failed alone shows nothing; the pages after it can be turned to.
      if (page > 0 || picture->FirstPageFailure() == nullptr) orvandel::fuzz::DrawWindow(*picture);
      if (picture->IsLastPage()) break;
      picture->TurnPage();
    }
  } catch (const orvandel::Exception&) {
  }
  return 0;
}
