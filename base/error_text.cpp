#include "base/error_text.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "base/exceptions.h"

namespace orvandel {
namespace {

// The message the system gives a failure of the standard library's own.
std::string SystemMessage(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
      dynamic_cast<const std::length_error*>(&failure) != nullptr) {
    return OutOfResources().what();
  }
  if (const auto* os = dynamic_cast<const std::system_error*>(&failure)) {
    const std::error_category& category = os->code().category();
    if (category == std::generic_category() || category == std::system_category()) {
      return InOutError(os->code().value()).what();
    }
  }
  return failure.what();
}

}  // namespace

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // The last byte of a UTF-8 text is ASCII or a continuation byte (0x80 and above), so
  // comparing it alone orders any non-ASCII last character above ".".
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string ErrorBoxText(const std::exception& failure) {
  return ErrorBoxText(SystemMessage(failure));
}

std::string FailureDetail(const std::exception& failure) {
  const auto* ours = dynamic_cast<const Exception*>(&failure);
  if (ours == nullptr) return "";
  if (ours->Path().empty()) return ours->Cause();
  if (ours->Cause().empty()) return ours->Path();
  return ours->Path() + ": " + ours->Cause();
}

}  // namespace orvandel
