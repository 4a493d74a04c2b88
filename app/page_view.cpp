/*
 * Shows a page image with its cut regions and turns mouse, wheel and key input into view changes
 * or region edits. Changes of zoom and offset go through SetViewport, which refreshes the scaled
 * image and the scroll bars and asks for a repaint. Edits are pushed on the undo stack as
 * commands, and the document's signals then bring the repaint. A press picks the kind of drag,
 * moves carry it out, and a release or Escape ends it. A reduced overview can stand in for the
 * page until its full pixels arrive, with regions measured in full page pixels throughout.
 */
#include "app/page_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/region_commands.h"
#include "app/region_document.h"
#include "app/region_gestures.h"
#include "base/kinds.h"

namespace orvandel {
namespace {

constexpr double kWheelStep = 1.25;
// How near an edge of the selected region (view pixels) a press grabs it.
constexpr double kGrab = 5.0;
// Also the arm length of the cross on a region without area, and part of the margin in DirtyRect.
constexpr int kHandle = 6;
// Room a region's drawing takes beyond its rectangle: handles, outline and the number box.
constexpr int kLabelWidth = 44;
constexpr int kLabelHeight = 18;
const QColor kBackground(96, 96, 96);
const QColor kOutline(0, 110, 230);
const QColor kSelectedOutline(255, 140, 0);
const QColor kInvalidOutline(230, 0, 0);

}  // namespace

PageView::PageView(RegionDocument& document, QUndoStack& undo_stack, QWidget* parent)
    : QWidget(parent), document_(document), undo_stack_(undo_stack) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves arrive only while a button is held, and the cursor shape and
  // CursorMoved would not follow a hovering pointer.
  setMouseTracking(true);
  // Qt then does not clear the background before a paint, so paintEvent must fill the whole
  // exposed rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 150);
  for (QScrollBar** bar : {&horizontal_bar_, &vertical_bar_}) {
    *bar = new QScrollBar(bar == &horizontal_bar_ ? Qt::Horizontal : Qt::Vertical, this);
    (*bar)->hide();
    (*bar)->setCursor(Qt::ArrowCursor);
    // A hidden bar's value may be out of date, so that axis keeps the offset it has.
    // UpdateScrollBars blocks these signals while it sets the bars, which keeps the two from
    // calling each other.
    connect(*bar, &QScrollBar::valueChanged, this, [this] {
      // The bars give the view point of the page's corner, negated.
      SetViewport(PageViewport::At(
          viewport_.zoom, QPointF(!horizontal_bar_->isHidden() ? -horizontal_bar_->value()
                                                              : viewport_.offset.x(),
                                  !vertical_bar_->isHidden() ? -vertical_bar_->value()
                                                             : viewport_.offset.y())));
    });
  }
  // Moving and resizing call no update() of their own; their repaint comes through these signals,
  // as it does for changes made elsewhere.
  connect(&document_, &RegionDocument::RegionChanged, this, &PageView::OnRegionChanged);
  connect(&document_, &RegionDocument::ListChanged, this, &PageView::OnListChanged);
}

// `page_size` is the full page's size, not the overview's. The scaled copy is cleared so that
// SetViewport builds a new one even when the fitted zoom equals the old one.
void PageView::SetOverview(QImage overview, QSize page_size) {
  overview_ = std::move(overview);
  page_ = QImage();
  page_size_ = page_size;
  scaled_page_ = QImage();
  FitPage();
}

void PageView::SetPage(QImage page) {
  // Must be worked out before `page` is moved from and page_size_ is overwritten.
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
  if (viewport_.zoom > static_cast<double>(overview_.width()) / page_size_.width()) {
    // With a page 4000 wide and an overview 1000 wide the limit is 0.25: at zoom 0.2 the scaled
    // copy made from the overview stays, at 0.5 it is made anew from the full pixels.
    UpdateScaledPage();
  }
  update();
}

// The scaled copy may have been made from the overview, so it is rebuilt from the page when there
// is one.
void PageView::DropOverview() {
  overview_ = QImage();
  scaled_page_ = QImage();
  if (!page_.isNull()) UpdateScaledPage();
  update();
}

// An index outside the list means no selection (-1). Setting the present selection again emits
// nothing, so a listener that sets it back causes no loop. The old index is checked before its
// repaint because the list may have shrunk since.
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
  SetViewport(PageViewport::Fitted(page_size_, size()));
  // Set after SetViewport, which clears it. While it holds, resizeEvent fits the page again.
  fitted_ = true;
}

