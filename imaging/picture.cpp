#include "imaging/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/path.h"
#include "imaging/bmp_reader.h"
#include "imaging/content_reader.h"
#include "imaging/jpeg_reader.h"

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

std::unique_ptr<Picture> Load(const std::string& path, JpegDecoder* jpeg_decoder,
                              BmpBuffers* bmp_buffers) {
  const std::string_view name = FileNameOf(path);
  const auto dot = name.rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (IsReadByContent(extension)) {
    std::unique_ptr<ByteSource> file = OpenRegularFile(path);
    if (!file) file = std::make_unique<MemoryBytes>(ReadWholeFile(path));
    return ReadByContent(std::move(file), extension, jpeg_decoder, bmp_buffers);
  }
  if (!EqualsIgnoringAsciiCase(extension, "bmp") && !EqualsIgnoringAsciiCase(extension, "jpg") &&
      !EqualsIgnoringAsciiCase(extension, "jpeg")) {
    // A folder named like no picture is still best told as a folder.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      throw WithCause(CannotOpenFile(path), "it is a folder");
    }
    throw UnknownExtension(extension);
  }
  // With one of these extensions, the name's last three bytes tell the same as the extension.
  if (IsBitmapName(path)) {
    std::unique_ptr<FileBytes> file = OpenRegularFile(path);
    if (!file) return ReadBmp(ReadWholeFile(path));
    return bmp_buffers ? ReadBmp(std::move(file), *bmp_buffers) : ReadBmp(std::move(file));
  }
  if (!jpeg_decoder) return ReadJpeg(ReadWholeFile(path));
  // A kept decoder reads a regular file a chunk at a time, as far as the drawing needs.
  std::unique_ptr<FileBytes> file = OpenRegularFile(path);
  if (!file) return ReadJpeg(ReadWholeFile(path), *jpeg_decoder);
  return ReadJpeg(std::move(file), *jpeg_decoder);
}

}  // namespace

bool IsBitmapName(std::string_view path) {
  return path.size() >= 3 && EqualsIgnoringAsciiCase(path.substr(path.size() - 3), "bmp");
}

std::unique_ptr<Picture> LoadPicture(const std::string& path) {
  return Load(path, nullptr, nullptr);
}

std::unique_ptr<Picture> LoadPicture(const std::string& path, JpegDecoder& jpeg_decoder,
                                     BmpBuffers& bmp_buffers) {
  return Load(path, &jpeg_decoder, &bmp_buffers);
}

}  // namespace orvandel
