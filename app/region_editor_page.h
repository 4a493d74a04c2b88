#pragma once

#include <QString>
#include <QTimer>
#include <QUndoStack>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/latest_job.h"
#include "app/region_document.h"
#include "regions/region_table.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orvandel {

class FileChooser;
class PageView;
class RegionStrip;
class RunChoices;
class UserBoxes;

/// The region editor: a sample page with the regions drawn over it, edited by mouse and keys
/// with undo and redo, a strip of what each region cuts from the page, and saving the regions
/// as a coordinate file. Remembers the last sample page and the last folders.
class RegionEditorPage : public QWidget {
  Q_OBJECT

 public:
  RegionEditorPage(UserBoxes& boxes, FileChooser& chooser, QWidget* parent = nullptr);
  ~RegionEditorPage() override;

  /// Takes `regions`, the coordinate page's table after a load of the coordinate file `file`
  /// ("" when the load did not go through), with the fields of its side file (LoadFieldFile;
  /// one that does not fit goes to the message box, and the fields are unnamed text), as one
  /// undo step, and counts them as saved.
  void SetRegions(const std::vector<Region>& regions, const QString& file);
  /// The coordinate file last loaded or saved; "" when none.
  const QString& CoordinateFile() const { return coordinate_file_; }
  /// Whether the regions have changed since they were last loaded or saved.
  bool Modified() const { return !undo_stack_.isClean(); }
  /// Before the regions are replaced or the window closes: with unsaved changes, asks whether to
  /// save them (and saves them, see Save), discard them or cancel. True unless the operator
  /// cancels or the save does not go through.
  bool MayDiscardEdits();
  /// Saves the regions into the open coordinate file, or one the operator chooses when none is
  /// open; true when they were written.
  bool Save();
  /// Lets the operator choose a sample page and opens it.
  void ChoosePage();
  const RegionDocument& Document() const { return document_; }
  QUndoStack& UndoStack() { return undo_stack_; }

  /// Opens page `page` (1-based) of a sample page file: the page shows at once reduced, and its
  /// full pixels follow from a decode in the background; the strip cuts that page. A file of
  /// several pages shows the page chooser. A page that cannot be read goes to the error box.
  void OpenPage(const QString& path, int page = 1);
  /// Shows page `page` of the file at `path` aligned onto the sample page, under the regions
  /// where a run that aligns cuts them; opening a sample page again ends the preview. The
  /// aligning happens in the background; a page that cannot be aligned goes to the error box.
  void PreviewAligned(const QString& path, int page = 1);
  /// The page shown aligned onto the sample page; "" when the sample page itself is shown.
  const QString& PreviewedPage() const { return previewed_; }
  /// The page of the sample page file open (1-based), and how many pages the file holds.
  int PageNumber() const { return page_number_; }
  int PageCount() const { return page_count_; }
  /// Whether the full pixels of the page opened last are still being decoded (or aligned).
  bool PageLoading() const { return page_job_.Running(); }
  /// Writes the regions as a coordinate file at `path` and their fields as its side file
  /// (FieldFilePathOf) when they say anything or a side file is there, then announces it
  /// (Saved).
  void SaveTo(const QString& path);
  /// Cuts the strip's pictures now, in the background, instead of after the pause that follows
  /// a change.
  void RefreshStrip();
  /// Whether the strip's pictures are being cut.
  bool CuttingStrip() const { return strip_job_.Running(); }
  void Select(int index);

  QPushButton* OpenButton;
  QPushButton* FitButton;
  QPushButton* ActualSizeButton;
  QPushButton* AlignPreviewButton;
  /// Offers the recent coordinate files to load.
  QPushButton* RecentButton;
  QPushButton* RenumberButton;
  QPushButton* DeleteButton;
  QPushButton* UndoButton;
  QPushButton* RedoButton;
  QPushButton* SaveButton;
  /// Chooses the page of a file of several pages: of the sample page, or of the page shown
  /// aligned onto it. Shown only for such a file.
  QWidget* PageChooser;
  QSpinBox* PageBox;
  /// The split run's choices; aligning takes the open sample page as the reference.
  RunChoices* Choices;
  PageView* View;
  RegionStrip* Strip;
  QLabel* StatusLine;
  /// The selected region's field: its name and kind (FieldKinds order).
  QLineEdit* FieldNameBox;
  QComboBox* FieldKindBox;

 signals:
  void SelectionChanged(int index);
  /// A coordinate file was written at `path`.
  void Saved(const QString& path);
  /// The coordinate file or whether the regions are modified has changed.
  void FileStateChanged();
  /// The operator chose a coordinate file to load among the recent ones.
  void RecentFileChosen(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateButtons();
  void ChoosePreview();
  void CreatePageChooser();
  /// Shows the page chosen in the page chooser.
  void ShowChosenPage(int page);
  /// Decodes a page off this thread with `decode`, then shows it; an older decode's result is
  /// dropped.
  void ShowInBackground(std::function<QImage()> decode);
  /// True when the operator chose a file and the regions were written into it.
  bool ChooseSaveFile();
  void Renumber();
  void DeleteSelected();
  /// Shows the selected region's field in the field boxes.
  void ShowField();
  /// Gives the selected region the field the boxes hold, as one undo step; a name the side
  /// file could not hold (a comma, another field's) goes to the message box instead.
  void ChangeField();
  void UpdateStatus();

  UserBoxes& boxes_;
  FileChooser& chooser_;
  RegionDocument document_;
  QUndoStack undo_stack_;
  QTimer strip_timer_;
  std::string page_path_;
  QString coordinate_file_;
  QString previewed_;
  int page_number_ = 1;
  int page_count_ = 1;
  int previewed_number_ = 1;
  int previewed_count_ = 1;
  QString cursor_text_;
  // Why the sample page remembered from the last session is not open.
  QString page_note_;
  QString strip_error_;
  // The side file of the coordinate file last loaded, when it could not be read; "" otherwise.
  std::string unread_fields_;
  bool restored_ = false;
  // The decode (or alignment) of the page's full pixels, and the cut of the strip's pictures.
  LatestJob page_job_;
  LatestJob strip_job_;
};

}  // namespace orvandel
