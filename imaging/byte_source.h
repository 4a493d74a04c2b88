#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvandel {

/// Where a reader takes a file's bytes from: bytes in memory, or a file read where needed. One
/// decoder serves both, so that every test of the bytes holds for the file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// The file's size when it was opened, or where a read has found it to end since; nothing
  /// past it is read.
  virtual std::uint64_t Size() const = 0;
  /// The `size` bytes from `at` on, fewer only where a file has shrunk since it was opened,
  /// read into `scratch` when they are not in memory already; valid until the next call.
  /// `at` + `size` is at most Size(). Fails with "Stream read error".
  virtual std::string_view Read(std::uint64_t at, std::size_t size, std::string& scratch) = 0;
};

/// A file's bytes held in memory; reading them copies nothing.
class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::string_view Read(std::uint64_t at, std::size_t size, std::string&) override {
    return std::string_view(bytes_).substr(at, size);
  }

 private:
  std::string bytes_;
};

/// A file's bytes in memory that another holds, for as long as this object.
class BorrowedBytes final : public ByteSource {
 public:
  explicit BorrowedBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::string_view Read(std::uint64_t at, std::size_t size, std::string&) override {
    return bytes_.substr(at, size);
  }

 private:
  std::string_view bytes_;
};

}  // namespace orvandel
