#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orvandel {

/// Base of every failure the engine raises; what() is the text the operator sees. A failure
/// may also tell which file or folder it concerns and its cause in words (the OS's or the
/// library's text), for a second line under the message.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}

  /// The image or folder the failure concerns; "" when not known.
  const std::string& Path() const { return path_; }
  void SetPath(std::string path) { path_ = std::move(path); }
  /// Why, in words; "" when the message says it all.
  const std::string& Cause() const { return cause_; }
  void SetCause(std::string cause) { cause_ = std::move(cause); }

 private:
  std::string path_;
  std::string cause_;
};

/// `error` with its cause in words.
template <typename Error>
Error WithCause(Error error, std::string cause) {
  error.SetCause(std::move(cause));
  return error;
}

/// The OS's text for errno `error_number` ("No space left on device").
std::string ErrnoText(int error_number);

// clang-format off: one line a class reads as the list it is.
class EConvertError : public Exception {
  using Exception::Exception;
};
class EInOutError : public Exception {
  using Exception::Exception;
};
class EFCreateError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public Exception {
  using Exception::Exception;
};
class EReadError : public Exception {
  using Exception::Exception;
};
class EWriteError : public Exception {
  using Exception::Exception;
};
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
class EJPEG : public Exception {
  using Exception::Exception;
};
class EOutOfResources : public Exception {
  using Exception::Exception;
};
class EComponentError : public Exception {
  using Exception::Exception;
};
class EAlignError : public Exception {
  using Exception::Exception;
};
// clang-format on

// Every message text is built here and nowhere else.

/// "'%s' is not a valid integer value"
EConvertError InvalidInteger(std::string_view text);
/// "Cannot create file %s"
EFCreateError CannotCreateFile(std::string_view path);
/// "Cannot open file %s"
EFOpenError CannotOpenFile(std::string_view path);
/// "Unknown picture file extension (.%s)"
EInvalidGraphic UnknownExtension(std::string_view extension);
/// "Bitmap image is not valid"
EInvalidGraphic InvalidBitmap();
/// "%s image is not valid" for a TIFF, PNG or PDF file that cannot be read; the cause names
/// the page and what is wrong with it.
EInvalidGraphic InvalidImage(std::string_view kind);
/// "There is no page %d in %s" for a page a file does not hold; the cause says how many it
/// holds.
EInvalidGraphic NoSuchPage(int page, std::string_view path);
/// "Stream read error"
EReadError StreamReadError();
/// "Stream write error"
EWriteError StreamWriteError();
/// "JPEG error #%d" with libjpeg's message code.
EJPEG JpegError(int code);
/// "Out of system resources"
EOutOfResources OutOfResources();
/// "Invalid component registration"
EComponentError InvalidComponentRegistration();
/// The OS's text for errno `error_number`.
EInOutError InOutError(int error_number);
/// "Cannot create " + folder + "!"
Exception CannotCreateFolder(std::string_view folder);
/// "Cannot load library %s" with the library's file name.
Exception CannotLoadLibrary(std::string_view library);
/// "Cannot name the outputs of %s" with the source's path: the value they are named by
/// (--name-by) cannot be read or makes no file name.
Exception CannotNameOutputs(std::string_view path);
/// "No barcode field is named %s in %s" with the name and the field file's path.
Exception NoNamingField(std::string_view name, std::string_view field_file);
/// "Cannot align %s to the reference page" with the page's path.
EAlignError CannotAlign(std::string_view path);
/// "Cannot align pages to the reference page %s" with the reference page's path.
EAlignError UnusableReference(std::string_view path);
/// "Cannot align %s to any form" with the page's path.
EAlignError CannotAlignToAnyForm(std::string_view path);
/// "Cannot use the forms of %s" with the forms folder's path.
EAlignError UnusableForms(std::string_view folder);

}  // namespace orvandel
