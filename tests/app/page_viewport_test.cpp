/*
 * Checks the arithmetic between page pixels and view pixels without opening a window: fitting a
 * page into a view, zooming about a point, and converting points, pixels and regions. A slot
 * ending in `_data` fills a table, and Qt Test runs the slot of the same name once per row. Column
 * names link the two, so a name or type changed in the table must change in the matching QFETCH as
 * well.
 */
#include <QtTest>

#include "app/page_viewport.h"

using orvandel::PageViewport;
using orvandel::Region;

// The tables store these types as metatypes, so both declarations must stand at global scope,
// ahead of the first addColumn.
Q_DECLARE_METATYPE(PageViewport)
Q_DECLARE_METATYPE(Region)

namespace orvandel {
// How QCOMPARE shows a viewport.
char* toString(const PageViewport& v) {
  // QCOMPARE frees this text with delete[], so it has to be a heap copy.
  return qstrdup(
      QStringLiteral("zoom %1 at %2, %3").arg(v.zoom).arg(v.offset.x()).arg(v.offset.y()).toUtf8());
}
}  // namespace orvandel

class PageViewportTest : public QObject {
  Q_OBJECT

 private slots:
  void fitsThePageCentred_data() {
    QTest::addColumn<QSize>("page");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<PageViewport>("expected");
    // Height limits the zoom: min(400/100, 100/50) = 2. The page is then 200 wide, leaving (400 -
    // 200) / 2 = 100 at the left.
    QTest::newRow("wide view") << QSize(100, 50) << QSize(400, 100) << PageViewport{2, {100, 0}};
    QTest::newRow("tall view") << QSize(100, 50) << QSize(100, 300) << PageViewport{1, {0, 125}};
    QTest::newRow("reduced") << QSize(2000, 1000) << QSize(500, 400) << PageViewport{0.25, {0, 75}};
    // A whole zoom puts the corner on a whole view pixel.
    QTest::newRow("whole, odd room") << QSize(10, 10) << QSize(25, 20) << PageViewport{2, {3, 0}};
  }
  void fitsThePageCentred() {
    QFETCH(QSize, page);
    QFETCH(QSize, view);
    QFETCH(PageViewport, expected);
    QCOMPARE(PageViewport::Fitted(page, view), expected);
  }

  // The page point under the anchor stays under it, within the zoom limits.
  void zoomsAboutAnAnchor_data() {
    QTest::addColumn<PageViewport>("start");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<double>("zoom");
    QTest::newRow("in") << PageViewport{1, {0, 0}} << 1.25 << QPointF(40, 30) << 1.25;
    QTest::newRow("out") << PageViewport{2, {10, 10}} << 0.5 << QPointF(70, 50) << 1.0;
    // The page point under the anchor is (93.4, 85.8). Keeping it there exactly at zoom 2 needs
    // the offset (-136.8, -121.6), which is not whole, so this row exercises the rounding.
    QTest::newRow("to whole") << PageViewport{0.5, {3.3, 7.1}} << 4.0 << QPointF(50, 50) << 2.0;
    QTest::newRow("at the top") << PageViewport{30, {0, 0}} << 2.0 << QPointF(10, 10)
                                << PageViewport::kMaxZoom;
    QTest::newRow("at the bottom")
        << PageViewport{1.0 / 32, {0, 0}} << 0.1 << QPointF(0, 0) << PageViewport::kMinZoom;
  }
  void zoomsAboutAnAnchor() {
    QFETCH(PageViewport, start);
    QFETCH(double, factor);
    QFETCH(QPointF, anchor);
    QFETCH(double, zoom);
    const PageViewport zoomed = start.ZoomedAbout(factor, anchor);
    QCOMPARE(zoomed.zoom, zoom);
    // A whole zoom moves the page's corner onto a whole view pixel, at most half a pixel each way.
    const QPointF before = (anchor - start.offset) / start.zoom;
    const QPointF after = (anchor - zoomed.offset) / zoomed.zoom;
    // The shift is in page pixels; times the zoom it is in view pixels. Half a pixel in x plus
    // half in y gives the limit of 1.0.
    QVERIFY((after - before).manhattanLength() * zoomed.zoom <= 1.0);
  }

  void mapsPixelsAndRegions_data() {
    QTest::addColumn<PageViewport>("viewport");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QPoint>("centre");  // of that pixel in the view
    QTest::addColumn<Region>("region");
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("1:1") << PageViewport{1, {0, 0}} << QPointF(5.5, 7.9) << QPoint(5, 7)
                         << QPoint(5, 7) << Region{1, 2, 4, 6} << QRectF(1, 2, 3, 4);
    // (13.9 - 10) / 4 = 0.975 falls in pixel 0, whose centre is 10 + 4 / 2 = 12 across and 20 + 2
    // = 22 down.
    QTest::newRow("4×, shifted") << PageViewport{4, {10, 20}} << QPointF(13.9, 20) << QPoint(0, 0)
                                 << QPoint(12, 22) << Region{1, 1, 2, 3} << QRectF(14, 24, 4, 8);
    // (9 - 10) / 2 = -0.5 must round down to -1; cutting towards zero would report page pixel 0.
    QTest::newRow("off the page") << PageViewport{2, {10, 10}} << QPointF(9, 9) << QPoint(-1, -1)
                                  << QPoint(9, 9) << Region{0, 0, 1, 1} << QRectF(10, 10, 2, 2);
    QTest::newRow("corners swapped") << PageViewport{1, {0, 0}} << QPointF(0, 0) << QPoint(0, 0)
                                     << QPoint(0, 0) << Region{4, 6, 1, 2} << QRectF(1, 2, 3, 4);
  }
  void mapsPixelsAndRegions() {
    QFETCH(PageViewport, viewport);
    QFETCH(QPointF, point);
    QFETCH(QPoint, pixel);
    QFETCH(QPoint, centre);
    QFETCH(Region, region);
    QFETCH(QRectF, rect);
    QCOMPARE(viewport.PixelAt(point), pixel);
    QCOMPARE(viewport.ViewPoint(pixel), centre);
    QCOMPARE(viewport.PixelAt(viewport.ViewPoint(pixel)), pixel);
    QCOMPARE(viewport.ViewRect(region), rect);
  }
};

QTEST_APPLESS_MAIN(PageViewportTest)
#include "page_viewport_test.moc"
