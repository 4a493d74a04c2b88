/*
 * Loads Qt's own translation into the caller's translator and installs it; the application keeps
 * only a pointer, so the translator must outlive its use.
 */
#include "app/toolkit_words.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace orvandel {

bool InstallToolkitWords(QTranslator& translator) {
  if (!translator.load(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan),
                       QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
}

}  // namespace orvandel
