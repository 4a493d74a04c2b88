#pragma once

#include <QString>
#include <QTimer>
#include <QUndoStack>
#include <QWidget>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/region_document.h"
#include "regions/region_table.h"

class QLabel;
class QPushButton;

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

  /// Starts over from `regions` (the coordinate page's table after a load): no undo history.
  void SetRegions(const std::vector<Region>& regions);
  const RegionDocument& Document() const { return document_; }
  QUndoStack& UndoStack() { return undo_stack_; }

  /// Opens a sample page: a JPEG page shows at once reduced, and its full pixels follow from
  /// a decode in the background. A page that cannot be read goes to the error box.
  void OpenPage(const QString& path);
  /// Shows the page at `path` aligned onto the sample page, under the regions where a run that
  /// aligns cuts them; opening a sample page again ends the preview. The aligning happens in
  /// the background; a page that cannot be aligned goes to the error box.
  void PreviewAligned(const QString& path);
  /// The page shown aligned onto the sample page; "" when the sample page itself is shown.
  const QString& PreviewedPage() const { return previewed_; }
  /// Whether the full pixels of the page opened last are still being decoded (or aligned).
  bool PageLoading() const { return loading_; }
  /// Writes the regions as a coordinate file at `path`, then announces it (Saved).
  void SaveTo(const QString& path);
  /// Cuts the strip's pictures now, in the background, instead of after the pause that follows
  /// a change.
  void RefreshStrip();
  /// Whether the strip's pictures are being cut.
  bool CuttingStrip() const { return cutting_strip_; }
  void Select(int index);

  QPushButton* OpenButton;
  QPushButton* FitButton;
  QPushButton* ActualSizeButton;
  QPushButton* AlignPreviewButton;
  QPushButton* RenumberButton;
  QPushButton* DeleteButton;
  QPushButton* UndoButton;
  QPushButton* RedoButton;
  QPushButton* SaveButton;
  /// The split run's choices; aligning takes the open sample page as the reference.
  RunChoices* Choices;
  PageView* View;
  RegionStrip* Strip;
  QLabel* StatusLine;

 signals:
  void SelectionChanged(int index);
  /// A coordinate file was written at `path`.
  void Saved(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateButtons();
  void ChoosePage();
  void ChoosePreview();
  /// Decodes a page off this thread with `decode`, then shows it; an older decode's result is
  /// dropped.
  void ShowInBackground(std::function<QImage()> decode);
  void ChooseSaveFile();
  void Renumber();
  void DeleteSelected();
  void UpdateStatus();

  UserBoxes& boxes_;
  FileChooser& chooser_;
  RegionDocument document_;
  QUndoStack undo_stack_;
  QTimer strip_timer_;
  std::string page_path_;
  QString previewed_;
  QString cursor_text_;
  QString strip_error_;
  bool restored_ = false;
  // The background decode of the page's full pixels; a newer page's decode makes older
  // results stale.
  std::thread decoding_;
  int page_generation_ = 0;
  bool loading_ = false;
  // The cut of the strip's pictures, likewise.
  std::thread cutting_;
  int strip_generation_ = 0;
  bool cutting_strip_ = false;
};

}  // namespace orvandel
