#include "imaging/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <new>
#include <utility>

#include "base/exceptions.h"

namespace orvandel {
// libpng is C: a C++ exception must not unwind through its frames. Its errors jump back to
// the setjmp in Guarded, which throws from there.
struct PngWriter::State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The encoded bytes; its storage is kept from one picture to the next.
  std::string bytes;
  std::string message;
  bool out_of_memory = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { Release(); }

  void Release() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    png = nullptr;
    info = nullptr;
    bytes.clear();
  }

  // Runs libpng calls and turns an error among them into an exception, dropping the picture.
  // `calls` must not create objects with destructors: the jump out of libpng skips them.
  template <typename Calls>
  void Guarded(Calls calls) {
    if (setjmp(png_jmpbuf(png)) == 0) {
      calls();
      return;
    }
    const bool memory = out_of_memory;
    std::string cause = std::move(message);
    Release();
    if (memory) throw WithCause(OutOfResources(), "the PNG file needs more memory than there is");
    throw WithCause(StreamWriteError(), std::move(cause));
  }

  static State& Of(png_structp png) { return *static_cast<State*>(png_get_io_ptr(png)); }

  static void Error(png_structp png, png_const_charp text) {
    auto& state = *static_cast<State*>(png_get_error_ptr(png));
    state.message = text;
    png_longjmp(png, 1);
  }
  // libpng warns only of settings it adjusts itself; nothing an operator could act on.
  static void Warning(png_structp, png_const_charp) {}

  // An allocation failure is reported to libpng as its own error; the jump is taken only once
  // the exception is gone.
  static void Write(png_structp png, png_bytep data, png_size_t size) {
    State& state = Of(png);
    try {
      state.bytes.append(reinterpret_cast<const char*>(data), size);
      return;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    state.out_of_memory = true;
    png_error(png, "out of memory");
  }
  static void Flush(png_structp) {}
};

PngWriter::PngWriter() : state_(std::make_unique<State>()) {}
PngWriter::PngWriter(PngWriter&&) noexcept = default;
PngWriter& PngWriter::operator=(PngWriter&&) noexcept = default;
PngWriter::~PngWriter() = default;

void PngWriter::Start(int width, int height, PixelLayout layout, const Resolution& resolution) {
  State& state = *state_;
  state.Release();
  state.out_of_memory = false;
  if (width > kPngLargestSide || height > kPngLargestSide) {
    throw WithCause(StreamWriteError(), std::to_string(width) + " x " + std::to_string(height) +
                                            " pixels are too large for PNG, which takes at most " +
                                            std::to_string(kPngLargestSide) + " pixels a side");
  }
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, State::Error, State::Warning);
  if (state.png == nullptr) throw OutOfResources();
  state.Guarded([&state, width, height, layout, &resolution] {
    png_structp png = state.png;
    state.info = png_create_info_struct(png);
    if (state.info == nullptr) png_error(png, "out of memory");
    png_set_write_fn(png, &state, State::Write, State::Flush);
    png_set_IHDR(png, state.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, layout != PixelLayout::kBgr ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (resolution.Known()) {
      png_set_pHYs(png, state.info, PixelsPerMetre(resolution, &Resolution::x),
                   PixelsPerMetre(resolution, &Resolution::y), PNG_RESOLUTION_METER);
    }
    png_set_compression_level(png, kPngZlibLevel);
    // Stored data gains nothing from a row filter.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, state.info);
    if (layout == PixelLayout::kBgr) png_set_bgr(png);
  });
}

void PngWriter::WriteRow(const std::uint8_t* pixels) {
  State& state = *state_;
  if (state.png == nullptr) throw WithCause(StreamWriteError(), "no PNG picture begun");
  state.Guarded([&state, pixels] { png_write_row(state.png, pixels); });
}

void PngWriter::Finish(std::string& bytes) {
  State& state = *state_;
  if (state.png == nullptr) throw WithCause(StreamWriteError(), "no PNG picture begun");
  state.Guarded([&state] { png_write_end(state.png, nullptr); });
  bytes.swap(state.bytes);
  state.Release();
}

std::string EncodePng(const Bitmap& bitmap, const Resolution& resolution) {
  if (bitmap.Empty()) return {};
  PngWriter writer;
  writer.Start(bitmap.Width(), bitmap.Height(), PixelLayout::kBgr, resolution);
  for (int y = 0; y < bitmap.Height(); ++y) writer.WriteRow(bitmap.Row(y));
  return writer.Finish();
}

}  // namespace orvandel
