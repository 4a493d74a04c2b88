#include "app/glyphs.h"

#include <QPainter>
#include <QPixmap>
#include <array>

namespace orvandel {
namespace {

// The standard 16-colour palette, by the letters the pixel maps use.
QRgb PaletteColour(char letter) {
  switch (letter) {
    case 'k':
      return qRgb(0, 0, 0);  // black
    case 'g':
      return qRgb(128, 128, 128);  // grey
    case 's':
      return qRgb(192, 192, 192);  // silver
    case 'w':
      return qRgb(255, 255, 255);  // white
    case 'y':
      return qRgb(255, 255, 0);  // yellow
    case 'r':
      return qRgb(255, 0, 0);  // red
    case 'b':
      return qRgb(0, 0, 128);  // navy
    case 't':
      return qRgb(0, 128, 128);  // teal
    case 'n':
      return qRgb(0, 128, 0);  // green
    default:
      return qRgb(128, 128, 0);  // olive, the transparent colour
  }
}

// The enabled image; "." is the olive background.
constexpr std::array<const char*, 16> kSheet = {
    "y......y......y.",  //
    ".y.....y.....y..",  //
    "................",  //
    "...kkkkkkkk.....",  //
    "...kwwwwwwkk....",  //
    "yy.kwwwwwwkwk.yy",  //
    "...kwwwwwwkkkg..",  //
    "...kwkkkkkkwkg..",  //
    "...kwwwwwwwwkg..",  //
    "...kwkkkkkkwkg..",  //
    "...kwwwwwwwwkg..",  //
    "...kwkkkkwwwkg..",  //
    "...kwwwwwwwwkg..",  //
    ".y.kkkkkkkkkkg..",  //
    "y...ggggggggggy.",  //
    "...............y",  //
};

// The disabled image is the same sheet in grey and white.
char Disabled(char letter) {
  switch (letter) {
    case 'k':
    case 'y':
      return 'g';
    case 'g':
      return 'w';
    default:
      return letter;
  }
}

}  // namespace

QImage LoadButtonGlyph() {
  QImage bitmap(32, 16, QImage::Format_ARGB32);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bitmap.setPixel(x, y, PaletteColour(kSheet[y][x]));
      bitmap.setPixel(x + 16, y, PaletteColour(Disabled(kSheet[y][x])));
    }
  }
  const QRgb transparent = bitmap.pixel(0, bitmap.height() - 1);
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      if (bitmap.pixel(x, y) == transparent) bitmap.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  return bitmap;
}

QIcon MainIcon() {
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The page with its folded top-right corner and a shadow.
  painter.fillRect(QRect(6, 3, 22, 28), QColor(PaletteColour('g')));
  const QPolygon page({QPoint(4, 1), QPoint(19, 1), QPoint(25, 7), QPoint(25, 29), QPoint(4, 29)});
  painter.setPen(QColor(PaletteColour('k')));
  painter.setBrush(QColor(PaletteColour('w')));
  painter.drawPolygon(page);
  painter.drawPolyline(QPolygon({QPoint(19, 1), QPoint(19, 7), QPoint(25, 7)}));
  // A picture on the page: sky, hills, and lines of text below it.
  painter.fillRect(QRect(8, 9, 14, 10), QColor(PaletteColour('t')));
  painter.fillRect(QRect(8, 15, 14, 4), QColor(PaletteColour('n')));
  painter.fillRect(QRect(16, 10, 3, 3), QColor(PaletteColour('y')));
  painter.setPen(QColor(PaletteColour('b')));
  for (int y : {23, 26}) painter.drawLine(8, y, 21, y);
  // The dashed cut rectangle around the picture.
  QPen cut(QColor(PaletteColour('r')));
  cut.setDashPattern({2.0, 2.0});
  painter.setPen(cut);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRect(6, 7, 17, 13));
  painter.end();
  return QIcon(QPixmap::fromImage(icon));
}

}  // namespace orvandel
