#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <stop_token>

#include "regions/region_table.h"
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
class GlyphButton;
class HiddenMemo;
class OpenDialog;
class RegionEditorPage;
class RegionTableModel;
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

  /// Position of the top folder's own entry in DirectoryListBox1 during a split run.
  int RootItemIndex = 0;
  /// A coordinate file has been gone through; never returns to false.
  bool ParamLoaded = false;
  /// 1 when the last tick painted the load caption red, 0 when silver or before any tick.
  int BlinkState = 0;

 protected:
  /// During a split run, asks whether to stop it and closes once it has ended; with unsaved
  /// regions, asks whether to save them first.
  void closeEvent(QCloseEvent* event) override;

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
  /// The split run's options as the controls of every page choose them; `reference` receives
  /// the reference page loaded for an aligning run.
  SplitRunOptions RunOptions(std::unique_ptr<ReferencePage>& reference) const;
  /// Shows the controls as usable during a run or after it.
  void SetRunning(bool running);
  /// Opens `top` in the input lists and reads both folder lists anew.
  void ShowChosenFolders(const std::string& top);
  /// Runs a handler's body; a failure that escapes it goes to the error box.
  void Guarded(const std::function<void()>& body);

  std::unique_ptr<UserBoxes> own_boxes_;
  std::unique_ptr<FileChooser> own_chooser_;
  UserBoxes* boxes_;
  FileChooser* chooser_;
  RegionTable regions_;
  RegionTableModel* region_model_ = nullptr;
  // The split run under way, or the last one.
  std::stop_source run_stop_;
  bool running_ = false;
  QFileSystemWatcher* folder_watcher_ = nullptr;
  // The window closes once the stopped run has ended.
  bool close_after_run_ = false;
};

}  // namespace orvandel
