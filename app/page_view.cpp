#include "app/page_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/region_commands.h"
#include "app/region_document.h"

namespace orvandel {
namespace {

constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 32.0;
constexpr double kWheelStep = 1.25;
// How near an edge of the selected region (view pixels) a press grabs it.
constexpr double kGrab = 5.0;
// A press moves this far (view pixels) before it counts as a drag.
constexpr double kDragStart = 3.0;
constexpr int kHandle = 6;
// Room a region's drawing takes beyond its rectangle: handles, outline and the number box.
constexpr int kLabelWidth = 44;
constexpr int kLabelHeight = 18;
const QColor kBackground(96, 96, 96);
const QColor kOutline(0, 110, 230);
const QColor kSelectedOutline(255, 140, 0);
const QColor kInvalidOutline(230, 0, 0);

// Columns X1 … X2 − 1 and rows Y1 … Y2 − 1; a region with its corners swapped spans the same
// lines the other way round.
QRect NormalRect(const Region& region) {
  const int left = std::min(region.X1, region.X2);
  const int top = std::min(region.Y1, region.Y2);
  return QRect(left, top, std::max(region.X1, region.X2) - left,
               std::max(region.Y1, region.Y2) - top);
}

}  // namespace

PageView::PageView(RegionDocument& document, QUndoStack& undo_stack, QWidget* parent)
    : QWidget(parent), document_(document), undo_stack_(undo_stack) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 150);
  connect(&document_, &RegionDocument::RegionChanged, this, &PageView::OnRegionChanged);
  connect(&document_, &RegionDocument::ListChanged, this, &PageView::OnListChanged);
}

void PageView::SetOverview(QImage overview, QSize page_size) {
  overview_ = std::move(overview);
  page_ = QImage();
  page_size_ = page_size;
  scaled_page_ = QImage();
  FitPage();
}

void PageView::SetPage(QImage page) {
  const bool completes_overview = !overview_.isNull() && page.size() == page_size_;
  page_ = std::move(page);
  page_size_ = page_.size();
  if (!completes_overview) {
    overview_ = QImage();
    scaled_page_ = QImage();
    FitPage();
    return;
  }
  // The view stays where the operator has it; only a zoom the overview cannot serve changes.
  if (zoom_ > static_cast<double>(overview_.width()) / page_size_.width()) UpdateScaledPage();
  update();
}

void PageView::SetSelected(int index) {
  if (index < -1 || index >= document_.Count()) index = -1;
  if (index == selected_) return;
  if (selected_ >= 0 && selected_ < document_.Count()) update(DirtyRect(document_.At(selected_)));
  selected_ = index;
  if (selected_ >= 0) update(DirtyRect(document_.At(selected_)));
  emit SelectionChanged(selected_);
}

void PageView::FitPage() {
  if (!HasPage()) return;
  const double zoom = std::min(static_cast<double>(width()) / page_size_.width(),
                               static_cast<double>(height()) / page_size_.height());
  const QPointF offset((width() - page_size_.width() * zoom) / 2,
                       (height() - page_size_.height() * zoom) / 2);
  SetZoom(zoom, offset);
  fitted_ = true;
}

void PageView::ShowActualSize() {
  const QPointF centre(width() / 2.0, height() / 2.0);
  ZoomAbout(1.0 / zoom_, centre);
}

void PageView::ZoomAbout(double factor, QPointF anchor) {
  const double zoom = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
  // The page point under the anchor stays under it.
  const QPointF page_point = (anchor - offset_) / zoom_;
  SetZoom(zoom, anchor - page_point * zoom);
}

QPoint PageView::ViewPoint(QPoint pixel) const {
  const QPointF centre = offset_ + (QPointF(pixel) + QPointF(0.5, 0.5)) * zoom_;
  return QPoint(static_cast<int>(std::floor(centre.x())), static_cast<int>(std::floor(centre.y())));
}

