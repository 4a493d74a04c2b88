#pragma once

#include <QList>
#include <QWidget>
#include <string>

#include "align/align_choice.h"
#include "split/output_options.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orvandel {

/// The name of the index a run from the window writes in its output folder.
inline constexpr const char* kWindowIndexName = "index.csv";

/// What the split button's run does beyond cutting: which kinds of file it cuts, align every
/// page to the sample page open in the editor or sort the pages by a folder of forms, how the
/// outputs are written, and whether a run resumes where the last one stopped. The choices are
/// remembered between sessions; the defaults cut as the window always has (JPEG and BMP files,
/// no alignment, the source's kind, quality 90, every image cut).
class RunChoices : public QWidget {
  Q_OBJECT

 public:
  explicit RunChoices(QWidget* parent = nullptr);

  /// The page the run aligns to (path bytes), a file of `pages` pages whose first page is the
  /// reference, as for `--align`; "" when no sample page is open, which disables aligning.
  void SetReferencePage(const std::string& path, int pages = 1);
  /// How the run aligns: the reference page, a folder of forms (as `--forms`), or none; and
  /// whether turn and scale are undone.
  AlignChoice Align() const;
  /// Sorts the pages by the forms of `folder` (path bytes) from now on; "" clears the folder.
  void SetFormsFolder(const std::string& folder);
  OutputOptions Output() const;
  /// Whether the run goes on past images that cannot be cut, naming them at its end.
  bool KeepGoing() const;
  /// Whether the run skips the images whose outputs a run with these choices left and nothing
  /// changed since, as `--resume`.
  bool Resume() const;
  /// The mask of the files the run cuts and the file list shows: the kinds checked, as
  /// `--inputs` names them; the window's own mask while JPEG and BMP alone are checked.
  std::string Inputs() const;

  /// One box per kind of input file, in the order `--inputs` lists them (jpeg, bmp, tiff, png,
  /// pdf); at least one stays checked.
  QList<QCheckBox*> InputBoxes;
  QCheckBox* AlignBox;
  QCheckBox* DeskewBox;
  /// Cut pages aligned only weakly, with a warning, as `--accept-weak`.
  QCheckBox* AcceptWeakBox;
  QComboBox* FormatBox;
  QSpinBox* QualityBox;
  QCheckBox* GrayBox;
  QCheckBox* KeepDpiBox;
  /// Write the index of the cuts (as `--index`) as kWindowIndexName in the output folder.
  QCheckBox* IndexBox;
  QCheckBox* KeepGoingBox;
  QCheckBox* ResumeBox;
  /// Sort the pages by form; the folder of forms is typed, pasted or chosen with FormsButton.
  QCheckBox* FormsBox;
  QLineEdit* FormsFolder;
  QPushButton* FormsButton;

 signals:
  /// The kinds of input file checked have changed.
  void InputsChanged();

 private:
  void Restore();
  void Remember() const;
  void UpdateEnabled();

  std::string reference_;
  int reference_pages_ = 1;
};

}  // namespace orvandel
