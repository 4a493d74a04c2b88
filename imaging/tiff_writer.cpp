#include "imaging/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "imaging/bit_row.h"

namespace orvandel {

// libtiff reports failures through return values and a handler per file; the handler keeps
// the text, and the call that failed throws with it. The file lives in `bytes`, which libtiff
// writes, seeks in and reads back through the procedures below.
struct TiffWriter::State {
  TIFF* tiff = nullptr;
  std::string bytes;
  // The file's length; `bytes` may be longer, as room to grow into. Its storage is kept from
  // one picture to the next.
  std::size_t size = 0;
  std::size_t position = 0;
  bool out_of_memory = false;
  std::string message;
  // The rows of one strip, in libtiff's order (red, green, blue: it takes no blue-first rows).
  // A whole strip goes to libtiff at once, so that it compresses with libdeflate rather than
  // row by row with zlib, which takes several times as long.
  std::vector<std::uint8_t> strip;
  std::size_t row_bytes = 0;
  std::uint32_t rows_per_strip = 0;
  PixelLayout layout = PixelLayout::kBgr;
  int width = 0;
  std::uint32_t height = 0;
  std::uint32_t rows_done = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { Release(); }

  void Release() {
    if (tiff != nullptr) TIFFCleanup(tiff);
    tiff = nullptr;
    bytes.clear();
    size = position = 0;
  }

  [[noreturn]] void Fail() {
    const bool memory = out_of_memory;
    std::string cause = message.empty() ? "libtiff failed" : std::move(message);
    message.clear();
    Release();
    if (memory) throw WithCause(OutOfResources(), "the TIFF file needs more memory than there is");
    throw WithCause(StreamWriteError(), std::move(cause));
  }

  void Check(bool ok) {
    if (!ok || !message.empty()) Fail();
  }

  static State& Of(thandle_t handle) { return *static_cast<State*>(handle); }

  static int Error(TIFF*, void* user_data, const char* module, const char* format,
                   va_list arguments) {
    State& state = *static_cast<State*>(user_data);
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (state.message.empty()) state.message = std::string(module ? module : "") + ": " + text;
    return 1;
  }
  // libtiff warns only of settings it adjusts itself; nothing an operator could act on.
  static int Warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

  static tmsize_t Read(thandle_t handle, void* data, tmsize_t size) {
    State& state = Of(handle);
    const std::size_t count =
        std::min(static_cast<std::size_t>(size), state.size - std::min(state.position, state.size));
    std::memcpy(data, state.bytes.data() + state.position, count);
    state.position += count;
    return static_cast<tmsize_t>(count);
  }

  static tmsize_t Write(thandle_t handle, void* data, tmsize_t size) {
    State& state = Of(handle);
    const auto count = static_cast<std::size_t>(size);
    const std::size_t end = state.position + count;
    if (end > state.bytes.size()) {
      try {
        state.bytes.resize(std::max({std::size_t{4096}, 2 * state.bytes.size(), end}));
      } catch (const std::bad_alloc&) {
        state.out_of_memory = true;
        return -1;
      }
    }
    // A seek beyond the end leaves a gap that must read as zeros; resize gave zeros.
    std::memcpy(state.bytes.data() + state.position, data, count);
    state.position = end;
    state.size = std::max(state.size, end);
    return size;
  }

  static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    State& state = Of(handle);
    const std::size_t base = whence == SEEK_CUR ? state.position : whence == SEEK_END ? state.size : 0;
    state.position = base + static_cast<std::size_t>(offset);
    return state.position;
  }

  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t handle) { return Of(handle).size; }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}
};

namespace {

// Strips of about this many bytes: large enough for the compressor to find its matches, small
// enough to stay in the cache.
constexpr std::size_t kStripBytes = std::size_t{256} << 10;

// Frees libtiff's open options however the open ends.
struct OpenOptions {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  OpenOptions() = default;
  OpenOptions(const OpenOptions&) = delete;
  OpenOptions& operator=(const OpenOptions&) = delete;
  ~OpenOptions() { TIFFOpenOptionsFree(options); }
};

void SetResolution(TIFF* tiff, const Resolution& resolution) {
  if (!resolution.Known()) return;
  double scale = 1;
  std::uint16_t unit = RESUNIT_INCH;
  if (resolution.unit == Resolution::Unit::kCentimetre) unit = RESUNIT_CENTIMETER;
  if (resolution.unit == Resolution::Unit::kMetre) {
    unit = RESUNIT_CENTIMETER;
    scale = 0.01;
  }
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution.x * scale);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution.y * scale);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit);
}

}  // namespace

