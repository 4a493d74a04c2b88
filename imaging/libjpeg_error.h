#pragma once

// Fatal-error handling shared by the engine's libjpeg objects (compression and decompression).

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

namespace orvandel::libjpeg {

/// libjpeg is C: a C++ exception must not unwind through its frames. Its fatal errors jump
/// back to the setjmp on `jump`, which throws from there; `pub.msg_code` then holds the
/// error's code and `message` its text. Warnings about damaged data are counted, and the first
/// one's text is kept.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char first_warning[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void ErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  errors->pub.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Trace messages (levels 0 and up) are ignored.
inline void EmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  if (errors->pub.num_warnings++ == 0) errors->pub.format_message(info, errors->first_warning);
}
inline void IgnoreOutput(j_common_ptr) {}

/// Sets up `errors` to jump on fatal errors and to keep warnings; the result goes to the
/// libjpeg object's `err` before the object is created.
inline jpeg_error_mgr* UseErrorManager(ErrorManager& errors) {
  jpeg_error_mgr* manager = jpeg_std_error(&errors.pub);
  manager->error_exit = ErrorExit;
  manager->emit_message = EmitMessage;
  manager->output_message = IgnoreOutput;
  return manager;
}

}  // namespace orvandel::libjpeg
