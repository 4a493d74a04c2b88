#pragma once

// Fatal-error handling shared by the engine's libjpeg objects (compression and decompression).

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

namespace orvandel::libjpeg {

/// libjpeg is C: a C++ exception must not unwind through its frames. Its fatal errors jump
/// back to the setjmp on `jump`, which throws from there; `pub.msg_code` then holds the
/// error's code.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] inline void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (such as the end of a truncated file) and trace messages are ignored.
inline void IgnoreMessage(j_common_ptr, int) {}
inline void IgnoreOutput(j_common_ptr) {}

/// Sets up `errors` to jump on fatal errors and ignore the rest; the result goes to the
/// libjpeg object's `err` before the object is created.
inline jpeg_error_mgr* UseErrorManager(ErrorManager& errors) {
  jpeg_error_mgr* manager = jpeg_std_error(&errors.pub);
  manager->error_exit = ErrorExit;
  manager->emit_message = IgnoreMessage;
  manager->output_message = IgnoreOutput;
  return manager;
}

}  // namespace orvandel::libjpeg
