#include "imaging/pdf_page_reader.h"

// Only the standard smart pointers of qpdf's interface are used.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/jpeg_reader.h"
#include "imaging/tiff_reader.h"

namespace orvandel {
namespace {

// A page that draws one image holds a few operators; more content than this is refused.
constexpr std::size_t kContentBytes = std::size_t{64} << 10;

// A page's refusal: the cause names the page; the caller turns it into "PDF image is not
// valid".
struct PageRefusal {
  std::string why;
};

// The bytes of a ByteSource as qpdf reads a file: where it asks, a chunk at a time.
class SourceInput final : public InputSource {
 public:
  explicit SourceInput(ByteSource& source) : source_(source) {}

  // Returns where the first CR or LF lies and moves past the whole run of them: in "ab\r\n\ncd"
  // from 0 it returns 2 and leaves the offset at 5. Without a line end both are the file's size.
  qpdf_offset_t findAndSkipNextEOL() override {
    const auto size = static_cast<qpdf_offset_t>(source_.Size());
    qpdf_offset_t at = offset_;
    qpdf_offset_t eol = size;
    while (at < size) {
      const std::string_view chunk = Chunk(at);
      const std::size_t found = chunk.find_first_of("\r\n");
      if (found != std::string_view::npos) {
        eol = at + static_cast<qpdf_offset_t>(found);
        break;
      }
      at += static_cast<qpdf_offset_t>(chunk.size());
    }
    offset_ = eol;
    while (offset_ < size) {
      const char c = Chunk(offset_)[0];
      if (c != '\r' && c != '\n') break;
      ++offset_;
    }
    return eol;
  }

  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return offset_; }

  void seek(qpdf_offset_t offset, int whence) override {
    const auto size = static_cast<qpdf_offset_t>(source_.Size());
    // Positions past the end are accepted; `read` then returns 0 bytes.
    const qpdf_offset_t base = whence == SEEK_CUR ? offset_ : whence == SEEK_END ? size : 0;
    if (base + offset < 0) throw std::runtime_error("seek before the start of the file");
    offset_ = base + offset;
  }

  void rewind() override { offset_ = 0; }

  size_t read(char* buffer, size_t length) override {
    // Set before the offset moves, so that it names where this read began, even when nothing is
    // left to read.
    last_offset = offset_;
    const auto size = static_cast<qpdf_offset_t>(source_.Size());
    if (offset_ >= size) return 0;
    const auto count =
        static_cast<std::size_t>(std::min<qpdf_offset_t>(static_cast<qpdf_offset_t>(length), size - offset_));
    const std::string_view bytes = source_.Read(static_cast<std::uint64_t>(offset_), count, scratch_);
    std::memcpy(buffer, bytes.data(), bytes.size());
    offset_ += static_cast<qpdf_offset_t>(bytes.size());
    return bytes.size();
  }

  void unreadCh(char) override {
    // The character itself is not needed, since the source's bytes are unchanged and stepping back
    // makes the next read deliver it again.
    if (offset_ > 0) --offset_;
  }

 private:
  // Up to 4 KiB from `at` on (at least one byte when `at` lies inside the file).
  std::string_view Chunk(qpdf_offset_t at) {
    const auto size = static_cast<qpdf_offset_t>(source_.Size());
    const auto count = static_cast<std::size_t>(std::min<qpdf_offset_t>(4096, size - at));
    const std::string_view bytes = source_.Read(static_cast<std::uint64_t>(at), count, scratch_);
    // Callers advance by the chunk's size or take its first byte, so an empty chunk would loop
    // without end or be read out of bounds.
    if (bytes.empty()) throw std::runtime_error("the file ends early");
    return bytes;
  }

