#include "imaging/jpeg_reader.h"

namespace orvandel {
namespace {

class JpegPicture : public Picture {
 public:
  // Decodes `bytes` (held by the caller, or `own_bytes`) with `shared` when given, else with
  // a decoder of its own.
  JpegPicture(std::string own_bytes, std::string_view bytes, const JpegHeader& header,
              JpegDecoder* shared, std::unique_ptr<JpegDecoder> own)
      : own_bytes_(std::move(own_bytes)),
        bytes_(own_bytes_.empty() ? bytes : own_bytes_),
        header_(header),
        own_(std::move(own)),
        decoder_(shared ? *shared : *own_) {}

  int Width() const override { return header_.width; }
  int Height() const override { return header_.height; }
  bool IsBitmap() const override { return false; }

  void Draw(int row_end, RowSink& sink) override {
    DrawWindow(PictureWindow{0, row_end, 0, header_.width}, sink);
  }

  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    decoder_.DrawWindow(bytes_, window, sink);
  }

  std::string Warnings() const override { return decoder_.Warnings(); }

 private:
  std::string own_bytes_;
  std::string_view bytes_;
  JpegHeader header_;
  std::unique_ptr<JpegDecoder> own_;
  JpegDecoder& decoder_;
};

}  // namespace

std::unique_ptr<Picture> ReadJpeg(std::string bytes) {
  auto decoder = std::make_unique<JpegDecoder>();
  const JpegHeader header = decoder->ReadHeader(bytes);
  return std::make_unique<JpegPicture>(std::move(bytes), std::string_view{}, header, nullptr,
                                       std::move(decoder));
}

std::unique_ptr<Picture> ReadJpeg(std::string_view bytes, JpegDecoder& decoder) {
  const JpegHeader header = decoder.ReadHeader(bytes);
  return std::make_unique<JpegPicture>(std::string{}, bytes, header, &decoder, nullptr);
}

}  // namespace orvandel
