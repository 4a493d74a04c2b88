#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include "regions/region_table.h"

namespace orvandel {

/// Where a page lies in a view: the zoom (view pixels per page pixel) and the view point of the
/// page's top-left corner. A value: zooming or panning gives a new viewport.
struct PageViewport {
  static constexpr double kMinZoom = 1.0 / 64;
  static constexpr double kMaxZoom = 32.0;

  double zoom = 1.0;
  QPointF offset;

  /// A viewport at `zoom`. At a whole zoom of 1 or more the page's corner goes on a whole view
  /// pixel, so that page pixels are drawn as whole squares, unblurred; other zooms keep the
  /// exact point, so that zooming about the cursor does not drift.
  static PageViewport At(double zoom, QPointF offset);
  /// The whole page of `page` pixels centred in a view of `view` pixels.
  static PageViewport Fitted(QSize page, QSize view);

  /// Zoomed by `factor`, within kMinZoom … kMaxZoom, keeping the page point under `anchor`
  /// (view coordinates) in place.
  PageViewport ZoomedAbout(double factor, QPointF anchor) const;
  /// Moved by `delta` view pixels.
  PageViewport Panned(QPointF delta) const { return At(zoom, offset + delta); }

  /// The page pixel at a view point (it may lie off the page).
  QPoint PixelAt(QPointF point) const;
  /// Where the centre of page pixel `pixel` lies in the view.
  QPoint ViewPoint(QPoint pixel) const;
  /// The view rectangle of a region; one with its corners swapped covers the same pixels.
  QRectF ViewRect(const Region& region) const;

  bool operator==(const PageViewport&) const = default;
};

}  // namespace orvandel