void PageView::SetZoom(double zoom, QPointF offset) {
  // At a whole zoom the page's corner goes on a whole view pixel, so that page pixels are drawn
  // as whole squares, unblurred; other zooms keep the exact point, so that zooming about the
  // cursor does not drift.
  const bool whole = zoom >= 1.0 && zoom == std::floor(zoom);
  offset_ = whole ? QPointF(std::round(offset.x()), std::round(offset.y())) : offset;
  fitted_ = false;
  if (zoom != zoom_ || scaled_page_.isNull()) {
    zoom_ = zoom;
    UpdateScaledPage();
  }
  update();
}

void PageView::UpdateScaledPage() {
  scaled_page_ = QImage();
  if (!HasPage() || zoom_ >= 1.0) return;
  const QSize size(std::max(1, static_cast<int>(std::lround(page_size_.width() * zoom_))),
                   std::max(1, static_cast<int>(std::lround(page_size_.height() * zoom_))));
  // The overview serves every zoom it need not enlarge for, and any zoom until the page comes.
  const bool overview_serves =
      !overview_.isNull() && (page_.isNull() || size.width() <= overview_.width());
  const QImage& source = overview_serves ? overview_ : page_;
  scaled_page_ = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPoint PageView::PixelAt(QPointF point) const {
  const QPointF page_point = (point - offset_) / zoom_;
  return QPoint(static_cast<int>(std::floor(page_point.x())),
                static_cast<int>(std::floor(page_point.y())));
}

QRectF PageView::ViewRect(const Region& region) const {
  const QRect rect = NormalRect(region);
  return QRectF(offset_ + QPointF(rect.left(), rect.top()) * zoom_,
                QSizeF(rect.width() * zoom_, rect.height() * zoom_));
}

QRect PageView::DirtyRect(const Region& region) const {
  const QRect rect = ViewRect(region).toAlignedRect();
  const QRect label(rect.topLeft(), QSize(kLabelWidth, kLabelHeight));
  return rect.united(label).adjusted(-kHandle - 2, -kHandle - 2, kHandle + 2, kHandle + 2);
}

int PageView::EdgesAt(QPointF point) const {
  if (selected_ < 0) return 0;
  const QRectF rect = ViewRect(document_.At(selected_));
  const bool in_x = point.x() > rect.left() - kGrab && point.x() < rect.right() + kGrab;
  const bool in_y = point.y() > rect.top() - kGrab && point.y() < rect.bottom() + kGrab;
  if (!in_x || !in_y) return 0;
  int edges = 0;
  // A small rectangle gives its nearer edge the grab, so both stay reachable.
  if (std::abs(point.x() - rect.left()) <= kGrab)
    edges |= kLeft;
  else if (std::abs(point.x() - rect.right()) <= kGrab)
    edges |= kRight;
  if (std::abs(point.y() - rect.top()) <= kGrab)
    edges |= kTop;
  else if (std::abs(point.y() - rect.bottom()) <= kGrab)
    edges |= kBottom;
  return edges;
}

// The selected region first, then the one drawn last (on top).
int PageView::RegionAt(QPointF point) const {
  if (selected_ >= 0 && ViewRect(document_.At(selected_)).contains(point)) return selected_;
  for (int i = document_.Count() - 1; i >= 0; --i) {
    if (ViewRect(document_.At(i)).contains(point)) return i;
  }
  return -1;
}

void PageView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect exposed = event->rect();
  painter.fillRect(exposed, kBackground);
  if (!HasPage()) {
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter,
                     QStringLiteral("開啟樣本頁（JPEG 或 BMP），或將影像檔拖放至此"));
  }
  if (!scaled_page_.isNull()) {
    painter.drawImage(offset_, scaled_page_);
  } else if (!overview_.isNull() && page_.isNull()) {
    painter.drawImage(QRectF(offset_, QSizeF(page_size_) * zoom_), overview_);
  } else if (!page_.isNull()) {
    // Only the page pixels under the exposed part are drawn, each a square of zoom² view
    // pixels (no smoothing: the operator sees pixel edges).
    const QRectF source((QPointF(exposed.topLeft()) - offset_) / zoom_,
                        QSizeF(exposed.size()) / zoom_);
    const QRect pixels = source.toAlignedRect().intersected(page_.rect());
    if (!pixels.isEmpty()) {
      const QRectF target(offset_ + QPointF(pixels.topLeft()) * zoom_,
                          QSizeF(pixels.size()) * zoom_);
      painter.drawImage(target, page_, QRectF(pixels));
    }
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < document_.Count(); ++i) {
    if (i != selected_ && DirtyRect(document_.At(i)).intersects(exposed)) {
      DrawRegion(painter, i, document_.At(i));
    }
  }
  if (selected_ >= 0) DrawRegion(painter, selected_, document_.At(selected_));
  if (drag_ == Drag::kDraw && dragged_) DrawRegion(painter, document_.Count(), rubber_);
}