void PageView::ShowActualSize() {
  // Zoom 0.25 gives the factor 4, which brings it to 1.0 with the middle of the view held in
  // place.
  ZoomAbout(1.0 / viewport_.zoom, QPointF(width() / 2.0, height() / 2.0));
}

void PageView::ZoomAbout(double factor, QPointF anchor) {
  SetViewport(viewport_.ZoomedAbout(factor, anchor));
}

void PageView::SetViewport(const PageViewport& viewport) {
  const bool zoomed = viewport.zoom != viewport_.zoom;
  viewport_ = viewport;
  fitted_ = false;
  // A pan leaves the zoom alone and so reuses the scaled copy. From zoom 1 up there is no copy,
  // and the call returns early.
  if (zoomed || scaled_page_.isNull()) UpdateScaledPage();
  UpdateScrollBars();
  update();
  // Emitted last, so that a listener finds the image and the bars already matching the new zoom.
  if (zoomed) emit ZoomChanged(viewport_.zoom);
}

void PageView::UpdateScrollBars() {
  const QSizeF extent = HasPage() ? QSizeF(page_size_) * viewport_.zoom : QSizeF();
  // Shown while any of the page lies outside the view, also after a pan or a larger window.
  const auto outside = [](double offset, double length, int view) {
    // Half a pixel of tolerance keeps rounding of a fitted page from bringing up the bars.
    return offset < -0.5 || offset + length > view + 0.5;
  };
  const bool wide = HasPage() && outside(viewport_.offset.x(), extent.width(), width());
  const bool tall = HasPage() && outside(viewport_.offset.y(), extent.height(), height());
  const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With both bars shown, each stops short of the corner where they would meet.
  const QRect room = rect().adjusted(0, 0, tall ? -thickness : 0, wide ? -thickness : 0);
  const auto set = [](QScrollBar* bar, bool shown, QRect geometry, double length, int view,
                      double offset) {
    // Otherwise setting the range or value would call SetViewport through valueChanged, rounding
    // the offset to whole pixels and clearing fitted_.
    const QSignalBlocker quiet(bar);
    bar->setVisible(shown);
    if (!shown) return;
    bar->setGeometry(geometry);
    const int end = static_cast<int>(std::ceil(length)) - view;
    // A page moved off its range (a pan) widens the range rather than jump.
    const int at = static_cast<int>(std::lround(-offset));
    // A page 1000 long in a view of 400 ends at 600, and offset -250 gives the value 250. Panned
    // to offset 50, the value is -50 and the range becomes -50 to 600.
    bar->setRange(std::min(0, at), std::max(end, at));
    bar->setPageStep(view);
    bar->setSingleStep(std::max(1, view / 20));
    bar->setValue(at);
  };
  set(horizontal_bar_, wide, QRect(0, height() - thickness, room.width(), thickness),
      extent.width(), room.width(), viewport_.offset.x());
  set(vertical_bar_, tall, QRect(width() - thickness, 0, thickness, room.height()),
      extent.height(), room.height(), viewport_.offset.y());
}

