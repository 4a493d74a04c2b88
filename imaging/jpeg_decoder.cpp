#include "imaging/jpeg_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ranges>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jerror.h>
#include <jpeglib.h>

#include "base/exceptions.h"
#include "imaging/libjpeg_error.h"

namespace orvandel {
namespace {

constexpr int kBytesPerPixel = 3;
constexpr int kGrayLevels = 236;

// libjpeg's own allocations for one image stay below this. Only whole-image buffers (the
// coefficients of progressive and multi-scan files) can grow with the page; a file that would
// need more fails with "Out of system resources" before they are allocated.
constexpr long kMaxDecoderMemory = 1L << 30;

// libjpeg rejects larger dimensions while reading the header, so a row buffer stays small
// whatever a file claims.
static_assert(JPEG_MAX_DIMENSION * kBytesPerPixel < (1L << 20));

// The file is handed to libjpeg this many bytes at a time, so a file on disk is never held
// whole.
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

// What libjpeg's own sources hand on in place of data that is missing: an end-of-image marker.
constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

// Whether the file ends with the end-of-image marker, as a file that is whole does.
bool EndsWithEndOfImage(ByteSource& source, std::string& scratch) {
  if (source.Size() < 2) return false;
  const std::string_view last = source.Read(source.Size() - 2, 2, scratch);
  return last.size() == 2 && static_cast<unsigned char>(last[0]) == 0xFF &&
         static_cast<unsigned char>(last[1]) == JPEG_EOI;
}

// libjpeg's source of the file's bytes, chunk by chunk from a ByteSource. A file that ends
// early is treated as libjpeg's memory and stdio sources treat it: a warning, then an
// end-of-image marker; an empty file is their "empty input" error.
struct ChunkSource {
  jpeg_source_mgr manager{};
  ByteSource* source = nullptr;
  std::string* scratch = nullptr;
  // Where the next chunk starts.
  std::uint64_t at = 0;

  ChunkSource() {
    manager.init_source = [](j_decompress_ptr) {};
    manager.fill_input_buffer = FillInputBuffer;
    manager.skip_input_data = SkipInputData;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = [](j_decompress_ptr) {};
  }

  // Starts the file over from its first byte.
  void Reset(ByteSource& file, std::string& chunk) {
    source = &file;
    scratch = &chunk;
    at = 0;
    manager.next_input_byte = nullptr;
    manager.bytes_in_buffer = 0;
  }

  static ChunkSource& Of(j_decompress_ptr info) {
    return *reinterpret_cast<ChunkSource*>(info->src);
  }

  static boolean FillInputBuffer(j_decompress_ptr info) {
    ChunkSource& self = Of(info);
    const std::uint64_t left = self.source->Size() - std::min(self.at, self.source->Size());
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, left));
    const std::string_view chunk =
        size > 0 ? self.source->Read(self.at, size, *self.scratch) : std::string_view{};
    if (chunk.empty()) {
      if (self.at == 0) ERREXIT(info, JERR_INPUT_EMPTY);
      WARNMS(info, JWRN_JPEG_EOF);
      self.manager.next_input_byte = kEndOfImage;
      self.manager.bytes_in_buffer = sizeof kEndOfImage;
      return TRUE;
    }
    self.manager.next_input_byte = reinterpret_cast<const JOCTET*>(chunk.data());
    self.manager.bytes_in_buffer = chunk.size();
    self.at += chunk.size();
    return TRUE;
  }

  // As libjpeg's own sources skip, so that a skip past the end warns as often as theirs do.
  static void SkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& manager = Of(info).manager;
    auto skip = static_cast<std::size_t>(count);
    while (skip > manager.bytes_in_buffer) {
      skip -= manager.bytes_in_buffer;
      FillInputBuffer(info);
    }
    manager.next_input_byte += skip;
    manager.bytes_in_buffer -= skip;
  }
};

// How far above the gray value it is drawn as each value of 0..255 lies. The value is drawn
// as the nearest of kGrayLevels evenly spread levels, rounded as libjpeg's one-pass quantizer
// makes its colour map (level j is (255 j + 117) / 235) and its index table (level j takes
// the values up to ((2 j + 1) 255 + 235) / 470); every level lies at or one below the values
// it takes.
constexpr std::array<std::uint8_t, 256> MakeErrorOfValue() {
  constexpr int kTop = kGrayLevels - 1;
  std::array<std::uint8_t, 256> errors{};
  int level = 0;
  for (int value = 0; value < 256; ++value) {
    while (value > ((2 * level + 1) * 255 + kTop) / (2 * kTop)) ++level;
    errors[value] = static_cast<std::uint8_t>(value - (level * 255 + kTop / 2) / kTop);
  }
  return errors;
}
constexpr std::array<std::uint8_t, 256> kErrorOfValue = MakeErrorOfValue();
static_assert(std::ranges::all_of(kErrorOfValue, [](int error) { return error <= 1; }));

