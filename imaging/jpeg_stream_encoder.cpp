#include "imaging/jpeg_stream_encoder.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/exceptions.h"
#include "imaging/libjpeg_error.h"
// After jpeglib.h, which libjpeg_error.h includes.
#include <jerror.h>

namespace orvandel {
namespace {

constexpr int kQuality = 90;
constexpr std::size_t kFirstBufferSize = 4096;

}  // namespace

// The compression object writes into `bytes` through its own destination rather than
// jpeg_mem_dest: jpeg_mem_dest frees and replaces its buffer as it grows but tells the caller
// the new one only at the end, so after a failure half-way there is no buffer left that is
// safe to free.
struct JpegStreamEncoder::State {
  libjpeg::ErrorManager errors{};
  jpeg_compress_struct info{};
  jpeg_destination_mgr destination{};
  // The encoded bytes, kept from one picture to the next so that a run of pictures of one
  // size allocates, zeroes and copies nothing; `size` of them hold the last finished picture.
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0;
  std::size_t size = 0;

  State() {
    info.err = libjpeg::UseErrorManager(errors);
    destination.init_destination = InitDestination;
    destination.empty_output_buffer = EmptyOutputBuffer;
    destination.term_destination = TermDestination;
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { jpeg_destroy_compress(&info); }

  // Drops the picture in progress; the compression object and the buffer stay for the next.
  // Safe on an object never created.
  void Abort() {
    jpeg_abort_compress(&info);
    size = 0;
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

  // Makes the buffer hold at least `needed` bytes, keeping the first `used`, and points libjpeg
  // at the part from `used` on. An allocation failure is reported to libjpeg like one of its
  // own; the jump is taken only once the exception is gone.
  static void Reserve(j_compress_ptr info, std::size_t used, std::size_t needed) {
    State& state = Of(info);
    if (needed > state.capacity) {
      bool grown = false;
      try {
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(needed);
        if (used > 0) std::memcpy(bigger.get(), state.buffer.get(), used);
        state.buffer = std::move(bigger);
        state.capacity = needed;
        grown = true;
      } catch (const std::bad_alloc&) {
      }
      if (!grown) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    }
    state.destination.next_output_byte = state.buffer.get() + used;
    state.destination.free_in_buffer = state.capacity - used;
  }

  static void InitDestination(j_compress_ptr info) { Reserve(info, 0, kFirstBufferSize); }

  // Called when the buffer is full.
  static boolean EmptyOutputBuffer(j_compress_ptr info) {
    const std::size_t used = Of(info).capacity;
    Reserve(info, used, 2 * used);
    return TRUE;
  }

  static void TermDestination(j_compress_ptr info) {
    State& state = Of(info);
    state.size = state.capacity - state.destination.free_in_buffer;
  }
};

JpegStreamEncoder::JpegStreamEncoder() : state_(std::make_unique<State>()) {}
JpegStreamEncoder::JpegStreamEncoder(JpegStreamEncoder&&) noexcept = default;
JpegStreamEncoder& JpegStreamEncoder::operator=(JpegStreamEncoder&&) noexcept = default;
JpegStreamEncoder::~JpegStreamEncoder() = default;

void JpegStreamEncoder::Start(int width, int height) {
  State& state = *state_;
  state.Abort();
  state.Guarded([&state, width, height] {
    jpeg_compress_struct& info = state.info;
    if (info.mem == nullptr) jpeg_create_compress(&info);
    info.client_data = &state;
    info.dest = &state.destination;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
  });
}

void JpegStreamEncoder::WriteRow(const std::uint8_t* bgr) {
  State& state = *state_;
  // libjpeg only reads the row, though its interface is not const.
  JSAMPROW row = const_cast<JSAMPROW>(bgr);
  state.Guarded([&state, &row] { jpeg_write_scanlines(&state.info, &row, 1); });
}

std::string_view JpegStreamEncoder::Finish() {
  State& state = *state_;
  state.Guarded([&state] { jpeg_finish_compress(&state.info); });
  return {reinterpret_cast<const char*>(state.buffer.get()), state.size};
}

}  // namespace orvandel