  ByteSource& source_;
  std::string name_ = "PDF";
  std::string scratch_;
  qpdf_offset_t offset_ = 0;
};

// Bytes gathered in pieces of 1 MiB: they grow as the data comes, and are never held twice
// while growing, as one contiguous buffer would be when it moves.
class PiecedBytes final : public ByteSource {
 public:
  std::uint64_t Size() const override { return size_; }
  std::string_view Read(std::uint64_t at, std::size_t size, std::string& scratch) override {
    if (size == 0) return {};
    const std::size_t offset = at % kPiece;
    const std::string& first = pieces_[at / kPiece];
    if (offset + size <= first.size()) return std::string_view(first).substr(offset, size);
    scratch.resize(size);
    for (std::size_t done = 0; done < size;) {
      const std::string& piece = pieces_[(at + done) / kPiece];
      const std::size_t from = (at + done) % kPiece;
      const std::size_t take = std::min(size - done, piece.size() - from);
      std::memcpy(scratch.data() + done, piece.data() + from, take);
      done += take;
    }
    return scratch;
  }

  std::size_t size() const { return size_; }
  void append(const char* data, std::size_t length) {
    while (length > 0) {
      if (pieces_.empty() || pieces_.back().size() == kPiece) {
        pieces_.emplace_back();
        pieces_.back().reserve(kPiece);
      }
      std::string& piece = pieces_.back();
      const std::size_t take = std::min(length, kPiece - piece.size());
      piece.append(data, take);
      data += take;
      length -= take;
      size_ += take;
    }
  }
  /// Replaces the bytes from `at` on, which must be held, with `bytes`.
  void Overwrite(std::size_t at, std::string_view bytes) {
    for (const char byte : bytes) {
      pieces_[at / kPiece][at % kPiece] = byte;
      ++at;
    }
  }
  /// Swaps the bytes of each pair from `at` (even) on: 16-bit samples from big- to
  /// little-endian.
  void SwapPairs(std::size_t at) {
    for (; at + 1 < size_; at += 2) {
      std::string& piece = pieces_[at / kPiece];
      std::swap(piece[at % kPiece], piece[at % kPiece + 1]);
    }
  }

 private:
  // Even, so that a pair from an even offset never spans two pieces.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

// Collects a stream's bytes into `Bytes` (a string or PiecedBytes), refusing more than
// `limit` in all.
template <typename Bytes>
class BoundedSink final : public Pipeline {
 public:
  BoundedSink(Bytes& bytes, std::size_t limit)
      : Pipeline("bounded", nullptr), bytes_(bytes), limit_(limit) {}
  void write(unsigned char const* data, size_t length) override {
    if (length > limit_ - std::min(limit_, bytes_.size())) {
      overflow_ = true;
      throw std::runtime_error("the image's data decode to more than it holds");
    }
    bytes_.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}
  bool Overflowed() const { return overflow_; }

