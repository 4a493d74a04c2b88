#pragma once

namespace orvandel {

/// The pixels of the rows handed to a writer: blue, green, red bytes (as every reader and
/// bitmap here holds them), or one gray byte.
enum class PixelLayout { kBgr, kGray };

/// Bytes per pixel of a layout.
constexpr int BytesPerPixel(PixelLayout layout) { return layout == PixelLayout::kBgr ? 3 : 1; }

}  // namespace orvandel
