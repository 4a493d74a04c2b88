/*
 * Makes a JPEG file into a Picture without decoding it up front. ReadJpeg reads the header once
 * and moves the file into the picture; each draw then hands that file to the shared decoder, and
 * Draw is a window of full width.
 */
#include "imaging/jpeg_reader.h"

namespace orvandel {
namespace {

class JpegPicture : public Picture {
 public:
  JpegPicture(std::unique_ptr<ByteSource> file, const JpegHeader& header, JpegDecoder& decoder)
      : file_(std::move(file)), header_(header), decoder_(decoder) {}

  int Width() const override { return header_.width; }
  int Height() const override { return header_.height; }
  Resolution Density() const override { return header_.density; }
  bool IsBitmap() const override { return false; }

  void Draw(int row_end, RowSink& sink) override {
    DrawWindow(PictureWindow{0, row_end, 0, header_.width}, sink);
  }

  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    decoder_.DrawWindow(*file_, window, sink);
  }

  std::string Warnings() const override { return decoder_.Warnings(); }

 private:
  std::unique_ptr<ByteSource> file_;
  JpegHeader header_;
  JpegDecoder& decoder_;
};

}  // namespace

std::unique_ptr<Picture> ReadJpeg(std::unique_ptr<ByteSource> file, JpegDecoder& decoder) {
  // The header must be read before `file` is moved away in the next statement.
  const JpegHeader header = decoder.ReadHeader(*file);
  return std::make_unique<JpegPicture>(std::move(file), header, decoder);
}

}  // namespace orvandel
