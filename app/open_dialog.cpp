/*
 * Runs modal file dialogs and remembers the last chosen path. Execute offers the remembered name
 * to the chooser and replaces it only when a file is chosen, so a cancel leaves FilePath as it
 * was.
 */
#include "app/open_dialog.h"

#include <QFile>
#include <QFileDialog>

namespace orvandel {

std::optional<QString> QtFileChooser::ChooseOpenFile(QWidget* parent, const QString& filter,
                                                     const QString& file_name) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name is taken even when no such file exists; the reader then reports the failure.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(filter);
  if (!file_name.isEmpty()) dialog.selectFile(file_name);
  // Accepting with nothing selected counts as a cancel, which keeps front() off an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

std::optional<QString> QtFileChooser::ChooseSaveFile(QWidget* parent, const QString& filter,
                                                     const QString& file_name) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filter);
  // Added when the typed name has no suffix: "regions" becomes "regions.csv".
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  if (!file_name.isEmpty()) dialog.selectFile(file_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

// The chooser is held by reference and must outlive this object.
OpenDialog::OpenDialog(QWidget* parent, QString filter, FileChooser& chooser)
    : parent_(parent), filter_(std::move(filter)), chooser_(chooser) {}

bool OpenDialog::Execute() {
  std::optional<QString> chosen = chooser_.ChooseOpenFile(parent_, filter_, file_name_);
  if (!chosen) return false;
  file_name_ = *std::move(chosen);
  return true;
}

// Empty until a file has been chosen or SetFileName has given a name.
std::string OpenDialog::FilePath() const { return QFile::encodeName(file_name_).toStdString(); }

}  // namespace orvandel
