#pragma once

#include <QTranslator>

namespace orvandel {

/// The toolkit's own texts (the open and save dialogs, the buttons of message boxes, context
/// menus) in Traditional Chinese, as the program's own texts are: Qt's zh_TW translation
/// (qtbase_zh_TW.qm, Debian qt6-translations-l10n), loaded into `translator` and installed on
/// the application. False when the translation is not installed; the toolkit's texts then stay
/// English.
bool InstallToolkitWords(QTranslator& translator);

}  // namespace orvandel
