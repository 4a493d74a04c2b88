#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace orvandel::testing {

/// Gives this test process settings of its own, empty at the start: another copy of the same
/// test (another build's, run at the same moment) would otherwise read and write the same file.
inline void UsePrivateSettings() {
  QStandardPaths::setTestModeEnabled(true);
  static const QTemporaryDir folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
}

}  // namespace orvandel::testing