// The same in arithmetic that sixteen columns can do at once: the values of error 1 come back
// every 4096 / 321 values, at the same place in the turn.
constexpr bool HasErrorOne(int value) { return ((value * 321 + 3994) & 4095) <= 2055; }
// A plain loop: clang 14's ranges do not take libstdc++ 12's iota_view.
constexpr bool HasErrorOneMatches() {
  for (int value = 0; value < 256; ++value) {
    if (HasErrorOne(value) != (kErrorOfValue[static_cast<std::size_t>(value)] == 1)) return false;
  }
  return true;
}
static_assert(HasErrorOneMatches());

// Sixteen columns at a time, in bytes, and in two halves of 16-bit words for HasErrorOne.
constexpr int kLanes = 16;
using Lanes = std::uint8_t __attribute__((vector_size(kLanes)));
using HalfLanes = std::uint8_t __attribute__((vector_size(kLanes / 2)));
using Words = std::uint16_t __attribute__((vector_size(kLanes)));
// Comparisons are made signed on small values, which every vector unit has.
using SignedLanes = std::int8_t __attribute__((vector_size(kLanes)));
using SignedWords = std::int16_t __attribute__((vector_size(kLanes)));

Lanes Load(const std::uint8_t* bytes) {
  Lanes lanes;
  std::memcpy(&lanes, bytes, sizeof lanes);
  return lanes;
}
void Store(std::uint8_t* bytes, Lanes lanes) { std::memcpy(bytes, &lanes, sizeof lanes); }
SignedLanes Signed(Lanes lanes) { return __builtin_convertvector(lanes, SignedLanes); }
// 1 where a comparison holds, else 0.
Lanes Bits(SignedLanes mask) { return __builtin_convertvector(mask, Lanes) & 1; }
HalfLanes HalfErrorsOf(HalfLanes values) {
  const Words turn = (__builtin_convertvector(values, Words) * 321 + 3994) & 4095;
  return __builtin_convertvector(__builtin_convertvector(turn, SignedWords) <= 2055, HalfLanes);
}
// The sixteen lanes of 0 or 1 as the low bits of a word, the first lane lowest.
std::uint64_t BitsOf(Lanes bits) {
  std::uint64_t halves[2];
  std::memcpy(halves, &bits, sizeof halves);
  std::uint64_t word = 0;
  for (int half = 0; half < 2; ++half) {
    std::uint64_t bytes = halves[half];
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    // Byte k's low bit goes to bit 56 + k.
    word |= (bytes * 0x0102040810204080) >> 56 << 8 * half;
  }
  return word;
}
Lanes ErrorsOf(Lanes values) {
  const HalfLanes low =
      HalfErrorsOf(__builtin_shufflevector(values, values, 0, 1, 2, 3, 4, 5, 6, 7));
  const HalfLanes high =
      HalfErrorsOf(__builtin_shufflevector(values, values, 8, 9, 10, 11, 12, 13, 14, 15));
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) &
         1;
}

// libjpeg's one-pass quantizer for one component with Floyd–Steinberg error diffusion, giving
// its bytes exactly: rows run left to right and right to left in turn, starting left to right;
// a pixel takes the error of the pixel before it in the row (7/16) and of the three beside it
// in the row above (3/16, 5/16, 1/16), held in sixteenths and rounded down after adding 8; the
// sum with the sample is limited to 0..255 before it is quantized. libjpeg limits through its
// range table, which is that clamp for sums within -256..639.
//
// As a pixel's error is 0 or 1, what the row above leaves a pixel is 0..9 sixteenths, and the
// pixel before passes on 0 or 7: the pixel's value is its sample plus 1 from 8 sixteenths on
// without the 7, from 1 on with them. So each column works out on its own, sixteen at a time,
// the error it makes in both cases; only where the two differ (one column in ten or fewer) does
// its error wait for the pixel before, and there it is the pixel before's error flipped or not.
// A 2480 x 3508 page takes about 5 ms, against 45 ms in libjpeg's quantizer.
class GrayDither {
 public:
  /// The bytes a row of `width` samples must have for Row: whole lanes.
  static std::size_t RowBytes(int width) {
    return (static_cast<std::size_t>(width) + kLanes - 1) / kLanes * kLanes;
  }

