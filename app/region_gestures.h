#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include "regions/region_table.h"

namespace orvandel {

/// What the mouse does to a region on the page, as functions of page pixels.

/// Edges of a region that a resize moves, as bits.
enum RegionEdge { kLeftEdge = 1, kTopEdge = 2, kRightEdge = 4, kBottomEdge = 8 };

/// The region a drawing drag from page pixel `from` to `to` gives on a page of `page` pixels:
/// both pixels under the ends belong to it, and it stays on the page.
Region DrawnRegion(QPoint from, QPoint to, QSize page);
/// `region` moved by `delta` page pixels.
Region MovedRegion(const Region& region, QPoint delta);
/// `region` with the edges in `edges` moved by `delta` page pixels; an edge stops one pixel
/// before the opposite one, so the region keeps an area.
Region ResizedRegion(const Region& region, int edges, QPoint delta);
/// The edges of `rect` (view coordinates) within `grab` view pixels of `point`; 0 when the
/// point is not near the rectangle. A small rectangle gives the nearer edge the grab, so both
/// edges stay reachable.
int EdgesAt(const QRectF& rect, QPointF point, double grab);

}  // namespace orvandel
