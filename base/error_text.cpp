#include "base/error_text.h"

namespace orvandel {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // The last byte of a UTF-8 text is ASCII or a continuation byte (0x80 and above), so
  // comparing it alone orders any non-ASCII last character above ".".
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace orvandel
