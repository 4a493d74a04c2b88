#pragma once

#include <complex>
#include <cstdint>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "align/fourier.h"
#include "align/gray_image.h"
#include "regions/region.h"
#include "align/held_page.h"
#include "align/row_band.h"

namespace orvandel {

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

  /// A page is aligned when at least this many places agree on one transform within the full
  /// size's tolerance, so a reference with fewer places can align no page. Not a share of all
  /// places: on a heavily filled form most places may lie on the filling, while chance
  /// agreement of this many places on another form or a blank page has not been seen.
  static constexpr int kLeastMatched = 7;

  static constexpr int MediumFactor() { return kMediumFactor; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  /// The factor by which a page of width × height pixels is reduced for its search: the
  /// reference's, times the page's size against the reference's.
  int PageFactor(int width, int height) const;
  /// The distinctive places found.
  int PlaceCount() const { return static_cast<int>(places_.size()); }
  /// The reference as far as rows `searched` show it, for pages of which only those rows are
  /// decoded: the coarse level blank elsewhere, and places chosen more densely than over the
  /// whole page among those lying within rows `placed`. Read only, as this one. The band last
  /// made is kept and handed to every thread asking for the same rows, so that workers
  /// cutting the same regions analyse it once.
  std::shared_ptr<const ReferencePage> Band(RowBand searched, RowBand placed) const;

  static constexpr int kMediumPatch = 16;
  static constexpr int kFinePatch = 32;
  /// A distinctive place: its templates at the medium level and at full size, each with zero
  /// mean and unit norm, and where they lie (top-left pixel).
  struct Place {
    int medium_x = 0, medium_y = 0;
    int fine_x = 0, fine_y = 0;
    std::vector<float> medium;
    std::vector<float> fine;
  };
  /// How far around a region its own places are sought, in reference pixels.
  static constexpr int kAround = 48;
  /// The region widened by kAround is cut into kAroundCells × kAroundCells cells for its places.
  static constexpr int kAroundCells = 3;
  /// The places of the print around `region` (x1, y1, x2, y2: its pixels' edges), for
  /// registering the region on its own: the most distinctive of each cell of the region
  /// widened by kAround, within the page, up to nine; fewer or none where that is plain paper.
  /// Enough that a few of them matching wrong (print set anew in another weight, a filled-in
  /// mark) are outvoted by the rest.
  /// After KeepPlacesAround, the places kept for that region; none for another.
  std::vector<Place> PlacesAround(int x1, int y1, int x2, int y2) const;
  /// Finds the places around each of `regions` now and lets go of the pages they are found in
  /// (the full-size gray page and the medium level, some 6 MB for an A4 page at 200 dpi), so
  /// that a form among hundreds costs its signatures and templates only.
  void KeepPlacesAround(const std::vector<Region>& regions);

 private:
  friend class PageRegistrar;

  static constexpr int kMediumFactor = 4;
  static constexpr int kFourierSize = 128;

  ReferencePage(const ReferencePage& whole, RowBand searched, RowBand placed);
  // The best place of each cell of a grid of columns × rows over the page, by the corner
  // strength of the medium level's windows.
  std::vector<Place> FindPlaces(const GrayImage& strength, int columns, int rows) const;
  // The place whose medium window has its top-left at (x, y), its full-size template taken
  // where the print within is most distinctive; false when either template is flat or the
  // window reaches beyond the page.
  bool MakePlace(int medium_x, int medium_y, Place& place) const;
  void MakeSpectra();

  int width_ = 0, height_ = 0;
  // The medium level while the page is analysed; empty afterwards.
  GrayImage medium_;
  // The page's gray at full size, and the corner strength of the medium level's windows
  // (CornerStrength), kept for the places around regions; shared with bands.
  std::shared_ptr<const std::vector<std::uint8_t>> gray_;
  std::shared_ptr<const GrayImage> strength_;
  // The places around the regions given to KeepPlacesAround, by their edges x1, y1, x2, y2.
  bool kept_around_ = false;
  std::vector<std::pair<std::array<int, 4>, std::vector<Place>>> around_;
  // The coarse level: the medium level reduced by coarse_factor_, as ink (0 = paper).
  int coarse_factor_ = 1;
  GrayImage coarse_ink_;
  // Where the coarse level lies in the Fourier picture (so that a shift either way fits).
  int offset_x_ = 0, offset_y_ = 0;
  std::vector<double> angles_;
  std::unique_ptr<Fourier2d> fourier_;
  // Whitened (Whiten), and each frequency weighted in the correlation: low ones count most,
  // so that the layout as a whole decides rather than a periodic detail (rows of text, table
  // lines).
  std::vector<FourierArray<std::complex<float>>> spectra_;
  std::vector<Place> places_;
  // Places of a finer grid, from which a band takes its own.
  std::vector<Place> dense_places_;
  // The band last made, and the rows it was made for.
  struct KeptBand {
    std::mutex mutex;
    RowBand searched, placed;
    std::shared_ptr<const ReferencePage> band;
  };
  std::unique_ptr<KeptBand> kept_band_ = std::make_unique<KeptBand>();
};

}  // namespace orvandel
