/*
 * Checks the arithmetic behind drawing, resizing, moving and grabbing a region with the pointer.
 * Each slot ending in `_data` fills a table, and Qt Test then calls the slot of the same name once
 * per row to fetch the columns and compare. Regions are half-open: X2 and Y2 lie one past the last
 * pixel, so a drag ending on pixel 39,49 gives 40,50.
 */
#include <QtTest>

#include "app/region_gestures.h"

using orvandel::Region;

// Lets QTest::addColumn and QFETCH carry a Region in a QVariant; it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Region)

namespace orvandel {
// How QCOMPARE shows a region.
char* toString(const Region& r) {
  // QCOMPARE releases the returned text with delete[], so it must be a copy made by qstrdup.
  return qstrdup(QStringLiteral("%1,%2,%3,%4").arg(r.X1).arg(r.Y1).arg(r.X2).arg(r.Y2).toUtf8());
}
}  // namespace orvandel

class RegionGesturesTest : public QObject {
  Q_OBJECT

 private slots:
  void drawingTakesBothEndPixelsAndStaysOnThePage_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Region>("expected");
    QTest::newRow("down right") << QPoint(10, 20) << QPoint(39, 49) << Region{10, 20, 40, 50};
    QTest::newRow("up left") << QPoint(39, 49) << QPoint(10, 20) << Region{10, 20, 40, 50};
    QTest::newRow("one pixel") << QPoint(5, 5) << QPoint(5, 5) << Region{5, 5, 6, 6};
    // Across, -7 to 150 is held to 0 to 120; down, -3 becomes 0 and the end pixel 80 gives 81.
    QTest::newRow("past the edges") << QPoint(-7, 80) << QPoint(150, -3) << Region{0, 0, 120, 81};
  }
  void drawingTakesBothEndPixelsAndStaysOnThePage() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(Region, expected);
    QCOMPARE(orvandel::DrawnRegion(from, to, QSize(120, 90)), expected);
  }

  void resizingMovesTheGrabbedEdges_data() {
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<Region>("expected");
    using namespace orvandel;
    QTest::newRow("right") << int(kRightEdge) << QPoint(10, 99) << Region{10, 20, 50, 50};
    QTest::newRow("top-left") << int(kLeftEdge | kTopEdge) << QPoint(-3, -3)
                              << Region{7, 17, 40, 50};
    // The left edge would land on 110 but stops at 39, so the region keeps one pixel of width.
    QTest::newRow("left past the right")
        << int(kLeftEdge) << QPoint(100, 0) << Region{39, 20, 40, 50};
    QTest::newRow("bottom past the top")
        << int(kBottomEdge) << QPoint(0, -100) << Region{10, 20, 40, 21};
    QTest::newRow("none") << 0 << QPoint(5, 5) << Region{10, 20, 40, 50};
  }
  void resizingMovesTheGrabbedEdges() {
    QFETCH(int, edges);
    QFETCH(QPoint, delta);
    QFETCH(Region, expected);
    QCOMPARE(orvandel::ResizedRegion({10, 20, 40, 50}, edges, delta), expected);
    QCOMPARE(orvandel::MovedRegion({10, 20, 40, 50}, delta),
             (Region{10 + delta.x(), 20 + delta.y(), 40 + delta.x(), 50 + delta.y()}));
  }

  // The rectangle 100,100 – 200,150 with a grab of 5 view pixels, and one only 6 wide.
  void edgesWithinTheGrab_data() {
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("edges");
    using namespace orvandel;
    const QRectF rect(100, 100, 100, 50);
    QTest::newRow("inside") << rect << QPointF(150, 125) << 0;
    QTest::newRow("left edge") << rect << QPointF(97, 125) << int(kLeftEdge);
    QTest::newRow("bottom-right corner")
        << rect << QPointF(203, 152) << int(kRightEdge | kBottomEdge);
    QTest::newRow("top edge, outside") << rect << QPointF(150, 96) << int(kTopEdge);
    QTest::newRow("beyond the grab") << rect << QPointF(94, 125) << 0;
    // 105 is 5 from the left edge and 1 from the right edge at 106; both are within the grab and
    // the nearer wins.
    QTest::newRow("narrow: the nearer edge")
        << QRectF(100, 100, 6, 50) << QPointF(105, 125) << int(kRightEdge);
  }
  void edgesWithinTheGrab() {
    QFETCH(QRectF, rect);
    QFETCH(QPointF, point);
    QFETCH(int, edges);
    QCOMPARE(orvandel::EdgesAt(rect, point, 5.0), edges);
  }
};

// No application object is needed, as these checks use plain values and no widgets.
QTEST_APPLESS_MAIN(RegionGesturesTest)
#include "region_gestures_test.moc"