 private:
  Bytes& bytes_;
  std::size_t limit_;
  bool overflow_ = false;
};

// The bytes of a row that a stream's predictors (PNG or TIFF, of any of its filters) hold,
// each twice while decoding, as the stream's parameters claim them; 0 without a predictor.
double PredictorRowBytes(QPDFObjectHandle parameters) {
  std::vector<QPDFObjectHandle> dictionaries;
  if (parameters.isArray()) {
    dictionaries = parameters.getArrayAsVector();
  } else {
    dictionaries.push_back(parameters);
  }
  double largest = 0;
  for (QPDFObjectHandle& dictionary : dictionaries) {
    if (!dictionary.isDictionary()) continue;
    const auto number = [&dictionary](const char* key, double fallback) {
      QPDFObjectHandle value = dictionary.getKey(key);
      return value.isInteger() ? static_cast<double>(value.getIntValue()) : fallback;
    };
    if (number("/Predictor", 1) < 2) continue;
    largest = std::max(largest, std::ceil(number("/Columns", 1) * number("/Colors", 1) *
                                          number("/BitsPerComponent", 8) / 8));
  }
  return largest;
}

// The operators of a page's content, checked to draw exactly one image XObject, upright, and
// nothing else that shows; the transformation in force when it is drawn. Operators that only
// set the graphics state (colours, lines, marked content, text positions) draw nothing, nor
// does a path ended without painting it or a text object that shows no text; anything else
// is refused, saying what the page draws.
class OneImageContent final : public QPDFObjectHandle::ParserCallbacks {
 public:
  void handleObject(QPDFObjectHandle object) override {
    if (!object.isOperator()) {
      operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "q") {
      if (stack_.size() > 64) Refuse("graphics states nest too deep");
      stack_.push_back(matrix_);
    } else if (op == "Q") {
      if (!stack_.empty()) {
        matrix_ = stack_.back();
        stack_.pop_back();
      }
    } else if (op == "cm") {
      std::array<double, 6> m{};
      if (operands_.size() != 6) Refuse("a cm operator without six numbers");
      for (int i = 0; i < 6; ++i) {
        if (!operands_[i].isNumber()) Refuse("a cm operator without six numbers");
        m[i] = operands_[i].getNumericValue();
      }
      matrix_ = Multiply(m, matrix_);
    } else if (op == "Do") {
      if (operands_.size() != 1 || !operands_[0].isName()) Refuse("a Do operator without a name");
      names_.push_back(operands_[0].getName());
      drawn_ = matrix_;
    } else if (op == "BI") {
      Refuse("the page draws an inline image, which is not read");
    } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
      Refuse("the page draws text (operator " + op + ")");
    } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
               op == "B*" || op == "b" || op == "b*") {
      Refuse("the page paints a path (operator " + op + ")");
    } else if (op == "sh") {
      Refuse("the page paints a shading (operator sh)");
    } else if (op == "W" || op == "W*") {
      Refuse("the page sets a clipping path (operator " + op + ")");
    } else if (!DrawsNothing(op)) {
      Refuse("the page's content holds the operator " + op + ", which is not read");
    }
    operands_.clear();
  }
  void handleEOF() override {}

  /// The names of the XObjects drawn, in order.
  const std::vector<std::string>& Names() const { return names_; }
  const std::array<double, 6>& Drawn() const { return drawn_; }

 private:
  [[noreturn]] static void Refuse(const std::string& why) { throw PageRefusal{why}; }

  // Operators that set the graphics or text state, build a path (which shows only when
  // painted), end a path unpainted, or mark content: none shows anything.
  static bool DrawsNothing(const std::string& op) {
    static const char* const kNothing[] = {
        "gs", "w",   "J",  "j",  "M",  "d",   "ri",  "i",   "CS", "cs", "SC", "SCN",
        "sc", "scn", "G",  "g",  "RG", "rg",  "K",   "k",   "m",  "l",  "c",  "v",
        "y",  "h",   "re", "n",  "BT", "ET",  "Tc",  "Tw",  "Tz", "TL", "Tf", "Tr",
        "Ts", "Td",  "TD", "Tm", "T*", "BMC", "BDC", "EMC", "MP", "DP", "BX", "EX"};
    return std::find(std::begin(kNothing), std::end(kNothing), op) != std::end(kNothing);
  }

