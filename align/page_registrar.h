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
  /// The places matched at full size, each from where it lies on the reference to where it
  /// was found on the page (as the transform maps), whether they agree with the transform or
  /// not: how well the transform fits near a region.
  std::vector<Correspondence> found;
  /// Why a page whose places agree on a transform is not aligned all the same (the transform
  /// lies beyond the limits a page may move: "the page is turned 8.02°, more than 4°"); ""
  /// when it is aligned or too few places agree.
  std::string beyond;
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
  /// Registers a region on its own once the page is registered by `transform`: finds the
  /// places `around` it (ReferencePage::PlacesAround) within kLocalRadius reference pixels of
  /// where the transform puts them, each surely (one top in its search), and takes the
  /// transform most of them agree with within kLocalAgreement page pixels: a shift of the
  /// page's transform, or an affine change of it (turning by at most half a degree and
  /// stretching by at most 2 %) that at least four places agree with. True when at least two
  /// agree and at most a third of those found do not; `local` is then that transform.
  /// Otherwise `why`, when given, says what the places showed: how many were found on the
  /// page, ambiguous or not matched, and how many of those found agree ("of the 4 places of
  /// the print around it 2 are found on the page, 2 are ambiguous (...) and 0 do not match; no
  /// two of those found agree within 1 pixel").
  bool PlaceRegion(const HeldPage& page, const Affine& transform,
                   const std::vector<ReferencePage::Place>& around, Affine& local,
                   std::string* why = nullptr);

  static constexpr int kLocalRadius = 6;
  static constexpr double kLocalAgreement = 1;

 private:
  // A first guess, where the coarse search put it, and how sure that was.
  struct Guess {
    Affine guess;
    Affine coarse;
    float peak = 0;
    int turns = 0;
  };
  // The coarse searches of the first guesses (`wider`: of the guesses that follow when none
  // of those aligned surely), added to `guesses_`.
  void AddGuesses(const HeldPage& page, bool wider);
  // The phase correlation from the reference to the page starting from `guess`: its best
  // peak's transform, and (`second`) that of the highest other peak, apart from the best.
  void Coarse(const HeldPage& page, const Guess& guess, Guess& best, Guess* second);
  // Settles the guesses from `first` on, best peak first, up to kGuessesTried of them: the
  // first that aligns surely, or the best of those tried.
  Registration TryGuesses(const HeldPage& page, std::size_t first);
  // From the coarse transform of a guess on: the medium and fine levels and the checks.
  Registration Settle(const HeldPage& page, const Affine& guess, Affine transform);
  // Matches every place with its template at one level within `radius` pixels of where
  // `transform` puts it, then fits robustly; returns the number matched.
  int Refine(const HeldPage& page, bool fine, int radius, Affine& transform, bool& stretched);
  // Searches the window of samples for the template; the offset of the best match within
  // ± radius, subpixel, and its correlation; -1 when the match is no evidence, `ambiguous`
  // (when given) then saying whether that is for a second top almost as high as the best.
  double Match(const std::vector<float>& pattern, int size, int radius, Point& offset,
               bool* ambiguous = nullptr);

  const ReferencePage& reference_;
  // The page's coarse level as ink, and the ink of its paper.
  GrayImage coarse_;
  float paper_ink_ = 0;
  std::vector<Guess> guesses_;
  // The second peaks of the first guesses' coarse searches, tried among the wider guesses.
  std::vector<Guess> seconds_;
  // The places matched at full size by the last refinement.
  std::vector<Correspondence> found_;
  std::vector<Correspondence> local_pairs_;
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
/// (`path`), with its cause: the limit the transform lies beyond, or the places found.
EAlignError NotAligned(const Registration& registration, std::string_view path);

/// The failure of a page aligned only weakly (fewer than kSureMatched places agreeing), which
/// is not cut unless weak fits are accepted: "Cannot align %s to the reference page", the
/// places agreeing as its cause.
EAlignError WeaklyAligned(const Registration& registration, std::string_view path);

/// What a weak fit's refusal says of it: "10 of 33 `places` agree, 14 are needed to be sure
/// (--accept-weak cuts such pages with a warning)".
std::string WeakAgreement(const Registration& registration, std::string_view places);

/// Below this many places agreeing an aligned page is weak.
inline constexpr int kSureMatched = 14;

/// The limits of where a page may lie against the reference page: turned by up to
/// kLargestTurn degrees from upright (or from a quarter or half turn), its scale within
/// kLargestScaleChange of what its size makes likely (see PageRegistrar), and stretched or
/// sheared by up to kLargestStretch beyond that.
inline constexpr double kLargestTurn = 4;
inline constexpr double kLargestScaleChange = 0.1;
inline constexpr double kLargestStretch = 0.06;

}  // namespace orvandel
