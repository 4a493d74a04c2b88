#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "app/glyphs.h"

// Writes the window's icon as the PNG files of an icon theme: DIR/SxS/apps/NAME.png for each
// size S given. Sizes that are whole multiples of the drawing's 32 pixels keep its hard
// pixel edges; the others are scaled smoothly.
int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIR NAME SIZE...\n", argv[0]);
    return 2;
  }
  // Icons are drawn at build time, where there may be no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QImage icon = orvandel::MainIcon().pixmap(32, 32).toImage();
  for (int i = 3; i < argc; ++i) {
    const int size = QString(argv[i]).toInt();
    const QString folder = QString("%1/%2x%2/apps").arg(argv[1]).arg(size);
    const QString path = folder + "/" + argv[2] + ".png";
    const Qt::TransformationMode mode =
        size % icon.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
    if (size <= 0 || !QDir().mkpath(folder) ||
        !icon.scaled(size, size, Qt::IgnoreAspectRatio, mode).save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
