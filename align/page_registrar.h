#pragma once

#include <complex>
#include <string>
#include <vector>

#include "align/fourier.h"
#include "align/gray_image.h"
#include "align/held_page.h"
#include "align/reference_page.h"
#include "align/similarity.h"

namespace orvandel {

/// How well a page matched the reference page.
struct Registration {
  /// Maps reference pixel coordinates to the page's.
  Similarity transform;
  /// Distinctive places of the reference found on the page where the transform puts them.
  int matched = 0;
  /// Distinctive places the reference offers.
  int places = 0;
  /// matched / places.
  double confidence = 0;
  /// Whether enough places agree for the transform to be trusted.
  bool aligned = false;
};

/// Registers pages against one reference page; one object serves one thread and keeps its
/// buffers from one page to the next.
class PageRegistrar {
 public:
  explicit PageRegistrar(const ReferencePage& reference);
  /// Finds the transform from the reference to `page`, decoded with the factor
  /// reference.PageFactor(page's size).
  Registration Register(const HeldPage& page);
  /// The same, failing with "Cannot align %s to the reference page" (`path`), the places found
  /// as its cause, when the page does not match well enough (a blank page, another form, a page
  /// upside down): the one rule for a page that is not aligned.
  Similarity Align(const HeldPage& page, const std::string& path);

 private:
  Similarity Coarse(const HeldPage& page, const Similarity& guess);
  // Matches every place with its template at one level within `radius` pixels of where
  // `transform` puts it, then fits a similarity robustly; returns the number matched.
  int Refine(const HeldPage& page, bool fine, int radius, Similarity& transform);
  // Searches the window of samples for the template; the offset of the best match within
  // ± radius, subpixel, and its correlation.
  double Match(const std::vector<float>& pattern, int size, int radius, Point& offset);

  const ReferencePage& reference_;
  GrayImage coarse_;
  FourierArray<float> picture_;
  FourierArray<std::complex<float>> spectrum_;
  FourierArray<std::complex<float>> product_;
  // The correlation of the best angle so far.
  FourierArray<float> best_picture_;
  std::vector<float> peaks_;
  std::vector<float> values_;
  std::vector<float> window_;
  std::vector<float> scores_;
  std::vector<double> sums_, squares_;
};

}  // namespace orvandel
