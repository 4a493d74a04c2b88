/*
 * Keeps the recent paths as one list in the application's settings, read anew and written back
 * whole by each addition.
 */
#include "app/recent_files.h"

#include <QFileInfo>
#include <QSettings>

namespace orvandel {
namespace {

const QString kRecentKey = QStringLiteral("regions/recent");

}  // namespace

QStringList RecentCoordinateFiles() { return QSettings().value(kRecentKey).toStringList(); }

void AddRecentCoordinateFile(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList recent = RecentCoordinateFiles();
  // A path already listed moves to the front instead of appearing twice.
  recent.removeAll(absolute);
  recent.prepend(absolute);
  while (recent.size() > kRecentFiles) recent.removeLast();
  QSettings().setValue(kRecentKey, recent);
}

}  // namespace orvandel
