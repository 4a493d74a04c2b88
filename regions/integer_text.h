#pragma once

#include <cstdint>
#include <string_view>

namespace orvandel {

/// The one text-to-integer conversion of the coordinate file, the validation and RegionAt:
/// leading spaces, then an optional sign and decimal digits, or "$", "x", "X", "0x", "0X" and
/// up to 8 significant hexadecimal digits (two's complement when the top bit is set); nothing
/// may follow. Fails with EConvertError "'%s' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

}  // namespace orvandel
