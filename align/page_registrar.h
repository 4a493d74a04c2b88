#pragma once

#include <complex>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"

#include "align/affine.h"
#include "align/fourier.h"
#include "align/gray_image.h"
#include "align/held_page.h"
#include "align/reference_page.h"
#include "align/similarity.h"

namespace orvandel {

/// How well a page matched the reference page.
struct Registration {
  /// Maps reference pixel coordinates to the page's (as held: turned upright after Upright).
  Affine transform;
  /// Distinctive places of the reference found on the page where the transform puts them.
  int matched = 0;
  /// Distinctive places the reference offers.
  int places = 0;
  /// matched / places.
  double confidence = 0;
  /// Whether enough places agree for the transform to be trusted.
  bool aligned = false;
  /// Aligned, but on few enough places that a person should look at the page.
  bool weak = false;
  /// Quarter turns clockwise (as seen) by which the page lay turned from upright, 0–3.
  int turns = 0;
};

/// Registers pages against one reference page; one object serves one thread and keeps its
/// buffers from one page to the next.
class PageRegistrar {
 public:
  explicit PageRegistrar(const ReferencePage& reference);
  /// Finds the transform from the reference to `page`, decoded with the factor
  /// reference.PageFactor(page's size). The page may lie upside down, or turned a quarter when
  /// its shape is the reference's turned; the transform then includes the turn.
  Registration Register(const HeldPage& page);
  /// The same, and an aligned page that lay turned is turned upright in memory, the
  /// transform mapping onto it as turned (`turns` still says how it lay).
  Registration Upright(HeldPage& page);

 private:
  // The phase correlation's transform from the reference to the page, starting from `guess`,
  // and the height of its peak (comparable between guesses).
  Affine Coarse(const HeldPage& page, const Affine& guess, float& peak);
  // From the coarse transform of a guess on: the medium and fine levels and the checks.
  Registration Settle(const HeldPage& page, const Affine& guess, Affine transform);
  // Matches every place with its template at one level within `radius` pixels of where
  // `transform` puts it, then fits robustly; returns the number matched.
  int Refine(const HeldPage& page, bool fine, int radius, Affine& transform, bool& stretched);
  // Searches the window of samples for the template; the offset of the best match within
  // ± radius, subpixel, and its correlation.
  double Match(const std::vector<float>& pattern, int size, int radius, Point& offset);

  // A first guess, where the coarse search put it, and how sure that was.
  struct Guess {
    Affine guess;
    Affine coarse;
    float peak = 0;
    int turns = 0;
  };

  const ReferencePage& reference_;
  // The page's coarse level as ink, and the ink of its paper.
  GrayImage coarse_;
  float paper_ink_ = 0;
  std::vector<Guess> guesses_;
  FourierArray<float> picture_;
  FourierArray<std::complex<float>> spectrum_;
  FourierArray<std::complex<float>> product_;
  // The correlation of the best angle so far.
  FourierArray<float> best_picture_;
  std::vector<float> peaks_;
  std::vector<float> values_;
  std::vector<float> window_;
  // The gray pixels under a window of the full size.
  GrayImage box_;
  std::vector<float> scores_;
  std::vector<double> sums_, squares_;
};

/// The one failure of a page that is not aligned: "Cannot align %s to the reference page"
/// (`path`), with the places found as its cause.
EAlignError NotAligned(const Registration& registration, std::string_view path);

}  // namespace orvandel