  // a × b, as PDF composes a cm with the matrix in force (a first).
  static std::array<double, 6> Multiply(const std::array<double, 6>& a, const std::array<double, 6>& b) {
    // The six numbers are the first two columns of a 3×3 matrix whose last column is 0, 0, 1,
    // which is why just the bottom row adds b[4] and b[5].
    return {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  }

  std::vector<QPDFObjectHandle> operands_;
  std::array<double, 6> matrix_{1, 0, 0, 1, 0, 0};
  std::vector<std::array<double, 6>> stack_;
  std::vector<std::string> names_;
  std::array<double, 6> drawn_{};
};

// Appends the low `size` bytes (at most 4) of `value`, lowest first: 8 in 4 bytes becomes 08 00 00
// 00.
void Put(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// The header of a little-endian TIFF file of one strip, whose data follow it, so that the TIFF
// reader decodes a PDF image's fax data or samples; the strip's byte count is set once the
// data are in (SetStripBytes).
std::string TiffHeader(std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                       std::uint16_t samples, std::uint16_t compression, std::uint16_t photometric,
                       std::uint32_t t4_options) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  std::vector<Entry> entries = {{256, 4, width},       {257, 4, height},      {258, 3, bits},
                                {259, 3, compression}, {262, 3, photometric}, {273, 4, 0},
                                {277, 3, samples},     {278, 4, height},      {279, 4, 0}};
  if (compression == 3) entries.push_back({292, 4, t4_options});
  const std::uint32_t data_at = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  entries[5].value = data_at;
  std::string file = "II*";
  file.push_back('\0');
  Put(file, 8, 4);
  Put(file, static_cast<std::uint32_t>(entries.size()), 2);
  for (const Entry& entry : entries) {
    Put(file, entry.tag, 2);
    Put(file, entry.type, 2);
    Put(file, 1, 4);
    Put(file, entry.value, entry.type == 3 ? 2 : 4);
    if (entry.type == 3) Put(file, 0, 2);
  }
  Put(file, 0, 4);
  return file;
}

// Sets the strip's byte count of a file that TiffHeader began, `header` bytes long, to the
// bytes after the header.
void SetStripBytes(PiecedBytes& file, std::size_t header) {
  // The value of the ninth entry (StripByteCounts).
  constexpr std::size_t kCountAt = 8 + 2 + 12 * 8 + 8;
  std::string count;
  Put(count, static_cast<std::uint32_t>(file.size() - header), 4);
  file.Overwrite(kCountAt, count);
}

// One entry of a filter's parameters: the array's entry for the last filter, or the
// dictionary itself.
QPDFObjectHandle LastOf(QPDFObjectHandle object) {
  if (object.isArray()) {
    const int count = object.getArrayNItems();
    return count > 0 ? object.getArrayItem(count - 1) : QPDFObjectHandle::newNull();
  }
  return object;
}

// A missing key and a value of another type, even a real such as 8.0, both give the fallback.
int IntegerOr(QPDFObjectHandle dictionary, const char* key, int fallback) {
  if (!dictionary.isDictionary()) return fallback;
  QPDFObjectHandle value = dictionary.getKey(key);
  return value.isInteger() ? value.getIntValueAsInt() : fallback;
}

bool BoolOr(QPDFObjectHandle dictionary, const char* key, bool fallback) {
  if (!dictionary.isDictionary()) return fallback;
  QPDFObjectHandle value = dictionary.getKey(key);
  return value.isBool() ? value.getBoolValue() : fallback;
}

class PdfPicture final : public Picture {
 public:
  PdfPicture(std::unique_ptr<ByteSource> source, JpegDecoder* jpeg_decoder)
      : source_(std::move(source)), jpeg_decoder_(jpeg_decoder) {
    Guarded([&] {
      pdf_.setSuppressWarnings(true);
      pdf_.processInputSource(std::make_shared<SourceInput>(*source_));
      if (pdf_.isEncrypted()) throw PageRefusal{"the file is encrypted"};
      QPDFObjectHandle pages = pdf_.getRoot().getKey("/Pages");
      if (!pages.isDictionary()) throw PageRefusal{"the file has no pages"};
      walked_.emplace(pages.getObjGen(), Walked::kOpen);
      walk_.push_back({pages, 0, 0});
      next_ = NextPage();
      if (next_.isNull()) throw PageRefusal{"the file has no pages"};
    });
    // The first page fails alone, as a later one does, once the tree has led past it: a file
    // of one page, or a tree that cannot be walked to the second, fails as a whole.
    try {
      TurnPage();
    } catch (const Exception&) {
      if (last_page_) throw;
      first_page_failure_ = std::current_exception();
    }
  }

  int Width() const override { return image_->Width(); }
  int Height() const override { return image_->Height(); }
  bool IsBitmap() const override { return false; }
  Resolution Density() const override { return density_; }
  bool Bilevel() const override { return image_->Bilevel(); }
  std::string Warnings() const override { return image_->Warnings(); }
  bool IsLastPage() const override { return last_page_; }
  std::exception_ptr FirstPageFailure() const override { return first_page_failure_; }

