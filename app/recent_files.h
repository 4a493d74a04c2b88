#pragma once

#include <QString>
#include <QStringList>

namespace orvandel {

/// The coordinate files loaded or saved last, newest first, remembered between sessions.
QStringList RecentCoordinateFiles();
/// Puts `path` first among the recent coordinate files, keeping kRecentFiles of them.
void AddRecentCoordinateFile(const QString& path);
inline constexpr int kRecentFiles = 8;

}  // namespace orvandel