void PageView::DrawRegion(QPainter& painter, int index, const Region& region) const {
  const bool valid = !HasPage() || region.IsOnPage(page_size_.width(), page_size_.height());
  const bool selected = index == selected_;
  const QColor outline = !valid ? kInvalidOutline : selected ? kSelectedOutline : kOutline;
  const QRectF rect = ViewRect(region);
  QColor fill = outline;
  fill.setAlpha(selected ? 70 : 45);
  painter.fillRect(rect, fill);
  if (!valid) painter.fillRect(rect, QBrush(outline, Qt::BDiagPattern));
  QPen pen(outline, selected ? 2 : 1, valid ? Qt::SolidLine : Qt::DashLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect);
  if (rect.width() < 1 || rect.height() < 1) {
    // No area: a cross marks where it lies.
    const QPointF at = rect.topLeft();
    painter.drawLine(at + QPointF(-kHandle, -kHandle), at + QPointF(kHandle, kHandle));
    painter.drawLine(at + QPointF(-kHandle, kHandle), at + QPointF(kHandle, -kHandle));
  }
  const QString number = QString::number(index + 1);
  QFont font = painter.font();
  font.setPixelSize(kLabelHeight - 5);
  font.setBold(true);
  painter.setFont(font);
  const int text_width = std::min(kLabelWidth, painter.fontMetrics().horizontalAdvance(number) + 6);
  const QRectF label(rect.topLeft(), QSizeF(text_width, kLabelHeight - 4));
  painter.fillRect(label, outline);
  painter.setPen(Qt::white);
  painter.drawText(label, Qt::AlignCenter, number);
  if (selected) {
    for (const double x : {rect.left(), rect.center().x(), rect.right()}) {
      for (const double y : {rect.top(), rect.center().y(), rect.bottom()}) {
        const QRectF handle(x - kHandle / 2.0, y - kHandle / 2.0, kHandle, kHandle);
        painter.fillRect(handle, Qt::white);
        painter.setPen(outline);
        painter.drawRect(handle);
      }
    }
  }
}

void PageView::resizeEvent(QResizeEvent*) {
  if (fitted_) FitPage();
}