  void TurnPage() override {
    ++page_;
    image_.reset();
    first_page_failure_ = nullptr;
    Guarded([&] {
      QPDFObjectHandle page = next_;
      // The next page is found first, so that a page that cannot be read fails alone and the
      // page after it can still be turned to; a page tree that cannot be walked ends the file.
      next_ = QPDFObjectHandle::newNull();
      last_page_ = true;
      next_ = NextPage();
      last_page_ = next_.isNull();
      LoadImage(page);
    });
  }

  void Draw(int row_end, RowSink& sink) override {
    // The inner picture may fail while drawing, long after the page was loaded, so this is guarded
    // as well. An exception from the sink is reworded in the same way.
    Guarded([&] { image_->Draw(row_end, sink); });
  }
  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    Guarded([&] { image_->DrawWindow(window, sink); });
  }

 private:
  // Runs qpdf calls and the image's reader; their failures, and a page refused, become "PDF
  // image is not valid" with the page named (the image reader's text after it).
  template <typename Calls>
  void Guarded(Calls calls) {
    std::string why;
    try {
      calls();
      return;
    } catch (const PageRefusal& refusal) {
      why = refusal.why;
    } catch (const Exception& failure) {
      const std::string& cause = failure.Cause();
      // The TIFF built for a page has one page of its own, so its reader's "page 1: " would
      // contradict the PDF's page number. On page 3, a cause "page 1: x" ends up as "page 3: ",
      // the reader's message and then "x".
      const bool paged = cause.rfind("page 1: ", 0) == 0;
      why = std::string(failure.what()) + (cause.empty() ? "" : ": ") +
            (paged ? cause.substr(8) : cause);
    } catch (const std::bad_alloc&) {
      // Running out of memory says nothing about the file and passes unchanged; this handler must
      // stay before the one for std::exception, its base.
      throw;
    } catch (const std::exception& failure) {
      why = failure.what();
    }
    // Failures while the file is opened come with `page_` still 0 and are reported as page 1.
    throw WithCause(InvalidImage("PDF"), "page " + std::to_string(std::max(page_, 1)) + ": " + why);
  }

  // The next page of the tree, depth first, or null after the last. Each node of the tree is
  // walked once, so a tree whose nodes list one node again and again costs what its nodes
  // hold: a node met again that led to no page is passed over, since nothing is lost; one
  // that led to pages is refused, as is one met below itself (the tree loops), a tree too deep
  // and more pages than are read. A page listed twice is two pages, as viewers show it.
  QPDFObjectHandle NextPage() {
    while (!walk_.empty()) {
      Level& level = walk_.back();
      QPDFObjectHandle kids = level.node.getKey("/Kids");
      if (!kids.isArray() || level.next >= kids.getArrayNItems()) {
        if (level.node.getObjGen().getObj() != 0) {
          walked_[level.node.getObjGen()] =
              pages_found_ > level.pages_before ? Walked::kLedToPages : Walked::kLedToNone;
        }
        walk_.pop_back();
        continue;
      }
      QPDFObjectHandle kid = kids.getArrayItem(level.next++);
      if (!kid.isDictionary()) continue;
      if (!kid.getKey("/Kids").isArray()) {
        if (++pages_found_ > kPdfMaxPages) {
          throw PageRefusal{"more than " + std::to_string(kPdfMaxPages) + " pages"};
        }
        return kid;
      }
      // A direct node lies inside its parent and cannot be met twice but through it.
      const QPDFObjGen id = kid.getObjGen();
      if (id.getObj() != 0) {
        const auto [known, added] = walked_.emplace(id, Walked::kOpen);
        if (!added) {
          if (known->second == Walked::kLedToNone) continue;
          throw PageRefusal{known->second == Walked::kOpen
                                ? "the page tree loops"
                                : "the page tree lists its node " + id.unparse(' ') + " R twice"};
        }
      }
      if (walk_.size() >= static_cast<std::size_t>(kPdfMaxDepth)) {
        throw PageRefusal{"the page tree is too deep"};
      }
      walk_.push_back({kid, 0, pages_found_});
    }
    return QPDFObjectHandle::newNull();
  }