TiffWriter::TiffWriter() : state_(std::make_unique<State>()) {}
TiffWriter::TiffWriter(TiffWriter&&) noexcept = default;
TiffWriter& TiffWriter::operator=(TiffWriter&&) noexcept = default;
TiffWriter::~TiffWriter() = default;

void TiffWriter::Start(int width, int height, PixelLayout layout, const Resolution& resolution) {
  State& state = *state_;
  state.Release();
  state.out_of_memory = false;
  state.message.clear();
  state.rows_done = 0;
  state.height = static_cast<std::uint32_t>(height);
  state.layout = layout;
  state.width = width;
  const bool gray = layout == PixelLayout::kGray;
  const bool bilevel = layout == PixelLayout::kBilevel;
  state.row_bytes = bilevel ? BitRowBytes(static_cast<std::size_t>(width))
                            : static_cast<std::size_t>(width) * BytesPerPixel(layout);
  state.rows_per_strip = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(kStripBytes / state.row_bytes, 1, static_cast<std::size_t>(height)));
  try {
    state.strip.resize(state.row_bytes * state.rows_per_strip);
  } catch (const std::bad_alloc&) {
    throw OutOfResources();
  }
  OpenOptions options;
  if (options.options == nullptr) throw OutOfResources();
  TIFFOpenOptionsSetErrorHandlerExtR(options.options, State::Error, &state);
  TIFFOpenOptionsSetWarningHandlerExtR(options.options, State::Warning, &state);
  state.tiff = TIFFClientOpenExt("output", "w", &state, State::Read, State::Write, State::Seek,
                                 State::Close, State::Size, State::Map, State::Unmap,
                                 options.options);
  if (state.tiff == nullptr) state.Fail();
  TIFF* tiff = state.tiff;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, gray || bilevel ? 1 : 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               bilevel ? PHOTOMETRIC_MINISWHITE
               : gray  ? PHOTOMETRIC_MINISBLACK
                       : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (bilevel) {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  } else {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, kTiffDeflateLevel);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, state.rows_per_strip);
  SetResolution(tiff, resolution);
  state.Check(true);
}

void TiffWriter::WriteRow(const std::uint8_t* pixels) {
  State& state = *state_;
  if (state.tiff == nullptr) throw WithCause(StreamWriteError(), "no TIFF picture begun");
  if (state.rows_done >= state.height) {
    state.message = "a row after the TIFF's last";
    state.Fail();
  }
  const std::uint32_t in_strip = state.rows_done % state.rows_per_strip;
  std::uint8_t* row = state.strip.data() + in_strip * state.row_bytes;
  if (state.layout == PixelLayout::kBgr) {
    for (int x = 0; x < state.width; ++x, pixels += 3, row += 3) {
      row[0] = pixels[2];
      row[1] = pixels[1];
      row[2] = pixels[0];
    }
  } else {
    std::memcpy(row, pixels, state.row_bytes);
  }
  ++state.rows_done;
  if (in_strip + 1 < state.rows_per_strip && state.rows_done < state.height) return;
  const auto bytes = static_cast<tmsize_t>((in_strip + 1) * state.row_bytes);
  state.Check(TIFFWriteEncodedStrip(state.tiff, (state.rows_done - 1) / state.rows_per_strip,
                                    state.strip.data(), bytes) == bytes);
}

void TiffWriter::Finish(std::string& bytes) {
  State& state = *state_;
  if (state.tiff == nullptr) throw WithCause(StreamWriteError(), "no TIFF picture begun");
  if (state.rows_done < state.height) {
    state.message = "the TIFF ended before its last row";
    state.Fail();
  }
  state.Check(TIFFFlush(state.tiff) == 1);
  TIFFCleanup(state.tiff);
  state.tiff = nullptr;
  state.Check(true);
  state.bytes.resize(state.size);
  bytes.swap(state.bytes);
  state.Release();
}

}  // namespace orvandel
