/*
 * Computes regions from mouse drags in page pixels, without any state. A region's X2 and Y2 lie
 * one past its last pixel. A resize uses two steps: EdgesAt turns the grab point into edge bits,
 * and ResizedRegion moves those edges.
 */
#include "app/region_gestures.h"

#include <algorithm>
#include <cmath>

namespace orvandel {

// Needs a page of at least 1 × 1 pixel, as the clamp's bounds would cross otherwise. On a page 100
// wide, a drag from x=120 to x=40 clamps to 99 and 40 and gives X1=40, X2=100.
Region DrawnRegion(QPoint from, QPoint to, QSize page) {
  const QPoint a(std::clamp(from.x(), 0, page.width() - 1),
                 std::clamp(from.y(), 0, page.height() - 1));
  const QPoint b(std::clamp(to.x(), 0, page.width() - 1), std::clamp(to.y(), 0, page.height() - 1));
  return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()) + 1,
          std::max(a.y(), b.y()) + 1};
}

// Keeps the size but does not hold the region on the page.
Region MovedRegion(const Region& region, QPoint delta) {
  return {region.X1 + delta.x(), region.Y1 + delta.y(), region.X2 + delta.x(),
          region.Y2 + delta.y()};
}

Region ResizedRegion(const Region& region, int edges, QPoint delta) {
  Region r = region;
  // With X1=10 and X2=30, a left edge dragged by 50 stops at 29.
  if (edges & kLeftEdge) r.X1 = std::min(r.X1 + delta.x(), r.X2 - 1);
  if (edges & kRightEdge) r.X2 = std::max(r.X2 + delta.x(), r.X1 + 1);
  if (edges & kTopEdge) r.Y1 = std::min(r.Y1 + delta.y(), r.Y2 - 1);
  if (edges & kBottomEdge) r.Y2 = std::max(r.Y2 + delta.y(), r.Y1 + 1);
  return r;
}

int EdgesAt(const QRectF& rect, QPointF point, double grab) {
  // Both axes must be near: a point level with the top edge but far to the side grabs nothing.
  const bool in_x = point.x() > rect.left() - grab && point.x() < rect.right() + grab;
  const bool in_y = point.y() > rect.top() - grab && point.y() < rect.bottom() + grab;
  if (!in_x || !in_y) return 0;
  int edges = 0;
  const double left = std::abs(point.x() - rect.left());
  const double right = std::abs(point.x() - rect.right());
  // On a rectangle narrower than the grab both sides qualify; the nearer wins, and a tie goes to
  // the left.
  if (left <= grab && left <= right) {
    edges |= kLeftEdge;
  } else if (right <= grab) {
    edges |= kRightEdge;
  }
  const double top = std::abs(point.y() - rect.top());
  const double bottom = std::abs(point.y() - rect.bottom());
  if (top <= grab && top <= bottom) {
    edges |= kTopEdge;
  } else if (bottom <= grab) {
    edges |= kBottomEdge;
  }
  return edges;
}

}  // namespace orvandel
