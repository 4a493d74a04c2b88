#pragma once

#include <complex>
#include <cstddef>
#include <memory>

namespace orvandel {

/// Memory aligned for FFTW's vector code, as its plans require of every array they run on.
struct FourierDeleter {
  void operator()(void* memory) const;
};
template <typename T>
using FourierArray = std::unique_ptr<T[], FourierDeleter>;
FourierArray<float> NewRealArray(std::size_t count);
FourierArray<std::complex<float>> NewComplexArray(std::size_t count);

/// Discrete Fourier transforms of size × size real pictures and back, planned once and then run
/// by any number of threads at once on their own arrays (made by the functions above).
class Fourier2d {
 public:
  explicit Fourier2d(int size);
  Fourier2d(const Fourier2d&) = delete;
  Fourier2d& operator=(const Fourier2d&) = delete;
  ~Fourier2d();

  int Size() const { return size_; }
  /// Values a spectrum holds: size × (size / 2 + 1).
  std::size_t Bins() const { return static_cast<std::size_t>(size_) * (size_ / 2 + 1); }
  std::size_t Pixels() const { return static_cast<std::size_t>(size_) * size_; }
  void Forward(float* picture, std::complex<float>* spectrum) const;
  /// Unnormalized (every value size² times too large); overwrites `spectrum`.
  void Inverse(std::complex<float>* spectrum, float* picture) const;

 private:
  int size_;
  void* forward_;
  void* inverse_;
};

/// Each of the `bins` values of `spectrum` scaled to unit length, times its weight in `weights`
/// when given; a bin of almost no power becomes 0. The product of two such spectra, one
/// conjugated, is the spectrum of their phase correlation.
void Whiten(std::complex<float>* spectrum, const float* weights, std::size_t bins);

/// product[i] = first[i] × conj(second[i]) for the `bins` values.
void CrossPower(const std::complex<float>* first, const std::complex<float>* second,
                std::size_t bins, std::complex<float>* product);

}  // namespace orvandel