// Smooth scaling is costly, so its result is kept for paintEvent rather than made at each paint.
// From zoom 1 up no copy is kept and page pixels are drawn directly.
void PageView::UpdateScaledPage() {
  scaled_page_ = QImage();
  const double zoom = viewport_.zoom;
  if (!HasPage() || zoom >= 1.0) return;
  // At least one pixel a side: a page 30 pixels wide at zoom 0.01 would round to 0 and give a null
  // image.
  const QSize size(std::max(1, static_cast<int>(std::lround(page_size_.width() * zoom))),
                   std::max(1, static_cast<int>(std::lround(page_size_.height() * zoom))));
  // The overview serves every zoom it need not enlarge for, and any zoom until the page comes.
  const bool overview_serves =
      !overview_.isNull() && (page_.isNull() || size.width() <= overview_.width());
  const QImage& source = overview_serves ? overview_ : page_;
  scaled_page_ = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Must cover whatever DrawRegion paints, since it serves both for repaint requests and for
// skipping regions in paintEvent; anything drawn beyond it would leave traces. The label is joined
// in because a small region can be narrower than its number box.
QRect PageView::DirtyRect(const Region& region) const {
  const QRect rect = viewport_.ViewRect(region).toAlignedRect();
  const QRect label(rect.topLeft(), QSize(kLabelWidth, kLabelHeight));
  return rect.united(label).adjusted(-kHandle - 2, -kHandle - 2, kHandle + 2, kHandle + 2);
}

// Gives 0 when nothing is selected: only the selected region can be resized.
int PageView::EdgesAt(QPointF point) const {
  if (selected_ < 0) return 0;
  return orvandel::EdgesAt(viewport_.ViewRect(document_.At(selected_)), point, kGrab);
}

// The selected region first, then the one drawn last (on top).
int PageView::RegionAt(QPointF point) const {
  if (selected_ >= 0 && viewport_.ViewRect(document_.At(selected_)).contains(point)) return selected_;
  for (int i = document_.Count() - 1; i >= 0; --i) {
    if (viewport_.ViewRect(document_.At(i)).contains(point)) return i;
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
                     QStringLiteral("開啟樣本頁（%1），或將影像檔拖放至此")
                         .arg(QString::fromStdString(PageKindCaptions("、", " 或 "))));
  }
  const double zoom = viewport_.zoom;
  const QPointF offset = viewport_.offset;
  if (!scaled_page_.isNull()) {
    painter.drawImage(offset, scaled_page_);
  } else if (!overview_.isNull() && page_.isNull()) {
    // Reached from zoom 1 up while the full page is still awaited; the overview is stretched to
    // the page's place.
    painter.drawImage(QRectF(offset, QSizeF(page_size_) * zoom), overview_);
  } else if (!page_.isNull()) {
    // Only the page pixels under the exposed part are drawn, each a square of zoom² view
    // pixels (no smoothing: the operator sees pixel edges).
    const QRectF source((QPointF(exposed.topLeft()) - offset) / zoom, QSizeF(exposed.size()) / zoom);
    // Rounding outwards takes in page pixels that are partly exposed. At zoom 4 and offset 10,
    // exposed x 20 to 29 maps to 2.5 to 4.75, so pixels 2 to 4 are drawn, onto view x 18 to 30.
    const QRect pixels = source.toAlignedRect().intersected(page_.rect());
    if (!pixels.isEmpty()) {
      const QRectF target(offset + QPointF(pixels.topLeft()) * zoom, QSizeF(pixels.size()) * zoom);
      painter.drawImage(target, page_, QRectF(pixels));
    }
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < document_.Count(); ++i) {
    if (i != selected_ && DirtyRect(document_.At(i)).intersects(exposed)) {
      DrawRegion(painter, i, document_.At(i));
    }
  }
  // Drawn after the others so that it lies on top, in agreement with RegionAt, which tries it
  // first.
  if (selected_ >= 0) DrawRegion(painter, selected_, document_.At(selected_));
  // The index one past the end gives the new region the number it will have once added.
  if (drag_ == Drag::kDraw && dragged_) DrawRegion(painter, document_.Count(), rubber_);
}

void PageView::DrawRegion(QPainter& painter, int index, const Region& region) const {
  // Without a page there is nothing to check against, so no region is marked invalid.
  const bool valid = !HasPage() || region.IsOnPage(page_size_.width(), page_size_.height());
  const bool selected = index == selected_;
  const QColor outline = !valid ? kInvalidOutline : selected ? kSelectedOutline : kOutline;
  const QRectF rect = viewport_.ViewRect(region);
  QColor fill = outline;
  fill.setAlpha(selected ? 70 : 45);
  painter.fillRect(rect, fill);
  if (!valid) painter.fillRect(rect, QBrush(outline, Qt::BDiagPattern));
  QPen pen(outline, selected ? 2 : 1, valid ? Qt::SolidLine : Qt::DashLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect);
  // Measured in view pixels, so a region that has area gets the cross too when zoomed far out: 3
  // page pixels at zoom 0.25 are 0.75 wide.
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
  // The cap at kLabelWidth keeps the box within what DirtyRect allows for.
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
  if (fitted_) {
    FitPage();
  } else {
    UpdateScrollBars();
  }
}