  // Starts an image of `width` columns. Allocates only when the image is wider than any before.
  void Start(int width) {
    width_ = width;
    const std::size_t bytes = RowBytes(width);
    from_above_.assign(bytes, 0);
    // One more on each side, for the column before the first and after the last: no pixel,
    // no error.
    errors_.assign(bytes + 2, 0);
    waits_.assign((bytes + 63) / 64, 0);
    right_to_left_ = false;
  }

  // Replaces each sample of the next row (RowBytes of them) by the gray value it is drawn as.
  void Row(std::uint8_t* samples) {
    const std::size_t bytes = from_above_.size();
    std::uint8_t* from_above = from_above_.data();
    std::uint8_t* errors = errors_.data() + 1;
    std::uint64_t* waits = waits_.data();
    // The error of each column if the pixel before passes on nothing, and whether passing on
    // its 7 sixteenths changes it.
    for (std::size_t x = 0; x < bytes; x += kLanes) {
      const Lanes sample = Load(samples + x), above = Load(from_above + x);
      const Lanes room = Bits(Signed(sample) != -1);
      const Lanes without = ErrorsOf(sample + (Bits(Signed(above) >= 8) & room));
      const Lanes with = ErrorsOf(sample + (Bits(Signed(above) >= 1) & room));
      Store(errors + x, without);
      if (x % 64 == 0) waits[x / 64] = 0;
      waits[x / 64] |= BitsOf(without ^ with) << x % 64;
    }
    const auto width = static_cast<std::size_t>(width_);
    std::fill(errors + width, errors + bytes, 0);
    if (width % 64 != 0) waits[width / 64] &= (std::uint64_t{1} << width % 64) - 1;
    if (right_to_left_) {
      ChainErrors<-1>(errors, waits, waits_.size());
    } else {
      ChainErrors<1>(errors, waits, waits_.size());
    }
    // Each pixel's value, less its error, and what this row leaves the next.
    for (std::size_t x = 0; x < bytes; x += kLanes) {
      const Lanes sample = Load(samples + x), above = Load(from_above + x);
      const Lanes left = Load(errors + x - 1), here = Load(errors + x),
                  right = Load(errors + x + 1);
      const Lanes before = right_to_left_ ? right : left;
      const Lanes up = (Bits(Signed(above) >= 8) | (Bits(Signed(above) >= 1) & before)) &
                       Bits(Signed(sample) != -1);
      Store(samples + x, sample + up - here);
      Store(from_above + x,
            right_to_left_ ? 3 * left + 5 * here + right : left + 5 * here + 3 * right);
    }
    right_to_left_ = !right_to_left_;
  }

 private:
  // Settles the errors of the columns that wait for the pixel before, in the row's direction
  // (kStep): each is flipped where the pixel before has error 1.
  template <int kStep>
  static void ChainErrors(std::uint8_t* errors, const std::uint64_t* waits, std::size_t words) {
    for (std::size_t n = 0; n < words; ++n) {
      const std::size_t at = kStep > 0 ? n : words - 1 - n;
      for (std::uint64_t word = waits[at]; word != 0;) {
        const int bit = kStep > 0 ? std::countr_zero(word) : 63 - std::countl_zero(word);
        word ^= std::uint64_t{1} << bit;
        const std::size_t x = 64 * at + static_cast<std::size_t>(bit);
        // Signed: the pixel before column 0 is the margin at errors[-1].
        errors[x] ^= errors[static_cast<std::ptrdiff_t>(x) - kStep];
      }
    }
  }

  int width_ = 0;
  // For each column, the sixteenths the row above leaves it (0..9).
  std::vector<std::uint8_t> from_above_;
  // For each column and one more on each side, the error (0 or 1) of its pixel in this row.
  std::vector<std::uint8_t> errors_;
  // A bit for each column, set where its error waits for the pixel before.
  std::vector<std::uint64_t> waits_;
  bool right_to_left_ = false;
};

}  // namespace

struct JpegDecoder::State {
  libjpeg::ErrorManager errors{};
  jpeg_decompress_struct info{};
  // One decoded row, full width, as blue, green, red bytes; grayscale files decode into gray
  // samples, which are quantized in place, and only the window's columns are turned into
  // pixels.
  std::vector<std::uint8_t> bgr;
  std::vector<JSAMPLE> gray;
  GrayDither dither;
  ChunkSource source;
  // A chunk of a file not in memory.
  std::string chunk;

