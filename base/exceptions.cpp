/*
 * Turns each kind of failure into an exception object with its fixed message text, filling in a
 * path, page, number or name where the message has one. The functions return the exception instead
 * of throwing it, so a caller can first pass it through WithCause, which keeps its type, and then
 * throw. A path given here goes only into the message: Path() and Cause() stay empty until someone
 * sets them.
 */
#include "base/exceptions.h"

#include <cstring>

namespace orvandel {

EConvertError InvalidInteger(std::string_view text) {
  return EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

EFCreateError CannotCreateFile(std::string_view path) {
  return EFCreateError("Cannot create file " + std::string(path));
}

EFOpenError CannotOpenFile(std::string_view path) {
  return EFOpenError("Cannot open file " + std::string(path));
}

// `extension` comes without its dot, which the message adds: "gif" reads as "(.gif)".
EInvalidGraphic UnknownExtension(std::string_view extension) {
  return EInvalidGraphic("Unknown picture file extension (." + std::string(extension) + ")");
}

EInvalidGraphic InvalidBitmap() { return EInvalidGraphic("Bitmap image is not valid"); }

EInvalidGraphic InvalidImage(std::string_view kind) {
  return EInvalidGraphic(std::string(kind) + " image is not valid");
}

EInvalidGraphic NoSuchPage(int page, std::string_view path) {
  return EInvalidGraphic("There is no page " + std::to_string(page) + " in " + std::string(path));
}

EReadError StreamReadError() { return EReadError("Stream read error"); }

EWriteError StreamWriteError() { return EWriteError("Stream write error"); }

EJPEG JpegError(int code) { return EJPEG("JPEG error #" + std::to_string(code)); }

EOutOfResources OutOfResources() { return EOutOfResources("Out of system resources"); }

EComponentError InvalidComponentRegistration() {
  return EComponentError("Invalid component registration");
}

std::string ErrnoText(int error_number) {
  // strerror is not thread-safe; workers may raise this concurrently.
  char buffer[256];
  // This strerror_r returns a pointer that need not point into `buffer`, so the result is what
  // counts, not the buffer. It is copied into the returned string before `buffer` goes out of
  // scope.
  return strerror_r(error_number, buffer, sizeof buffer);
}

EInOutError InOutError(int error_number) { return EInOutError(ErrnoText(error_number)); }

// Returned as the base class, so a handler for one of the derived types does not catch it.
// ErrorBoxText adds no full stop after the "!", which sorts below ".".
Exception CannotCreateFolder(std::string_view folder) {
  return Exception("Cannot create " + std::string(folder) + "!");
}

Exception CannotLoadLibrary(std::string_view library) {
  return Exception("Cannot load library " + std::string(library));
}

Exception CannotNameOutputs(std::string_view path) {
  return Exception("Cannot name the outputs of " + std::string(path));
}

Exception NoNamingField(std::string_view name, std::string_view field_file) {
  return Exception("No barcode field is named " + std::string(name) + " in " +
                   std::string(field_file));
}

EAlignError CannotAlign(std::string_view path) {
  return EAlignError("Cannot align " + std::string(path) + " to the reference page");
}

EAlignError UnusableReference(std::string_view path) {
  return EAlignError("Cannot align pages to the reference page " + std::string(path));
}

EAlignError CannotAlignToAnyForm(std::string_view path) {
  return EAlignError("Cannot align " + std::string(path) + " to any form");
}

EAlignError UnusableForms(std::string_view folder) {
  return EAlignError("Cannot use the forms of " + std::string(folder));
}

}  // namespace orvandel