void PageView::mousePressEvent(QMouseEvent* event) {
  setFocus();
  const QPointF point = event->position();
  press_point_ = point;
  press_pixel_ = PixelAt(point);
  dragged_ = false;
  if (event->button() == Qt::MiddleButton || event->button() == Qt::RightButton) {
    drag_ = Drag::kPan;
    // Moves pan from this starting view by the whole distance so far, so no error builds up, and
    // Escape can return to it.
    pan_start_ = viewport_;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // Changes pushed during this drag carry the same number, which lets them merge into one undo
  // step.
  ++gesture_;
  // Tried before RegionAt, so a press near the selected region's edge resizes it even where
  // another region lies beneath.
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
  // The selection stays for now; mouseReleaseEvent clears it if the press turns out to be a plain
  // click.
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
  // A click's jitter is no drag: it neither draws a tiny region nor moves one.
  if (!dragged_ && (point - press_point_).manhattanLength() < QApplication::startDragDistance()) {
    return;
  }
  dragged_ = true;
  // In page pixels and counted from the press, then applied to the region as it was at the press,
  // so rounding does not add up from move to move.
  const QPoint delta = pixel - press_pixel_;
  switch (drag_) {
    case Drag::kPan:
      SetViewport(pan_start_.Panned(point - press_point_));
      break;
    case Drag::kDraw: {
      const Region before = rubber_;
      rubber_ = DrawnRegion(press_pixel_, pixel, page_size_);
      update(DirtyRect(before).united(DirtyRect(rubber_)));
      break;
    }
    case Drag::kMove:
      // push() takes ownership of the command and runs it at once, so the document changes here
      // and the release has nothing left to do.
      undo_stack_.push(new ChangeRegionCommand(document_, selected_,
                                               MovedRegion(press_region_, delta), gesture_));
      break;
    case Drag::kResize:
      undo_stack_.push(new ChangeRegionCommand(
          document_, selected_, ResizedRegion(press_region_, resize_edges_, delta), gesture_));
      break;
    case Drag::kNone:
      break;
  }
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared first, so that repaints and signals from here on see no drag. After Escape it is
  // already kNone and the release does nothing.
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
  // Taken before the push, when the count is the new region's index. Selecting must follow the
  // push, because SetSelected would turn an index equal to the count into -1.
  const int index = document_.Count();
  undo_stack_.push(new AddRegionCommand(document_, index, rubber_));
  SetSelected(index);
}

void PageView::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y();
  if (steps == 0) return;
  // One wheel notch is 120 units: +120 zooms by 1.25, -120 by 0.8, and a fine step of 60 by about
  // 1.118. The point under the pointer is the anchor.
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
    case Qt::Key_Escape:
      CancelDrag();
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

// With gesture_ at 7 and nudge_gesture_ at 5, the first nudge sets both to 8 and the next reuses
// 8. A left press makes gesture_ 9, so the nudge after it starts a new undo step.
void PageView::Nudge(int dx, int dy) {
  if (selected_ < 0) return;
  // Nudges in a row are one gesture, so one undo step; a press starts another gesture.
  if (nudge_gesture_ != gesture_) nudge_gesture_ = ++gesture_;
  undo_stack_.push(new ChangeRegionCommand(
      document_, selected_, MovedRegion(document_.At(selected_), {dx, dy}), nudge_gesture_));
}

void PageView::CancelDrag() {
  const Drag drag = std::exchange(drag_, Drag::kNone);
  switch (drag) {
    case Drag::kPan:
      SetViewport(pan_start_);
      break;
    case Drag::kDraw:
      update(DirtyRect(rubber_));
      break;
    case Drag::kMove:
    case Drag::kResize:
      // Back where the press found it, merged into the gesture's step, which then changes
      // nothing and leaves the undo stack.
      if (dragged_) {
        // Needed only after a real drag: a press that never moved has pushed nothing that this
        // could merge with.
        undo_stack_.push(new ChangeRegionCommand(document_, selected_, press_region_, gesture_));
      }
      break;
    case Drag::kNone:
      break;
  }
  dragged_ = false;
}

void PageView::SetCursorShape(QPointF point) {
  // Tests edges before regions, as mousePressEvent does, so the cursor tells what a press would
  // do. The corner pairs come first because the single-edge tests match corners as well.
  const int edges = EdgesAt(point);
  if (edges == (kLeftEdge | kTopEdge) || edges == (kRightEdge | kBottomEdge))
    setCursor(Qt::SizeFDiagCursor);
  else if (edges == (kRightEdge | kTopEdge) || edges == (kLeftEdge | kBottomEdge))
    setCursor(Qt::SizeBDiagCursor);
  else if (edges & (kLeftEdge | kRightEdge))
    setCursor(Qt::SizeHorCursor);
  else if (edges & (kTopEdge | kBottomEdge))
    setCursor(Qt::SizeVerCursor);
  else if (RegionAt(point) >= 0)
    setCursor(Qt::SizeAllCursor);
  else
    setCursor(Qt::CrossCursor);
}

void PageView::OnRegionChanged(int index, const Region& before) {
  // The old place is repainted too, or the region's former drawing would remain there.
  update(DirtyRect(before).united(DirtyRect(document_.At(index))));
}

void PageView::OnListChanged() {
  // When the selected index falls off the end, the last region is selected instead; an empty list
  // gives -1, no selection.
  if (selected_ >= document_.Count()) SetSelected(document_.Count() - 1);
  // Later regions may have changed their numbers, so the whole view is repainted.
  update();
}

}  // namespace orvandel
