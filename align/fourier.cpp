#include "align/fourier.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <new>

#include "align/wide_loops.h"

namespace orvandel {
namespace {

// FFTW's planner is not thread-safe; running plans is.
std::mutex planner_mutex;

template <typename T>
FourierArray<T> NewArray(std::size_t count) {
  void* memory = fftwf_malloc(count * sizeof(T));
  if (memory == nullptr) throw std::bad_alloc();
  return FourierArray<T>(static_cast<T*>(memory));
}

// Both types are two floats with the real part first, so the pointer can be reinterpreted without
// copying.
fftwf_complex* AsFftw(std::complex<float>* values) {
  return reinterpret_cast<fftwf_complex*>(values);
}

}  // namespace

void FourierDeleter::operator()(void* memory) const { fftwf_free(memory); }

FourierArray<float> NewRealArray(std::size_t count) { return NewArray<float>(count); }

FourierArray<std::complex<float>> NewComplexArray(std::size_t count) {
  return NewArray<std::complex<float>>(count);
}

Fourier2d::Fourier2d(int size) : size_(size) {
  FourierArray<float> picture = NewRealArray(Pixels());
  FourierArray<std::complex<float>> spectrum = NewComplexArray(Bins());
  // Estimated plans: the same algorithm on every run, so the same results.
  std::lock_guard lock(planner_mutex);
  // Planning with FFTW_ESTIMATE does not touch the arrays, so it does not matter that they are
  // uninitialised here.
  forward_ = fftwf_plan_dft_r2c_2d(size, size, picture.get(), AsFftw(spectrum.get()),
                                   FFTW_ESTIMATE);
  inverse_ = fftwf_plan_dft_c2r_2d(size, size, AsFftw(spectrum.get()), picture.get(),
                                   FFTW_ESTIMATE);
  if (forward_ == nullptr || inverse_ == nullptr) throw std::bad_alloc();
}

Fourier2d::~Fourier2d() {
  std::lock_guard lock(planner_mutex);
  fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
  fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
}

void Fourier2d::Forward(float* picture, std::complex<float>* spectrum) const {
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), picture, AsFftw(spectrum));
}

void Fourier2d::Inverse(std::complex<float>* spectrum, float* picture) const {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_), AsFftw(spectrum), picture);
}

// Both loops in real arithmetic, which the compiler runs several bins at a time (complex
// products would call the runtime for their special cases).
ORVANDEL_WIDE_LOOPS void Whiten(std::complex<float>* spectrum, const float* weights,
                                std::size_t bins) {
  // Below this power (of a spectrum of gray levels, where a dot of ink has thousands) a bin's
  // phase is noise.
  constexpr float kLeastPower = 1e-6f;
  float* values = reinterpret_cast<float*>(spectrum);
  for (std::size_t i = 0; i < bins; ++i) {
    const float re = values[2 * i], im = values[2 * i + 1];
    const float power = re * re + im * im;
    const float weight = weights != nullptr ? weights[i] : 1.0f;
    const float scale = power > kLeastPower ? weight / std::sqrt(power) : 0.0f;
    values[2 * i] = re * scale;
    values[2 * i + 1] = im * scale;
  }
}

ORVANDEL_WIDE_LOOPS void CrossPower(const std::complex<float>* first,
                                    const std::complex<float>* second, std::size_t bins,
                                    std::complex<float>* product) {
  const float* p = reinterpret_cast<const float*>(first);
  const float* r = reinterpret_cast<const float*>(second);
  float* out = reinterpret_cast<float*>(product);
  for (std::size_t i = 0; i < bins; ++i) {
    out[2 * i] = p[2 * i] * r[2 * i] + p[2 * i + 1] * r[2 * i + 1];
    out[2 * i + 1] = p[2 * i + 1] * r[2 * i] - p[2 * i] * r[2 * i + 1];
  }
}

}  // namespace orvandel
