#include "imaging/jpeg_reader.h"

namespace orvandel {
namespace {

class JpegPicture : public Picture {
 public:
  // Decodes with `shared` when given, else with a decoder of its own.
  JpegPicture(std::string bytes, const JpegHeader& header, JpegDecoder* shared,
              std::unique_ptr<JpegDecoder> own)
      : bytes_(std::move(bytes)),
        header_(header),
        own_(std::move(own)),
        decoder_(shared ? *shared : *own_) {}

  int Width() const override { return header_.width; }
  int Height() const override { return header_.height; }
  Resolution Density() const override { return header_.density; }
  bool IsBitmap() const override { return false; }

  void Draw(int row_end, RowSink& sink) override {
    DrawWindow(PictureWindow{0, row_end, 0, header_.width}, sink);
  }

  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    decoder_.DrawWindow(bytes_, window, sink);
  }

  std::string Warnings() const override { return decoder_.Warnings(); }

 private:
  std::string bytes_;
  JpegHeader header_;
  std::unique_ptr<JpegDecoder> own_;
  JpegDecoder& decoder_;
};

}  // namespace

std::unique_ptr<Picture> ReadJpeg(std::string bytes) {
  auto decoder = std::make_unique<JpegDecoder>();
  const JpegHeader header = decoder->ReadHeader(bytes);
  return std::make_unique<JpegPicture>(std::move(bytes), header, nullptr, std::move(decoder));
}

std::unique_ptr<Picture> ReadJpeg(std::string bytes, JpegDecoder& decoder) {
  const JpegHeader header = decoder.ReadHeader(bytes);
  return std::make_unique<JpegPicture>(std::move(bytes), header, &decoder, nullptr);
}

}  // namespace orvandel
