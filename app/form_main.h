#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "regions/region_table.h"
#include "split/run_layout.h"
#include "split/split_run.h"

class QFileSystemWatcher;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace orvandel {

class DirectoryListBox;
class DriveComboBox;
class FileChooser;
class FileListBox;
class FolderPathEdit;
class GlyphButton;
class HiddenMemo;
class OpenDialog;
class RegionEditorPage;
class RegionTableModel;
class SplitDisplay;
class UserBoxes;

/// The main window: the coordinate page with the region table and the load button, the split
/// page with the input and output folder controls, the split button and the progress bar, and
/// the blinking prompt on the load button until a coordinate file has been loaded.
class TFormMain : public QWidget {
  Q_OBJECT

 public:
  /// `boxes` and `chooser` replace the message boxes and the open-file dialog (tests record
  /// them); when null the window uses the toolkit's own. Both must outlive the window.
  explicit TFormMain(UserBoxes* boxes = nullptr, FileChooser* chooser = nullptr,
                     QWidget* parent = nullptr);
  ~TFormMain() override;

  /// The region table the grid shows; the loader writes it and a split run reads it.
  RegionTable& Regions() { return regions_; }
  UserBoxes& Boxes() { return *boxes_; }

  void BitBtnLoadParamterClick(QObject* sender);
  void BitBtnSplitClick(QObject* sender);
  /// Asks the split run under way to stop: no image starts from now on, and the images begun
  /// are finished and put in place.
  void BitBtnStopClick(QObject* sender);
  void Timer1Timer(QObject* sender);

  // The controls, named as in the window's layout.
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  /// The third page: the regions drawn on a sample page, edited and saved.
  RegionEditorPage* TabSheet3;
  QFrame* Panel1;
  QTableView* StringGrid1;
  GlyphButton* BitBtnLoadParamter;
  QFrame* Panel2;
  QGroupBox* GroupBox1;
  DriveComboBox* DriveComboBox1;
  DirectoryListBox* DirectoryListBox1;
  FileListBox* FileListBox1;
  QGroupBox* GroupBox2;
  DriveComboBox* DriveComboBox2;
  DirectoryListBox* DirectoryListBox2;
  QPushButton* BitBtnSplit;
  std::unique_ptr<OpenDialog> OpenDialog1;
  QLabel* Image1;
  QLabel* Image2;
  HiddenMemo* Memo1;
  QGroupBox* RadioGroup1;
  QRadioButton* RadioButtonSubYes;
  QRadioButton* RadioButtonSubNo;
  QGroupBox* RadioGroup2;
  QRadioButton* RadioButtonSetYes;
  QRadioButton* RadioButtonSetNo;
  QLabel* StaticText1;
  QLabel* Image3;
  QTimer* Timer1;
  QProgressBar* ProgressBar1;
  /// Shown over the right end of the split button only while a split run goes on; Esc clicks it.
  QPushButton* BitBtnStop;
  /// Makes a folder in the output folder list's open folder and opens it.
  QPushButton* BitBtnNewFolder;
  /// The open folders of DirectoryListBox1 and DirectoryListBox2 as paths to type or paste.
  FolderPathEdit* PathEdit1;
  FolderPathEdit* PathEdit2;

  /// Position of the top folder's own entry in DirectoryListBox1 during a split run.
  int RootItemIndex = 0;
  /// A coordinate file has been gone through; never returns to false.
  bool ParamLoaded = false;
  /// 1 when the last tick painted the load caption red, 0 when silver or before any tick.
  int BlinkState = 0;

 protected:
  /// During a split run, asks whether to stop it and closes once it has ended; with unsaved
  /// regions, asks whether to save them first. The window's size and place are remembered.
  void closeEvent(QCloseEvent* event) override;
  /// Lays out the split page when it is resized.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateSplitPage();
  void CreateCoordinatePage();
  void SetLoadCaptionColour(const QColor& colour);
  void CreateEditorPage();
  /// Loads the coordinate file at `path` into the grid as the load button does; true when the
  /// load went through the file.
  bool LoadCoordinateFile(const std::string& path);
  /// The caption names the open coordinate file and marks unsaved changes of the regions.
  void UpdateTitle();
  /// Keeps the folder lists current: the folders they show are watched, and F5 reads them anew.
  void WatchShownFolders();
  /// Reads the input file list and both folder lists anew.
  void RereadFolderLists();
  /// The split run's options as the controls of every page choose them; `layout` receives
  /// the run's layout (RunLayout::Chosen) over the loaded coordinate table.
  SplitRunOptions RunOptions(std::optional<RunLayout>& layout) const;
  /// Shows the controls as usable during a run or after it.
  void SetRunning(bool running);
  /// The split page at the layout's size keeps the layout's places; a larger page gives its
  /// room to the folder lists, the progress bar following the lists down.
  void LayOutSplitPage();
  /// Opens the chosen folders in the two lists again and reads them anew. A folder that cannot
  /// be opened (it has gone) leaves its list on the nearest folder above it that opens, and the
  /// text returned says which and why; "" when both are back.
  QString RestoreChosenFolders();
  /// Opens the chosen folder in `list` when it shows another and reads it anew; fails as
  /// opening it fails, naming it.
  void OpenChosen(DirectoryListBox* list, const std::string& chosen);
  /// The completion message of a run that ended without a failure.
  QString CompletionMessage(const SplitSummary& summary, const SplitDisplay& display,
                            const RunLayout& layout, const SplitRunOptions& options) const;
  /// Opens the output folder list's new folder dialog: a folder made in the open output folder
  /// and opened.
  void NewOutputFolder();
  /// Runs a handler's body; a failure that escapes it goes to the error box.
  void Guarded(const std::function<void()>& body);

  std::unique_ptr<UserBoxes> own_boxes_;
  std::unique_ptr<FileChooser> own_chooser_;
  UserBoxes* boxes_;
  FileChooser* chooser_;
  RegionTable regions_;
  // The coordinate file last loaded, whose side file names the fields; "" before a load.
  std::string regions_path_;
  RegionTableModel* region_model_ = nullptr;
  // The split run under way, or the last one.
  std::stop_source run_stop_;
  bool running_ = false;
  QFileSystemWatcher* folder_watcher_ = nullptr;
  // The window closes once the stopped run has ended.
  bool close_after_run_ = false;
  // The folders the operator chose in the input and output lists. A run cuts these, also when
  // a list shows another folder since the chosen one went away.
  std::string chosen_input_;
  std::string chosen_output_;
  // A list is being opened on a folder that stands in for a chosen one that has gone.
  bool showing_stand_in_ = false;
};

}  // namespace orvandel
