/*
 * Wraps FFTW's single-precision transforms of square real pictures. The constructor plans both
 * directions on scratch arrays that are freed when it returns; Forward and Inverse then run those
 * plans on the caller's arrays, which must be aligned like the scratch ones. Making and destroying
 * plans share one mutex, while running them takes no lock.
 */
#include "align/fourier.h"

#include <fftw3.h>

#include <mutex>
#include <new>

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

}  // namespace orvandel