  void LoadImage(QPDFObjectHandle page_object) {
    QPDFPageObjectHelper page(page_object);
    // The content is decoded into a bounded buffer first: a page of one image says little.
    // A predictor's rows are held while decoding, so they must fit the bound too.
    std::string text;
    BoundedSink text_sink(text, kContentBytes);
    const std::string too_long =
        "the page's content is longer than " + std::to_string(kContentBytes) + " bytes";
    for (QPDFObjectHandle stream : page.getPageContents()) {
      if (2 * PredictorRowBytes(stream.getDict().getKey("/DecodeParms")) > kContentBytes) {
        throw PageRefusal{too_long};
      }
      bool filtered = false;
      if (!stream.pipeStreamData(&text_sink, &filtered, 0, qpdf_dl_generalized, true) ||
          text_sink.Overflowed()) {
        throw PageRefusal{text_sink.Overflowed() ? too_long
                                                 : "the page's content cannot be decoded"};
      }
      text.push_back('\n');
    }
    OneImageContent content;
    // One stream of our own carries each page's content to the parser: a new stream per page
    // would stay in the document's objects to its end, memory growing with the pages.
    if (!content_stream_.isInitialized()) {
      content_stream_ = QPDFObjectHandle::newStream(&pdf_);
    }
    content_stream_.replaceStreamData(text, QPDFObjectHandle::newNull(),
                                      QPDFObjectHandle::newNull());
    QPDFObjectHandle::parseContentStream(content_stream_, &content);
    if (content.Names().empty()) throw PageRefusal{"the page draws no image"};
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    QPDFObjectHandle image;
    for (const std::string& name : content.Names()) {
      image = resources.isDictionary() ? resources.getKey("/XObject").getKeyIfDict(name)
                                       : QPDFObjectHandle::newNull();
      if (!image.isStream() || !image.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
        throw PageRefusal{"the page draws a form, not an image"};
      }
    }
    if (content.Names().size() > 1) throw PageRefusal{"the page draws more than one image"};
    QPDFObjectHandle dict = image.getDict();
    if (BoolOr(dict, "/ImageMask", false)) throw PageRefusal{"the image is a stencil mask"};
    const int rotate = IntegerOr(page_object, "/Rotate", 0);
    if (rotate % 360 != 0) throw PageRefusal{"the page is turned"};

    // The image must cover the media box, upright.
    QPDFObjectHandle box = page.getMediaBox();
    if (!box.isRectangle()) throw PageRefusal{"no media box"};
    const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
    const std::array<double, 6>& m = content.Drawn();
    const double page_width = std::abs(rect.urx - rect.llx), page_height = std::abs(rect.ury - rect.lly);
    const double slack_x = 0.01 * page_width + 1, slack_y = 0.01 * page_height + 1;
    if (std::abs(m[1]) > 1e-6 || std::abs(m[2]) > 1e-6 || m[0] <= 0 || m[3] <= 0 ||
        std::abs(m[4] - std::min(rect.llx, rect.urx)) > slack_x ||
        std::abs(m[5] - std::min(rect.lly, rect.ury)) > slack_y ||
        std::abs(m[0] - page_width) > slack_x || std::abs(m[3] - page_height) > slack_y) {
      throw PageRefusal{"the image does not cover the page upright"};
    }

    const int width = IntegerOr(dict, "/Width", 0);
    const int height = IntegerOr(dict, "/Height", 0);
    if (width <= 0 || height <= 0) throw PageRefusal{"an image without a size"};
    density_ = {};
    if (page_width > 0 && page_height > 0) {
      density_.unit = Resolution::Unit::kInch;
      density_.x = static_cast<std::uint32_t>(std::lround(width * 72.0 / page_width));
      density_.y = static_cast<std::uint32_t>(std::lround(height * 72.0 / page_height));
    }

    QPDFObjectHandle filters = dict.getKey("/Filter");
    if (filters.isArray() && filters.getArrayNItems() > 1) {
      throw PageRefusal{"an image of several filters"};
    }
    QPDFObjectHandle filter = LastOf(filters);
    QPDFObjectHandle parameters = LastOf(dict.getKey("/DecodeParms"));
    const std::string kind = filter.isName() ? filter.getName() : "";
    if (kind == "/DCTDecode") {
      auto bytes = std::make_unique<PiecedBytes>();
      Collect(image, qpdf_dl_none, *bytes, kPdfMaxImageBytes);
      image_ = jpeg_decoder_ ? ReadJpeg(std::move(bytes), *jpeg_decoder_)
                             : ReadPicture(PictureReader::kJpeg, std::move(bytes));
      return;
    }
    if (kind == "/CCITTFaxDecode") {
      LoadFax(image, parameters, width, height);
      return;
    }
    if (kind.empty() || kind == "/FlateDecode" || kind == "/LZWDecode" || kind == "/RunLengthDecode") {
      LoadSamples(image, dict, width, height);
      return;
    }
    throw PageRefusal{"images of filter " + kind.substr(kind.empty() ? 0 : 1) + " are not read"};
  }

