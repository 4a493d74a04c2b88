#include "imaging/jpeg_writer.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/exceptions.h"
#include "imaging/libjpeg_error.h"
// After jpeglib.h, which libjpeg_error.h includes.
#include <jerror.h>

namespace orvandel {
namespace {

constexpr std::size_t kFirstBufferSize = 4096;
constexpr std::uint32_t kMaxDensity = 65535;
constexpr UINT8 kDotsPerInch = 1;
constexpr UINT8 kDotsPerCentimetre = 2;

// Sets the JFIF density after jpeg_set_defaults, which leaves "no unit, 1:1".
void SetDensity(jpeg_compress_struct& info, const Resolution& resolution) {
  if (!resolution.Known()) return;
  std::uint32_t x = resolution.x;
  std::uint32_t y = resolution.y;
  UINT8 unit = resolution.unit == Resolution::Unit::kCentimetre ? kDotsPerCentimetre
                                                                 : kDotsPerInch;
  if (resolution.unit == Resolution::Unit::kMetre || x > kMaxDensity || y > kMaxDensity) {
    x = DotsPerInch(resolution, &Resolution::x);
    y = DotsPerInch(resolution, &Resolution::y);
    unit = kDotsPerInch;
  }
  if (x == 0 || y == 0 || x > kMaxDensity || y > kMaxDensity) return;
  info.density_unit = unit;
  info.X_density = static_cast<UINT16>(x);
  info.Y_density = static_cast<UINT16>(y);
}

}  // namespace

// The compression object writes into `bytes` through its own destination rather than
// jpeg_mem_dest: jpeg_mem_dest frees and replaces its buffer as it grows but tells the caller
// the new one only at the end, so after a failure half-way there is no buffer left that is
// safe to free.
struct JpegWriter::State {
  libjpeg::ErrorManager errors{};
  jpeg_compress_struct info{};
  jpeg_destination_mgr destination{};
  // The encoded bytes; while encoding, the part from the destination's next byte on is free.
  // Its storage is kept from one picture to the next (Finish swaps it with the caller's), so
  // that a run of pictures faults in no fresh pages.
  std::string bytes;

  State() {
    info.err = libjpeg::UseErrorManager(errors);
    destination.init_destination = InitDestination;
    destination.empty_output_buffer = EmptyOutputBuffer;
    destination.term_destination = TermDestination;
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { jpeg_destroy_compress(&info); }

  // Drops the picture in progress; the compression object and the storage of the bytes stay
  // for the next. Safe on an object never created.
  void Abort() {
    jpeg_abort_compress(&info);
    bytes.clear();
  }

  // Runs libjpeg calls and turns a fatal error among them into an exception, dropping the
  // picture. `calls` must not create objects with destructors: the jump out of libjpeg skips
  // them.
  template <typename Calls>
  void Guarded(Calls calls) {
    if (setjmp(errors.jump) == 0) {
      calls();
      return;
    }
    Abort();
    throw WithCause(JpegError(errors.pub.msg_code), errors.message);
  }

  static State& Of(j_compress_ptr info) { return *static_cast<State*>(info->client_data); }

  // Makes `bytes` `size` long and points libjpeg at the part from `used` on. An allocation
  // failure is reported to libjpeg like one of its own; the jump is taken only once the
  // exception is gone.
  static void Resize(j_compress_ptr info, std::size_t used, std::size_t size) {
    State& state = Of(info);
    bool resized = false;
    try {
      state.bytes.resize(size);
      resized = true;
    } catch (const std::bad_alloc&) {
    }
    if (!resized) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    state.destination.next_output_byte = reinterpret_cast<JOCTET*>(state.bytes.data()) + used;
    state.destination.free_in_buffer = size - used;
  }

  // The first buffer is all the storage kept from earlier pictures.
  static void InitDestination(j_compress_ptr info) {
    Resize(info, 0, std::max(kFirstBufferSize, Of(info).bytes.capacity()));
  }

  static boolean EmptyOutputBuffer(j_compress_ptr info) {
    const std::size_t used = Of(info).bytes.size();
    Resize(info, used, 2 * used);
    return TRUE;
  }

  static void TermDestination(j_compress_ptr info) {
    State& state = Of(info);
    state.bytes.resize(state.bytes.size() - state.destination.free_in_buffer);
  }
};

JpegWriter::JpegWriter(int quality)
    : state_(std::make_unique<State>()), quality_(quality) {}
JpegWriter::JpegWriter(JpegWriter&&) noexcept = default;
JpegWriter& JpegWriter::operator=(JpegWriter&&) noexcept = default;
JpegWriter::~JpegWriter() = default;

void JpegWriter::Start(int width, int height, PixelLayout layout,
                              const Resolution& resolution) {
  State& state = *state_;
  state.Abort();
  state.Guarded([&state, width, height, layout, &resolution, quality = quality_] {
    jpeg_compress_struct& info = state.info;
    if (info.mem == nullptr) jpeg_create_compress(&info);
    info.client_data = &state;
    info.dest = &state.destination;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    const bool gray = layout != PixelLayout::kBgr;
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    SetDensity(info, resolution);
    jpeg_start_compress(&info, TRUE);
  });
}

void JpegWriter::WriteRow(const std::uint8_t* pixels) {
  State& state = *state_;
  // libjpeg only reads the row, though its interface is not const.
  JSAMPROW row = const_cast<JSAMPROW>(pixels);
  state.Guarded([&state, &row] { jpeg_write_scanlines(&state.info, &row, 1); });
}

void JpegWriter::Finish(std::string& bytes) {
  State& state = *state_;
  state.Guarded([&state] { jpeg_finish_compress(&state.info); });
  state.bytes.swap(bytes);
  state.bytes.clear();
}

}  // namespace orvandel
