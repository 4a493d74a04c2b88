#include <QApplication>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/form_main.h"
#include "app/toolkit_words.h"
#include "app/user_boxes.h"

// The program takes no command line and always exits with 0; a failure while the window is
// created, or one that escapes the event loop, is shown in the error box.
int main(int argc, char* argv[]) {
  // Past a file-size limit a write must fail (EFBIG) and be reported as "Stream write error";
  // SIGXFSZ would otherwise kill the program mid-run.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication application(argc, argv);
  // Wayland finds the window's icon and name through its desktop entry.
  QGuiApplication::setDesktopFileName("org.orvandel.Orvandel");
  // Where the remembered settings (the editor's last page and folders) are kept.
  QApplication::setOrganizationName(QStringLiteral("orvandel"));
  QTranslator toolkit_words;
  if (!orvandel::InstallToolkitWords(toolkit_words)) {
    std::fputs("orvandel: Qt's Traditional Chinese translation (qtbase_zh_TW.qm, Debian package "
               "qt6-translations-l10n) is not installed; the dialogs' own texts stay English\n",
               stderr);
  }
  orvandel::QtUserBoxes boxes;
  std::unique_ptr<orvandel::TFormMain> form_main;
  try {
    form_main = std::make_unique<orvandel::TFormMain>(&boxes);
  } catch (const std::exception& failure) {
    orvandel::ShowErrorBox(boxes, failure);
    return 0;
  }
  try {
    form_main->show();
    QApplication::exec();
  } catch (const std::exception& failure) {
    orvandel::ShowErrorBox(boxes, failure);
  }
  return 0;
}
