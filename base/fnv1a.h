#pragma once

#include <cstdint>
#include <string_view>

namespace orvandel {

/// The 64-bit FNV-1a hash, fed piece by piece. It gives the same value on every machine and in
/// every build, so that shares of a run and resumed runs agree on it.
class Fnv1a {
 public:
  Fnv1a& Add(std::string_view bytes) {
    for (const char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 1099511628211ull;
    }
    return *this;
  }
  /// Adds the eight bytes of `value`, least significant first.
  Fnv1a& Add(std::int64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= static_cast<std::uint64_t>(value >> (8 * i)) & 0xff;
      hash_ *= 1099511628211ull;
    }
    return *this;
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

}  // namespace orvandel
