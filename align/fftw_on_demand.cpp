// FFTW's functions that the Fourier transforms call, bound to the library the first time one
// is called. Only aligning runs use FFTW, and linking it would load it into every process at
// start, which costs more than cutting a small JPEG page.

#include <dlfcn.h>
#include <fftw3.h>

#include "base/exceptions.h"

namespace {

constexpr const char* kFftwLibrary = "libfftw3f.so.3";

struct Fftw {
  decltype(&::fftwf_malloc) malloc;
  decltype(&::fftwf_free) free;
  decltype(&::fftwf_plan_dft_r2c_2d) plan_r2c;
  decltype(&::fftwf_plan_dft_c2r_2d) plan_c2r;
  decltype(&::fftwf_destroy_plan) destroy_plan;
  decltype(&::fftwf_execute_dft_r2c) execute_r2c;
  decltype(&::fftwf_execute_dft_c2r) execute_c2r;
};

template <typename Function>
void Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) {
    throw orvandel::WithCause(orvandel::CannotLoadLibrary(kFftwLibrary), ::dlerror());
  }
}

// Loaded once, from whichever thread comes first, and never unloaded.
const Fftw& Loaded() {
  static const Fftw fftw = [] {
    void* library = ::dlopen(kFftwLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      throw orvandel::WithCause(orvandel::CannotLoadLibrary(kFftwLibrary), ::dlerror());
    }
    Fftw bound;
    Bind(library, "fftwf_malloc", bound.malloc);
    Bind(library, "fftwf_free", bound.free);
    Bind(library, "fftwf_plan_dft_r2c_2d", bound.plan_r2c);
    Bind(library, "fftwf_plan_dft_c2r_2d", bound.plan_c2r);
    Bind(library, "fftwf_destroy_plan", bound.destroy_plan);
    Bind(library, "fftwf_execute_dft_r2c", bound.execute_r2c);
    Bind(library, "fftwf_execute_dft_c2r", bound.execute_c2r);
    return bound;
  }();
  return fftw;
}

}  // namespace

extern "C" {

void* fftwf_malloc(size_t n) { return Loaded().malloc(n); }
void fftwf_free(void* p) { Loaded().free(p); }
fftwf_plan fftwf_plan_dft_r2c_2d(int n0, int n1, float* in, fftwf_complex* out, unsigned flags) {
  return Loaded().plan_r2c(n0, n1, in, out, flags);
}
fftwf_plan fftwf_plan_dft_c2r_2d(int n0, int n1, fftwf_complex* in, float* out, unsigned flags) {
  return Loaded().plan_c2r(n0, n1, in, out, flags);
}
void fftwf_destroy_plan(fftwf_plan p) { Loaded().destroy_plan(p); }
void fftwf_execute_dft_r2c(const fftwf_plan p, float* in, fftwf_complex* out) {
  Loaded().execute_r2c(p, in, out);
}
void fftwf_execute_dft_c2r(const fftwf_plan p, fftwf_complex* in, float* out) {
  Loaded().execute_c2r(p, in, out);
}

}  // extern "C"
