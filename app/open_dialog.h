#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace orvandel {

/// Asks the operator for a file to open. Tests put a scripted chooser in its place.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  /// The chosen full path, or nothing when the operator cancels. `file_name` is offered as the
  /// starting choice; the chosen file need not exist.
  virtual std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& filter,
                                                const QString& file_name) = 0;
  /// The full path to save to, or nothing when the operator cancels; `file_name` is offered.
  /// By default the operator cancels.
  virtual std::optional<QString> ChooseSaveFile(QWidget*, const QString&, const QString&) {
    return std::nullopt;
  }
};

/// The toolkit's modal open-file dialog.
class QtFileChooser : public FileChooser {
 public:
  std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& filter,
                                        const QString& file_name) override;
  /// The toolkit's save dialog, which asks before replacing a file.
  std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& filter,
                                        const QString& file_name) override;
};

/// The open-file dialog of the window: one filter, and the full path chosen last time as the
/// starting file name.
class OpenDialog {
 public:
  OpenDialog(QWidget* parent, QString filter, FileChooser& chooser);

  /// Shows the dialog; true when a file was chosen.
  bool Execute();
  const QString& Filter() const { return filter_; }
  const QString& FileName() const { return file_name_; }
  /// The file name the dialog starts with.
  void SetFileName(const QString& name) { file_name_ = name; }
  /// FileName as the path bytes the OS takes.
  std::string FilePath() const;

 private:
  QWidget* parent_;
  QString filter_;
  FileChooser& chooser_;
  QString file_name_;
};

}  // namespace orvandel