void PageView::mousePressEvent(QMouseEvent* event) {
  setFocus();
  const QPointF point = event->position();
  press_point_ = point;
  press_pixel_ = PixelAt(point);
  dragged_ = false;
  if (event->button() == Qt::MiddleButton || event->button() == Qt::RightButton) {
    drag_ = Drag::kPan;
    pan_offset_ = offset_;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  ++gesture_;
  resize_edges_ = EdgesAt(point);
  if (resize_edges_ != 0) {
    drag_ = Drag::kResize;
    press_region_ = document_.At(selected_);
    return;
  }
  const int hit = RegionAt(point);
  if (hit >= 0) {
    SetSelected(hit);
    drag_ = Drag::kMove;
    press_region_ = document_.At(hit);
    return;
  }
  drag_ = HasPage() ? Drag::kDraw : Drag::kNone;
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  const QPoint pixel = PixelAt(point);
  emit CursorMoved(pixel, QRect(QPoint(0, 0), page_size_).contains(pixel));
  if (drag_ == Drag::kNone) {
    SetCursorShape(point);
    return;
  }
  if (!dragged_ && (point - press_point_).manhattanLength() < kDragStart) return;
  dragged_ = true;
  const int dx = pixel.x() - press_pixel_.x();
  const int dy = pixel.y() - press_pixel_.y();
  switch (drag_) {
    case Drag::kPan:
      SetZoom(zoom_, pan_offset_ + (point - press_point_));
      break;
    case Drag::kDraw: {
      const QPoint a(std::clamp(press_pixel_.x(), 0, page_size_.width() - 1),
                     std::clamp(press_pixel_.y(), 0, page_size_.height() - 1));
      const QPoint b(std::clamp(pixel.x(), 0, page_size_.width() - 1),
                     std::clamp(pixel.y(), 0, page_size_.height() - 1));
      const Region before = rubber_;
      // Both pixels under the ends of the drag belong to the region.
      rubber_ = {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()) + 1,
                 std::max(a.y(), b.y()) + 1};
      update(DirtyRect(before).united(DirtyRect(rubber_)));
      break;
    }
    case Drag::kMove: {
      const Region& r = press_region_;
      undo_stack_.push(new ChangeRegionCommand(
          document_, selected_, {r.X1 + dx, r.Y1 + dy, r.X2 + dx, r.Y2 + dy}, gesture_));
      break;
    }
    case Drag::kResize: {
      Region r = press_region_;
      if (resize_edges_ & kLeft) r.X1 = std::min(r.X1 + dx, r.X2 - 1);
      if (resize_edges_ & kRight) r.X2 = std::max(r.X2 + dx, r.X1 + 1);
      if (resize_edges_ & kTop) r.Y1 = std::min(r.Y1 + dy, r.Y2 - 1);
      if (resize_edges_ & kBottom) r.Y2 = std::max(r.Y2 + dy, r.Y1 + 1);
      undo_stack_.push(new ChangeRegionCommand(document_, selected_, r, gesture_));
      break;
    }
    case Drag::kNone:
      break;
  }
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
  const Drag drag = std::exchange(drag_, Drag::kNone);
  if (drag == Drag::kPan) {
    SetCursorShape(event->position());
    return;
  }
  if (drag != Drag::kDraw) return;
  update(DirtyRect(rubber_));
  if (!dragged_) {
    SetSelected(-1);
    return;
  }
  const int index = document_.Count();
  undo_stack_.push(new AddRegionCommand(document_, index, rubber_));
  SetSelected(index);
}

void PageView::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y();
  if (steps == 0) return;
  ZoomAbout(std::pow(kWheelStep, steps / 120.0), event->position());
}

void PageView::keyPressEvent(QKeyEvent* event) {
  const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
  switch (event->key()) {
    case Qt::Key_Left:
      Nudge(-step, 0);
      break;
    case Qt::Key_Right:
      Nudge(step, 0);
      break;
    case Qt::Key_Up:
      Nudge(0, -step);
      break;
    case Qt::Key_Down:
      Nudge(0, step);
      break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      if (selected_ >= 0) undo_stack_.push(new RemoveRegionCommand(document_, selected_));
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void PageView::Nudge(int dx, int dy) {
  if (selected_ < 0) return;
  const Region& r = document_.At(selected_);
  undo_stack_.push(new ChangeRegionCommand(document_, selected_,
                                           {r.X1 + dx, r.Y1 + dy, r.X2 + dx, r.Y2 + dy}, 0));
}

void PageView::SetCursorShape(QPointF point) {
  const int edges = EdgesAt(point);
  if (edges == (kLeft | kTop) || edges == (kRight | kBottom))
    setCursor(Qt::SizeFDiagCursor);
  else if (edges == (kRight | kTop) || edges == (kLeft | kBottom))
    setCursor(Qt::SizeBDiagCursor);
  else if (edges & (kLeft | kRight))
    setCursor(Qt::SizeHorCursor);
  else if (edges & (kTop | kBottom))
    setCursor(Qt::SizeVerCursor);
  else if (RegionAt(point) >= 0)
    setCursor(Qt::SizeAllCursor);
  else
    setCursor(Qt::CrossCursor);
}

void PageView::OnRegionChanged(int index, const Region& before) {
  update(DirtyRect(before).united(DirtyRect(document_.At(index))));
}

void PageView::OnListChanged() {
  if (selected_ >= document_.Count()) SetSelected(document_.Count() - 1);
  update();
}

}  // namespace orvandel