  State() { info.err = libjpeg::UseErrorManager(errors); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { jpeg_destroy_decompress(&info); }

  // Runs libjpeg calls and turns a fatal error among them into an exception, leaving the
  // object ready for the next file. `calls` must not create objects with destructors: the
  // jump out of libjpeg skips them.
  template <typename Calls>
  void Guarded(Calls calls) {
    if (setjmp(errors.jump) == 0) {
      calls();
      return;
    }
    jpeg_abort_decompress(&info);
    // Only the memory bound makes libjpeg ask for backing store.
    if (errors.pub.msg_code == JERR_NO_BACKING_STORE) {
      throw WithCause(OutOfResources(), "the JPEG file needs more memory than a decoder may take");
    }
    throw WithCause(JpegError(errors.pub.msg_code), errors.message);
  }

  // Reads the header of the JPEG file in `file`, which must outlive the decompression, with a
  // decompression object made for it. libjpeg keeps much of an object's state from one file
  // to the next: the Huffman and quantization tables (a file that defines none is decoded
  // with the last file's, where a new object takes the standard Huffman tables and refuses a
  // missing quantization table), and pointers into the last file's freed memory. Making the
  // object costs a few small allocations (about 0.1 µs), nothing beside a decode.
  void Begin(ByteSource& file) {
    errors.pub.num_warnings = 0;
    jpeg_destroy_decompress(&info);
    Guarded([this, &file] {
      jpeg_create_decompress(&info);
      info.mem->max_memory_to_use = kMaxDecoderMemory;
      source.Reset(file, chunk);
      info.src = &source.manager;
      jpeg_read_header(&info, TRUE);
    });
  }
};

namespace {

// Frees the image's memory in libjpeg however a decode ends; the object stays.
class ImageRelease {
 public:
  explicit ImageRelease(jpeg_decompress_struct& info) : info_(info) {}
  ImageRelease(const ImageRelease&) = delete;
  ImageRelease& operator=(const ImageRelease&) = delete;
  ~ImageRelease() { jpeg_abort_decompress(&info_); }

 private:
  jpeg_decompress_struct& info_;
};

}  // namespace

JpegDecoder::JpegDecoder() = default;
JpegDecoder::~JpegDecoder() = default;

JpegDecoder::State& JpegDecoder::Ready() {
  if (!state_) state_ = std::make_unique<State>();
  return *state_;
}

std::string JpegDecoder::Warnings() const {
  if (!state_ || state_->errors.pub.num_warnings == 0) return {};
  const long more = state_->errors.pub.num_warnings - 1;
  std::string text = state_->errors.first_warning;
  if (more > 0) text += " (and " + std::to_string(more) + " more)";
  return text;
}

JpegHeader JpegDecoder::ReadHeader(std::string_view bytes) {
  BorrowedBytes file(bytes);
  return ReadHeader(file);
}

void JpegDecoder::DrawWindow(std::string_view bytes, const PictureWindow& window, RowSink& sink) {
  BorrowedBytes file(bytes);
  DrawWindow(file, window, sink);
}

JpegHeader JpegDecoder::ReadHeader(ByteSource& file) {
  State& state = Ready();
  state.Begin(file);
  const ImageRelease release(state.info);
  const jpeg_decompress_struct& info = state.info;
  JpegHeader header{static_cast<int>(info.image_width), static_cast<int>(info.image_height), {}};
  if (info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2)) {
    header.density = {info.density_unit == 1 ? Resolution::Unit::kInch
                                             : Resolution::Unit::kCentimetre,
                      info.X_density, info.Y_density};
  }
  return header;
}

