#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QWidget>

#include "app/page_viewport.h"
#include "regions/region_table.h"

class QScrollBar;
class QUndoStack;

namespace orvandel {

class RegionDocument;

/// Shows a page with the regions drawn over it and edits them with the mouse and the keys:
/// drag on the page to draw a region, drag a region to move it, drag an edge or a corner of
/// the selected region to resize it, Esc cancels a drag, the arrow keys nudge it (Shift: 10
/// pixels; nudges in a row are one undo step). Every edit is a command pushed on the undo stack; the view redraws from the document's
/// announcements, and only the part of the window that a change touches. The wheel zooms about
/// the cursor; the middle or right button pans, as do scroll bars while the page is larger than
/// the view.
class PageView : public QWidget {
  Q_OBJECT

 public:
  PageView(RegionDocument& document, QUndoStack& undo_stack, QWidget* parent = nullptr);

  /// Shows a reduced picture of a page of `page_size` pixels, fitted to the view, until SetPage
  /// brings its full pixels.
  void SetOverview(QImage overview, QSize page_size);
  /// Shows `page` (its pixels as the cutter sees them); fitted to the view unless it completes
  /// the overview shown.
  void SetPage(QImage page);
  /// Forgets the reduced picture shown, so that the next SetPage, another page of the same size
  /// (an aligned page on its reference), is shown at every zoom instead of it.
  void DropOverview();
  /// The page's full pixels; null while only an overview is shown.
  const QImage& Page() const { return page_; }
  QSize PageSize() const { return page_size_; }
  bool HasPage() const { return !page_size_.isEmpty(); }

  /// The selected region's index, −1 when none.
  int Selected() const { return selected_; }
  void SetSelected(int index);

  void FitPage();
  void ShowActualSize();
  /// Zooms by `factor` keeping the page point under `anchor` (view coordinates) in place.
  void ZoomAbout(double factor, QPointF anchor);
  double Zoom() const { return viewport_.zoom; }
  /// Where the centre of page pixel `pixel` lies in the view.
  QPoint ViewPoint(QPoint pixel) const { return viewport_.ViewPoint(pixel); }
  /// The page pixel at a view point (it may lie off the page).
  QPoint PixelAt(QPointF point) const { return viewport_.PixelAt(point); }

 signals:
  void SelectionChanged(int index);
  void ZoomChanged(double zoom);
  /// The page pixel under the cursor; `on_page` false when the cursor is off the page.
  void CursorMoved(QPoint pixel, bool on_page);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // What a left-button drag does.
  enum class Drag { kNone, kDraw, kMove, kResize, kPan };
  // The part of the view a region's drawing covers: outline, handles and number.
  QRect DirtyRect(const Region& region) const;
  int EdgesAt(QPointF point) const;
  int RegionAt(QPointF point) const;
  void SetViewport(const PageViewport& viewport);
  /// Shows the scroll bars while the page reaches past the view, at the viewport's place.
  void UpdateScrollBars();
  void UpdateScaledPage();
  void DrawRegion(QPainter& painter, int index, const Region& region) const;
  void OnRegionChanged(int index, const Region& before);
  void OnListChanged();
  void Nudge(int dx, int dy);
  /// Ends the drag under way and undoes what it did.
  void CancelDrag();
  void SetCursorShape(QPointF point);

  RegionDocument& document_;
  QUndoStack& undo_stack_;
  QSize page_size_;
  QImage page_;
  // A reduced decode shown first; it also serves zooms it can show without enlarging.
  QImage overview_;
  // The page at the current zoom when that is below 1, made once per zoom.
  QImage scaled_page_;
  PageViewport viewport_;
  QScrollBar* horizontal_bar_ = nullptr;
  QScrollBar* vertical_bar_ = nullptr;
  int selected_ = -1;
  // The page follows the view's size until the operator zooms or pans.
  bool fitted_ = true;

  Drag drag_ = Drag::kNone;
  QPoint press_pixel_;
  QPointF press_point_;
  PageViewport pan_start_;
  Region press_region_;
  int resize_edges_ = 0;
  bool dragged_ = false;
  int gesture_ = 0;
  // The gesture of the nudges in a row, while no other gesture has begun since.
  int nudge_gesture_ = 0;
  // The region being drawn, not yet in the document.
  Region rubber_;
};

}  // namespace orvandel
