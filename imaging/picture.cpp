#include "imaging/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/path.h"
#include "imaging/bmp_reader.h"
#include "imaging/content_reader.h"
#include "imaging/jpeg_reader.h"
#include "imaging/picture_context.h"

namespace orvandel {
namespace {

// A regular file read where the reader asks, with pread of each range.
class FileBytes final : public ByteSource {
 public:
  FileBytes(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() override { ::close(fd_); }

  std::uint64_t Size() const override { return size_; }
  void SetSize(std::uint64_t size) { size_ = size; }

  std::string_view Read(std::uint64_t at, std::size_t size, std::string& scratch) override {
    if (scratch.size() < size) scratch.resize(size);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n =
          ::pread(fd_, scratch.data() + got, size - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw WithCause(StreamReadError(), ErrnoText(errno) + " while reading " + path_);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < size) Shrunk(at + got);
    return {scratch.data(), got};
  }

 private:
  // The file ends at `end` or before it now: where it ends is its size from now on.
  void Shrunk(std::uint64_t end) {
    struct stat info;
    if (::fstat(fd_, &info) == 0) end = std::min(end, static_cast<std::uint64_t>(info.st_size));
    size_ = std::min(size_, end);
  }

  int fd_;
  std::string path_;
  std::uint64_t size_ = 0;
};

// `path` opened for reading where needed when it is a regular file; null for anything else (a
// pipe, a device, a folder, a name that cannot be looked up), which is read whole as always:
// a pipe is never opened twice, and every failure keeps its text.
std::unique_ptr<FileBytes> OpenRegularFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw WithCause(CannotOpenFile(path), ErrnoText(errno));
  auto file = std::make_unique<FileBytes>(fd, path);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  file->SetSize(static_cast<std::uint64_t>(info.st_size));
  return file;
}

// The text after the last "." of the file name; "" when it has none.
std::string_view ExtensionOf(std::string_view path) {
  const std::string_view name = FileNameOf(path);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// A picture that holds the context it was read with, destroyed after the picture.
class OwningPicture final : public Picture {
 public:
  OwningPicture(std::unique_ptr<PictureContext> context, std::unique_ptr<Picture> picture)
      : context_(std::move(context)), picture_(std::move(picture)) {}
  int Width() const override { return picture_->Width(); }
  int Height() const override { return picture_->Height(); }
  bool IsBitmap() const override { return picture_->IsBitmap(); }
  void Draw(int row_end, RowSink& sink) override { picture_->Draw(row_end, sink); }
  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    picture_->DrawWindow(window, sink);
  }
  std::string Warnings() const override { return picture_->Warnings(); }
  Resolution Density() const override { return picture_->Density(); }
  bool Bilevel() const override { return picture_->Bilevel(); }
  bool IsLastPage() const override { return picture_->IsLastPage(); }
  void TurnPage() override { picture_->TurnPage(); }
  std::exception_ptr FirstPageFailure() const override { return picture_->FirstPageFailure(); }

 private:
  std::unique_ptr<PictureContext> context_;
  std::unique_ptr<Picture> picture_;
};

// ReadPicture, a first page that cannot be read left to the caller.
std::unique_ptr<Picture> ReadPages(PictureReader reader, std::unique_ptr<ByteSource> bytes,
                                   PictureContext& context) {
  if (KindOf(reader).read_by_content) {
    return ReadByContent(std::move(bytes), reader, &context.jpeg, &context.bmp);
  }
  if (reader == PictureReader::kBmp) return ReadBmp(std::move(bytes), context.bmp);
  return ReadJpeg(std::move(bytes), context.jpeg);
}

// `picture`, which must show its first page.
std::unique_ptr<Picture> FirstPageShown(std::unique_ptr<Picture> picture) {
  if (const std::exception_ptr failure = picture->FirstPageFailure()) {
    std::rethrow_exception(failure);
  }
  return picture;
}

}  // namespace

bool IsBitmapName(std::string_view path) {
  return path.size() >= 3 && EqualsIgnoringAsciiCase(path.substr(path.size() - 3), "bmp");
}

std::optional<PictureReader> ReaderFor(std::string_view path) {
  const PageKind* kind = PageKindOfName(path);
  if (kind == nullptr) return std::nullopt;
  return kind->reader;
}

std::unique_ptr<Picture> ReadPicture(PictureReader reader, std::unique_ptr<ByteSource> bytes,
                                     PictureContext& context) {
  return FirstPageShown(ReadPages(reader, std::move(bytes), context));
}

std::unique_ptr<Picture> ReadPicture(PictureReader reader, std::unique_ptr<ByteSource> bytes) {
  auto context = std::make_unique<PictureContext>();
  std::unique_ptr<Picture> picture = ReadPicture(reader, std::move(bytes), *context);
  return std::make_unique<OwningPicture>(std::move(context), std::move(picture));
}

std::unique_ptr<Picture> LoadPages(const std::string& path, PictureContext& context) {
  const std::optional<PictureReader> reader = ReaderFor(path);
  if (!reader) {
    // A folder named like no picture is still best told as a folder.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      throw WithCause(CannotOpenFile(path), "it is a folder");
    }
    throw UnknownExtension(ExtensionOf(path));
  }
  std::unique_ptr<ByteSource> bytes = OpenRegularFile(path);
  if (!bytes) bytes = std::make_unique<MemoryBytes>(ReadWholeFile(path));
  return ReadPages(*reader, std::move(bytes), context);
}

std::unique_ptr<Picture> LoadPages(const std::string& path) {
  auto context = std::make_unique<PictureContext>();
  std::unique_ptr<Picture> picture = LoadPages(path, *context);
  return std::make_unique<OwningPicture>(std::move(context), std::move(picture));
}

std::unique_ptr<Picture> LoadPicture(const std::string& path, PictureContext& context) {
  return FirstPageShown(LoadPages(path, context));
}

std::unique_ptr<Picture> LoadPicture(const std::string& path) {
  return FirstPageShown(LoadPages(path));
}

}  // namespace orvandel