void JpegDecoder::DrawWindow(ByteSource& file, const PictureWindow& window, RowSink& sink) {
  State& state = Ready();
  jpeg_decompress_struct& info = state.info;
  state.Begin(file);
  const ImageRelease release(info);

  const int width = static_cast<int>(info.image_width);
  const int height = static_cast<int>(info.image_height);
  const int row_begin = std::max(window.row_begin, 0);
  const int row_end = std::min(window.row_end, height);
  if (row_begin >= row_end) return;
  const int col_begin = std::clamp(window.col_begin, 0, width);
  const int col_end = std::clamp(window.col_end, col_begin, width);
  const bool grayscale = info.jpeg_color_space == JCS_GRAYSCALE;

  const auto start = [&state, &info, grayscale] {
    state.Guarded([&info, grayscale] {
      info.scale_num = 1;
      info.scale_denom = 1;
      info.dct_method = JDCT_ISLOW;
      info.do_fancy_upsampling = TRUE;
      info.do_block_smoothing = TRUE;
      info.buffered_image = FALSE;
      info.quantize_colors = FALSE;
      if (grayscale) {
        // Quantized by GrayDither.
        info.out_color_space = JCS_GRAYSCALE;
      } else {
        // Colour is never quantized. libjpeg refuses to convert four-component (CMYK, YCCK)
        // files to it, which fails the drawing with its conversion error.
        info.out_color_space = JCS_EXT_BGR;
      }
      jpeg_start_decompress(&info);
    });
  };
  start();

  // Colour rows that the sink does not need, above the window as between the rows it needs,
  // are skipped: libjpeg-turbo still reads their entropy-coded data, so a file that fails
  // there fails as in a full decode, but leaves out their inverse DCT, upsampling and colour
  // conversion (but for the few rows around the next needed one that its upsampling takes as
  // context), and the rows that follow are exactly those of a full decode. Where data is
  // missing or damaged, a skip fills it in otherwise than a full decode does, so only a file
  // that ends as a whole file does is skipped in, and once libjpeg has warned nothing more is
  // skipped; a skip that brings the first warning is undone by decoding the file again from
  // the top, every row, handing on only the rows not yet handed on. The window's last row is
  // always decoded, so that a drawing to the bottom reads the file to its end. Columns are
  // always decoded whole: cropping gains little once rows are skipped, and is not exact for
  // subsampled chroma at the band's edges.
  //
  // Grayscale rows are all decoded, whole, and each goes through the error diffusion, also
  // where its pixels are dropped: the errors that reach the needed rows are then those of a
  // full decode, as every error they carry comes from rows above them and, along a row, from
  // every column before them in the row's direction.
  bool skipping = !grayscale && EndsWithEndOfImage(file, state.chunk);
  // Rows above it are not handed on: above the window, or handed on before a decode again.
  int first_handed = row_begin;
  state.bgr.resize(static_cast<std::size_t>(width) * kBytesPerPixel);
  state.gray.resize(grayscale ? GrayDither::RowBytes(width) : 0);
  if (grayscale) state.dither.Start(width);
  for (int y = 0; y < row_end; y = static_cast<int>(info.output_scanline)) {
    if (skipping && state.errors.pub.num_warnings == 0) {
      const int needed = std::clamp(sink.NextNeededRow(std::max(y, row_begin)), y, row_end - 1);
      if (needed > y) {
        state.Guarded([&info, needed, y] {
          jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(needed - y));
        });
        if (state.errors.pub.num_warnings == 0) continue;
        skipping = false;
        first_handed = std::max(first_handed, y);
        state.Begin(file);
        start();
        continue;
      }
    }
    const bool handed = y >= first_handed && sink.NextNeededRow(y) <= y;
    std::uint8_t* row = handed ? sink.Target(y) : nullptr;
    if (row == nullptr) row = state.bgr.data();
    JSAMPROW target = grayscale ? state.gray.data() : row;
    state.Guarded([&info, &target] { jpeg_read_scanlines(&info, &target, 1); });
    if (grayscale) {
      state.dither.Row(state.gray.data());
      if (!handed) continue;
      std::uint8_t* out = row + static_cast<std::size_t>(col_begin) * kBytesPerPixel;
      for (int x = col_begin; x < col_end; ++x) {
        const std::uint8_t gray = state.gray[x];
        out[0] = out[1] = out[2] = gray;
        out += kBytesPerPixel;
      }
    }
    if (handed) sink.Row(y, row);
  }
  // A drawing to the last row reads the rest of the file as a full decode does, and fails
  // where that fails.
  if (row_end == height) state.Guarded([&info] { jpeg_finish_decompress(&info); });
}

void JpegDecoder::DrawReduced(std::string_view bytes, int denominator, RowSink& sink) {
  State& state = Ready();
  jpeg_decompress_struct& info = state.info;
  BorrowedBytes file(bytes);
  state.Begin(file);
  const ImageRelease release(info);
  state.Guarded([&info, denominator] {
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(denominator);
    // The fast settings: an overview is shown small and replaced by the full decode.
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    info.buffered_image = FALSE;
    info.quantize_colors = FALSE;
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
  });
  state.bgr.resize(static_cast<std::size_t>(info.output_width) * kBytesPerPixel);
  JSAMPROW target = state.bgr.data();
  const int rows = static_cast<int>(info.output_height);
  for (int y = 0; y < rows; ++y) {
    state.Guarded([&info, &target] { jpeg_read_scanlines(&info, &target, 1); });
    sink.Row(y, state.bgr.data());
  }
}

}  // namespace orvandel
