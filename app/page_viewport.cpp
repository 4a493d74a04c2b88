/*
 * Converts between page and view by view = offset + page * zoom, and builds each new viewport
 * through At, so that the rounding at whole zooms holds after fitting, zooming and panning alike.
 */
#include "app/page_viewport.h"

#include <algorithm>
#include <cmath>

namespace orvandel {

PageViewport PageViewport::At(double zoom, QPointF offset) {
  const bool whole = zoom >= 1.0 && zoom == std::floor(zoom);
  return {zoom, whole ? QPointF(std::round(offset.x()), std::round(offset.y())) : offset};
}

PageViewport PageViewport::Fitted(QSize page, QSize view) {
  // The tighter side decides: 2000 x 1000 in a 500 x 500 view gives 0.25, with offset (0, 125).
  // The page must not be empty, as its sides are divisors.
  const double zoom = std::min(static_cast<double>(view.width()) / page.width(),
                               static_cast<double>(view.height()) / page.height());
  return At(zoom, QPointF((view.width() - page.width() * zoom) / 2,
                          (view.height() - page.height() * zoom) / 2));
}

PageViewport PageViewport::ZoomedAbout(double factor, QPointF anchor) const {
  // Clamped before the offset is worked out, so the anchor also holds at a limit.
  const double zoomed = std::clamp(zoom * factor, kMinZoom, kMaxZoom);
  const QPointF page_point = (anchor - offset) / zoom;
  return At(zoomed, anchor - page_point * zoomed);
}

QPoint PageViewport::PixelAt(QPointF point) const {
  const QPointF page_point = (point - offset) / zoom;
  // A bare cast would turn -0.3 into 0, a pixel on the page; floor gives -1.
  return QPoint(static_cast<int>(std::floor(page_point.x())),
                static_cast<int>(std::floor(page_point.y())));
}

QPoint PageViewport::ViewPoint(QPoint pixel) const {
  const QPointF centre = offset + (QPointF(pixel) + QPointF(0.5, 0.5)) * zoom;
  return QPoint(static_cast<int>(std::floor(centre.x())), static_cast<int>(std::floor(centre.y())));
}

QRectF PageViewport::ViewRect(const Region& region) const {
  const double left = std::min(region.X1, region.X2);
  const double top = std::min(region.Y1, region.Y2);
  const double right = std::max(region.X1, region.X2);
  const double bottom = std::max(region.Y1, region.Y2);
  return QRectF(offset + QPointF(left, top) * zoom,
                QSizeF((right - left) * zoom, (bottom - top) * zoom));
}

}  // namespace orvandel
