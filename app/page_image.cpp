#include "app/page_image.h"

#include <QFile>
#include <algorithm>

#include "align/align_choice.h"
#include "align/page_alignment.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "imaging/content_reader.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"
#include "imaging/picture_context.h"
#include "imaging/picture_page.h"
#include "split/cutter.h"
#include "split/output_name.h"
#include "split/region_preview.h"

namespace orvandel {
namespace {

// Copies decoded rows (blue, green, red) into a 32-bit image.
class ImageSink : public RowSink {
 public:
  explicit ImageSink(QImage& image) : image_(image) {}
  void Row(int y, const std::uint8_t* bgr) override {
    auto* out = reinterpret_cast<QRgb*>(image_.scanLine(y));
    for (int x = 0, width = image_.width(); x < width; ++x, bgr += 3) {
      out[x] = qRgb(bgr[2], bgr[1], bgr[0]);
    }
  }

 private:
  QImage& image_;
};

QImage DrawPicture(Picture& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
  if (image.isNull()) return image;
  ImageSink sink(image);
  picture.Draw(picture.Height(), sink);
  return image;
}

}  // namespace

QImage DecodePage(const std::string& path, int page) {
  const std::unique_ptr<Picture> picture = LoadPicturePage(path, page);
  return DrawPicture(*picture);
}

QImage AlignedPage(const std::string& reference_path, const std::string& path, int page) {
  const std::unique_ptr<ReferencePage> reference = LoadReference({reference_path, true});
  PageAlignment alignment(*reference, /*deskew=*/true);
  // Deskewing resamples only what the regions cover: here, the whole reference page.
  std::vector<Region> whole{{0, 0, reference->Width(), reference->Height()}};
  const std::unique_ptr<Picture> aligned = alignment.Prepare(LoadPicturePage(path, page), path, whole);
  return DrawPicture(*aligned);
}

PageOverview DecodeOverview(const std::string& path, QSize view, int page) {
  const std::optional<PictureReader> reader = ReaderFor(path);
  if (!reader) return {};
  // A JPEG file holds one page; asked for another, the page reader tells.
  const bool jpeg = reader == PictureReader::kJpeg && page == 1;
  const std::string bytes = jpeg ? ReadWholeFile(path) : std::string();
  JpegDecoder decoder;
  const std::unique_ptr<Picture> picture = jpeg ? nullptr : LoadPicturePage(path, page);
  const JpegHeader header =
      jpeg ? decoder.ReadHeader(bytes) : JpegHeader{picture->Width(), picture->Height(), {}};
  if (header.width <= 0 || header.height <= 0) return {};
  const double zoom = std::min(static_cast<double>(view.width()) / header.width,
                               static_cast<double>(view.height()) / header.height);
  int denominator = 8;
  while (denominator > 1 && zoom * denominator > 1.0) denominator /= 2;
  if (denominator == 1) return {};
  PageOverview overview;
  overview.page_size = QSize(header.width, header.height);
  if (jpeg) {
    // libjpeg reduces in the DCT, each side divided rounding up.
    const auto reduced = [denominator](int side) { return (side + denominator - 1) / denominator; };
    overview.image = QImage(reduced(header.width), reduced(header.height), QImage::Format_RGB32);
    ImageSink sink(overview.image);
    decoder.DrawReduced(bytes, denominator, sink);
    return overview;
  }
  // Other kinds are not reduced as they are decoded; what costs is holding the page, so it is
  // averaged down as its rows come.
  const double scale = 1.0 / denominator;
  overview.image = QImage(PreviewSide(header.width, scale), PreviewSide(header.height, scale),
                          QImage::Format_RGB32);
  ImageSink sink(overview.image);
  int y = 0;
  DrawPreview(*picture, {}, scale, [&sink, &y](const std::uint8_t* bgr) { sink.Row(y++, bgr); });
  return overview;
}

std::vector<QImage> CutRegions(const std::string& path, const std::vector<Region>& regions,
                               const OutputOptions& options, int page) {
  RegionList list;
  list.regions = regions;
  std::vector<std::string> outputs = Cutter(std::move(list), options).CutToMemory(path, page);
  // Read by their first bytes: a bilevel page's cuts are Group 4 TIFF whatever the kind its
  // file's name gives.
  const PictureReader named =
      ReaderFor(KindOf(OutputKindOf(path, options.format)).suffix).value_or(PictureReader::kTiff);
  std::vector<QImage> cuts;
  PictureContext context;
  for (std::string& bytes : outputs) {
    if (bytes.empty()) {
      cuts.emplace_back();
    } else {
      cuts.push_back(DrawPicture(*ReadByContent(std::make_unique<MemoryBytes>(std::move(bytes)),
                                                named, &context.jpeg, &context.bmp)));
    }
  }
  return cuts;
}

}  // namespace orvandel
