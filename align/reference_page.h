#pragma once

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "align/fourier.h"
#include "align/gray_image.h"
#include "align/held_page.h"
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
  /// matched / places, and whether that is enough to trust the transform.
  double confidence = 0;
  bool aligned = false;
};

class PageRegistrar;

/// The page the regions were drawn on, analysed once for registering pages against it: reduced
/// gray copies, the spectra of its coarsest copy turned by each angle searched, and a few dozen
/// distinctive places (corners, crossings and print of the form) spread over the page. Read
/// only after construction, so any number of threads register pages against one object.
class ReferencePage {
 public:
  /// Analyses a page decoded into `page` with the factor MediumFactor().
  explicit ReferencePage(const HeldPage& page);
  /// Loads and analyses the picture at `path`; fails as LoadPicture does.
  static std::unique_ptr<ReferencePage> Load(const std::string& path);

  static constexpr int MediumFactor() { return kMediumFactor; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  /// The factor by which a page of width × height pixels is reduced for its search: the
  /// reference's, times the page's size against the reference's.
  int PageFactor(int width, int height) const;
  /// The distinctive places found.
  int PlaceCount() const { return static_cast<int>(places_.size()); }

 private:
  friend class PageRegistrar;

  static constexpr int kMediumFactor = 4;
  static constexpr int kMediumPatch = 16;
  static constexpr int kFinePatch = 32;
  static constexpr int kFourierSize = 128;

  // A distinctive place: its templates at the medium level and at full size, each with zero
  // mean and unit norm, and where they lie (top-left pixel).
  struct Place {
    int medium_x = 0, medium_y = 0;
    int fine_x = 0, fine_y = 0;
    std::vector<float> medium;
    std::vector<float> fine;
  };

  void FindPlaces(const HeldPage& page);
  void MakeSpectra();

  int width_ = 0, height_ = 0;
  GrayImage medium_;
  // The coarse level: the medium level reduced by coarse_factor_, as ink (0 = paper).
  int coarse_factor_ = 1;
  GrayImage coarse_ink_;
  // Where the coarse level lies in the Fourier picture (so that a shift either way fits).
  int offset_x_ = 0, offset_y_ = 0;
  std::vector<double> angles_;
  std::unique_ptr<Fourier2d> fourier_;
  std::vector<FourierArray<std::complex<float>>> spectra_;
  // The weight of each frequency in the correlation: low ones count most, so that the layout
  // as a whole decides rather than a periodic detail (rows of text, table lines).
  std::vector<float> band_;
  std::vector<Place> places_;
};

/// Registers pages against one reference page; one object serves one thread and keeps its
/// buffers from one page to the next.
class PageRegistrar {
 public:
  explicit PageRegistrar(const ReferencePage& reference);
  /// Finds the transform from the reference to `page`, decoded with the factor
  /// reference.PageFactor(page's size).
  Registration Register(const HeldPage& page);
  /// The same, failing with "Cannot align %s to the reference page" (`path`) when the page
  /// does not match well enough: a blank page, another form, a page upside down.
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
