#pragma once

// Little-endian fields of the file formats the tests build and check (BMP headers).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvandel::testing {

/// The `size`-byte little-endian field at `at`.
inline std::uint32_t LeField(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

/// Appends `value` as a `size`-byte little-endian field; bytes beyond the fourth are 0.
inline void PutLe(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i < 4 ? value >> (8 * i) : 0));
}

}  // namespace orvandel::testing