  void LoadFax(QPDFObjectHandle image, QPDFObjectHandle parameters, int width, int height) {
    const int k = IntegerOr(parameters, "/K", 0);
    const int columns = IntegerOr(parameters, "/Columns", 1728);
    const int rows = IntegerOr(parameters, "/Rows", height);
    if (columns != width || rows <= 0) throw PageRefusal{"fax parameters that differ from the image"};
    const bool black_is_1 = BoolOr(parameters, "/BlackIs1", false);
    QPDFObjectHandle decode = image.getDict().getKey("/Decode");
    const bool inverted = decode.isArray() && decode.getArrayNItems() == 2 &&
                          decode.getArrayItem(0).isNumber() &&
                          decode.getArrayItem(0).getNumericValue() == 1;
    // A coded black run shows black when BlackIs1 and an inverting Decode agree.
    const std::uint16_t photometric = black_is_1 == inverted ? 0 : 1;
    const std::uint32_t t4 = (k > 0 ? 1u : 0u) | (BoolOr(parameters, "/EncodedByteAlign", false) ? 4u : 0u);
    const std::string header =
        TiffHeader(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows), 1, 1,
                   k < 0 ? 4 : 3, photometric, t4);
    auto file = std::make_unique<PiecedBytes>();
    file->append(header.data(), header.size());
    Collect(image, qpdf_dl_none, *file, header.size() + kPdfMaxImageBytes);
    SetStripBytes(*file, header.size());
    image_ = ReadTiff(std::move(file));
  }

  void LoadSamples(QPDFObjectHandle image, QPDFObjectHandle dict, int width, int height) {
    const int bits = IntegerOr(dict, "/BitsPerComponent", 8);
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isNameAndEquals("/ICCBased")) {
      const int n = IntegerOr(space.getArrayItem(1).isStream() ? space.getArrayItem(1).getDict()
                                                               : QPDFObjectHandle::newNull(),
                              "/N", 0);
      space = QPDFObjectHandle::newName(n == 1 ? "/DeviceGray" : n == 3 ? "/DeviceRGB" : n == 4 ? "/DeviceCMYK" : "/ICC");
    }
    const std::string name = space.isName() ? space.getName() : "";
    const int samples = name == "/DeviceGray" ? 1 : name == "/DeviceRGB" ? 3 : name == "/DeviceCMYK" ? 4 : 0;
    if (samples == 0) throw PageRefusal{"images of this colour space are not read"};
    if (!(bits == 8 || bits == 16 || (samples == 1 && (bits == 1 || bits == 2 || bits == 4)))) {
      throw PageRefusal{std::to_string(bits) + "-bit samples are not read"};
    }
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * samples * bits + 7) / 8;
    if (row_bytes > kPdfMaxImageBytes / static_cast<std::size_t>(height)) {
      throw PageRefusal{"an image larger than is read"};
    }
    const std::size_t expected = row_bytes * static_cast<std::size_t>(height);
    // A predictor holds two of its rows while decoding; rows longer than the image's would
    // decode it wrongly anyway.
    const double predictor_row = PredictorRowBytes(dict.getKey("/DecodeParms"));
    if (predictor_row > static_cast<double>(row_bytes) ||
        expected + 2 * static_cast<std::size_t>(predictor_row) > kPdfMaxImageBytes) {
      throw PageRefusal{"the image's predictor rows are longer than its rows"};
    }
    QPDFObjectHandle decode = dict.getKey("/Decode");
    const bool inverted = samples == 1 && decode.isArray() && decode.getArrayNItems() == 2 &&
                          decode.getArrayItem(0).isNumber() &&
                          decode.getArrayItem(0).getNumericValue() == 1;
    const std::uint16_t photometric = samples == 1 ? (inverted ? 0 : 1) : samples == 3 ? 2 : 5;
    const std::string header = TiffHeader(
        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
        static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(samples), 1, photometric, 0);
    auto file = std::make_unique<PiecedBytes>();
    file->append(header.data(), header.size());
    // The samples must all be there: rows the data lack are refused as the TIFF reader
    // refuses coded data that end early, never made up.
    Collect(image, qpdf_dl_generalized, *file, header.size() + expected,
            "the image's data hold more than its rows");
    const std::size_t held = file->size() - header.size();
    if (held < expected) {
      throw PageRefusal{"the image's data end after " + std::to_string(held / row_bytes) + " of " +
                        std::to_string(height) + " rows"};
    }
    // 16-bit samples are big-endian in PDF; the TIFF is little-endian.
    if (bits == 16) file->SwapPairs(header.size());
    SetStripBytes(*file, header.size());
    image_ = ReadTiff(std::move(file));
  }

  // Appends the bytes of `stream`, raw (qpdf_dl_none) or decoded, to `bytes`, refusing the
  // image when they cannot be decoded or would make more than `limit` in all (saying
  // `too_many`).
  static void Collect(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, PiecedBytes& bytes,
                      std::size_t limit, const char* too_many = "an image larger than is read") {
    BoundedSink sink(bytes, limit);
    bool filtered = false;
    const bool ok = stream.pipeStreamData(&sink, &filtered, 0, level, true);
    if (sink.Overflowed()) throw PageRefusal{too_many};
    if (!ok || (level != qpdf_dl_none && !filtered)) {
      throw PageRefusal{"the image's data cannot be decoded"};
    }
  }

  struct Level {
    QPDFObjectHandle node;
    int next = 0;
    // The pages found before the node was entered.
    int pages_before = 0;
  };
  // What the walk knows of a node it entered: still below it, or done and whether any page
  // lay below it.
  enum class Walked { kOpen, kLedToNone, kLedToPages };

  std::unique_ptr<ByteSource> source_;
  JpegDecoder* jpeg_decoder_;
  QPDF pdf_;
  QPDFObjectHandle content_stream_;
  std::vector<Level> walk_;
  std::map<QPDFObjGen, Walked> walked_;
  QPDFObjectHandle next_;
  bool last_page_ = true;
  int pages_found_ = 0;
  int page_ = 0;
  std::unique_ptr<Picture> image_;
  std::exception_ptr first_page_failure_;
  Resolution density_;
};

}  // namespace

// The constructor opens the file and loads the first page, so an unusable file or first page
// throws here.
std::unique_ptr<Picture> ReadPdf(std::unique_ptr<ByteSource> source, JpegDecoder* jpeg_decoder) {
  return std::make_unique<PdfPicture>(std::move(source), jpeg_decoder);
}

}  // namespace orvandel
