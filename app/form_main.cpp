#include "app/form_main.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "align/align_choice.h"
#include "app/background_split.h"
#include "app/dock_layout.h"
#include "app/failure_text.h"
#include "app/folder_controls.h"
#include "app/glyph_button.h"
#include "app/glyphs.h"
#include "app/hidden_memo.h"
#include "app/image_progress_bar.h"
#include "app/open_dialog.h"
#include "app/recent_files.h"
#include "app/region_editor_page.h"
#include "app/region_table_model.h"
#include "app/run_choices.h"
#include "app/split_display.h"
#include "app/user_boxes.h"
#include "base/error_text.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/path.h"
#include "folders/drive_list.h"
#include "folders/file_list.h"
#include "folders/folder_list.h"
#include "regions/coordinate_file.h"
#include "regions/region_list.h"
#include "split/field_reading.h"
#include "split/index_file.h"
#include "split/run_layout.h"
#include "split/split_run.h"

namespace orvandel {
namespace {

constexpr QSize kClientSize(606, 531);
constexpr int kBlinkInterval = 700;  // ms
const QColor kCaptionRed(255, 0, 0);
const QColor kCaptionSilver(192, 192, 192);
const QColor kAppWorkSpace(128, 128, 128);
constexpr int kGridRowHeight = 24;
constexpr int kGridFixedColumnWidth = 115;
constexpr int kGridColumnWidths[] = {118, 111, 111, 110};
const QString kCaption = QStringLiteral("OrvandelBitmap & JPG影像擷取程式");
const QString kInputFolderKey = QStringLiteral("split/inputFolder");
const QString kOutputFolderKey = QStringLiteral("split/outputFolder");
const QString kSubfoldersKey = QStringLiteral("split/subfolders");
const QString kMirrorKey = QStringLiteral("split/mirror");
const QString kGeometryKey = QStringLiteral("window/geometry");
// The drive boxes list "/" and mount points; their rows' rest is the path fields'.
constexpr int kDriveBoxWidth = 150;

const QString kStopCaption = QStringLiteral("停止切割 (Esc)");

// The desktop's sans-serif face at a character height in pixels.
QFont SansSerifFont(int pixel_height) {
  QFont font(QStringLiteral("sans-serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_height);
  return font;
}

// A Traditional Chinese Ming face for the credit label.
QFont MingFont(int pixel_height) {
  const QString uming = QStringLiteral("AR PL UMing TW");
  QFont font(QFontDatabase::hasFamily(uming) ? uming : QStringLiteral("Noto Serif CJK TC"));
  font.setPixelSize(pixel_height);
  return font;
}

QFrame* LoweredPanel(QWidget* parent, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setGeometry(geometry);
  return panel;
}

QGroupBox* CaptionedFrame(const QString& caption, QWidget* parent, const QRect& geometry) {
  auto* frame = new QGroupBox(caption, parent);
  frame->setGeometry(geometry);
  return frame;
}

QRadioButton* RadioButton(const QString& caption, bool checked, QWidget* parent,
                          const QRect& geometry) {
  auto* button = new QRadioButton(caption, parent);
  button->setChecked(checked);
  button->setGeometry(geometry);
  return button;
}

// An image holder of the coordinate page; it lies under the grid and is never shown.
QLabel* HiddenImage(QWidget* parent, const QRect& geometry) {
  auto* image = new QLabel(parent);
  image->setGeometry(geometry);
  image->hide();
  return image;
}

// The folder a folder list opens at start: the one it showed when the window was last closed,
// else the current one, or the home folder when that has been removed or cannot be read, else
// the root.
std::string StartFolder(const QString& remembered_key) {
  std::vector<std::string> candidates;
  if (const QString remembered = QSettings().value(remembered_key).toString();
      !remembered.isEmpty()) {
    candidates.push_back(QFile::encodeName(remembered).toStdString());
  }
  std::error_code no_current;
  const std::filesystem::path current = std::filesystem::current_path(no_current);
  if (!no_current) candidates.push_back(current.native());
  candidates.push_back(QFile::encodeName(QDir::homePath()).toStdString());
  for (const std::string& folder : candidates) {
    try {
      // What the folder list and the file list read when they open it.
      FolderList opened(folder);
      ListFiles(opened.OpenFolder(), kImageMask);
      return opened.OpenFolder();
    } catch (const Exception&) {
      // Try the next one; the root always opens.
    }
  }
  return "/";
}

QString Shown(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// `header` with the count of `reports`, then "SOURCE：TEXT" for each of the first twenty and
// how many more there are; "" when none.
template <typename Text>
QString ReportList(const QString& header, const std::vector<ImageReport>& reports, Text text) {
  if (reports.empty()) return {};
  constexpr int kListed = 20;
  QString list = header.arg(reports.size());
  int listed = 0;
  for (const ImageReport& report : reports) {
    if (listed++ == kListed) {
      list += QStringLiteral("\n…另有 %1 個").arg(static_cast<int>(reports.size()) - kListed);
      break;
    }
    list += QStringLiteral("\n%1：%2").arg(Shown(report.source_path), text(report));
  }
  return list;
}

// Why a report failed: the Chinese cause and, in brackets, the system's words.
QString FailureCause(const ImageReport& report) {
  QString cause;
  if (report.failure) {
    try {
      std::rethrow_exception(report.failure);
    } catch (const std::exception& failure) {
      cause = WordsFor(failure).cause + QStringLiteral("（") +
              QString::fromStdString(ErrorBoxText(failure)) + QStringLiteral("）");
    } catch (...) {
    }
  }
  return cause;
}

// The images that failed in a run that went on past them, each with the cause; "" when none.
QString FailureList(const std::vector<ImageReport>& failures) {
  return ReportList(QStringLiteral("\n%1 個檔案無法切割，已略過："), failures, FailureCause);
}

// The images cut although their data were damaged, each with what was damaged; "" when none.
QString WarnedList(const std::vector<ImageReport>& warned) {
  return ReportList(QStringLiteral("\n%1 個檔案資料有損壞，仍已切割，請檢查："), warned,
                    [](const ImageReport& report) { return QString::fromStdString(report.warnings); });
}

// The run's display, and the index (null: none) taking each image as it is reported.
class IndexedDisplay : public SplitObserver {
 public:
  IndexedDisplay(SplitDisplay& display, IndexFile* index) : display_(display), index_(index) {}
  void FolderShown(const std::string& folder) override { display_.FolderShown(folder); }
  void FolderImages(const std::string& folder, int count) override {
    display_.FolderImages(folder, count);
  }
  void ImageDone(const std::string& source_path) override { display_.ImageDone(source_path); }
  void ImageReported(const ImageReport& report) override {
    if (index_ != nullptr) index_->Add(report);
    display_.ImageReported(report);
  }
  void ImagesFound(int count, bool complete) override { display_.ImagesFound(count, complete); }
  void OutputsReplaced(const std::string& earlier, const std::string& later, int count) override {
    display_.OutputsReplaced(earlier, later, count);
  }

 private:
  SplitDisplay& display_;
  IndexFile* index_;
};

// Runs `step` on `folder`; a failure that names no path names the folder.
template <typename Step>
void NamingFolder(const std::string& folder, Step step) {
  try {
    step();
  } catch (Exception& failure) {
    if (failure.Path().empty()) failure.SetPath(folder);
    throw;
  }
}

// "已切割 5 個影像檔（10 個輸出檔），失敗 0 個，有警告 0 個。", with the images a resumed run
// skipped.
QString CountsLine(int cut, long long files, int failed, int warned, int skipped, bool resume) {
  QString line = QStringLiteral("已切割 %1 個影像檔（%2 個輸出檔），失敗 %3 個，有警告 %4 個")
                     .arg(cut)
                     .arg(files)
                     .arg(failed)
                     .arg(warned);
  if (resume) line += QStringLiteral("，略過 %1 個未變更的影像（續傳）").arg(skipped);
  return line + QStringLiteral("。");
}

// "依表單切割：invoice 3 頁、receipt 2 頁。"
QString FormsLine(const std::map<std::string, int>& forms) {
  QStringList parts;
  for (const auto& [name, pages] : forms) parts << QStringLiteral("%1 %2 頁").arg(Shown(name)).arg(pages);
  if (parts.isEmpty()) return QStringLiteral("沒有任何一頁符合表單。");
  return QStringLiteral("依表單切割：") + parts.join(QStringLiteral("、")) + QStringLiteral("。");
}

// The mask as the operator reads it, "*.JPG;*.BMP" as "*.jpg、*.bmp": it matches ignoring case.
QString ShownMask(const std::string& mask) {
  return Shown(mask).toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QStringLiteral("、"));
}

// The folder above `folder`; "/" stays "/".
std::string ParentFolder(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// Why the coordinate file at `path`, whose text is `text`, did not load: the file and the cause
// in Chinese, with the line where the load stopped.
QString LoadFailureLines(const std::string& path, const std::string& text, const std::exception& failure) {
  FailureWords words = WordsFor(failure);
  words.path = Shown(path);
  words.folder = false;
  if (const auto* stopped = dynamic_cast<const CoordinateLoadError*>(&failure)) {
    // A file with bytes no text holds is not a coordinate file at all: an image chosen by
    // mistake, say.
    const bool binary = std::any_of(text.begin(), text.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte == 0 || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r');
    });
    words.cause = binary ? QStringLiteral("這不是文字檔（可能選到了影像或其他檔案）；座標設定檔每行是 X1,Y1,X2,Y2 四個整數")
                         : QStringLiteral("第 %1 行不是以逗號分隔的整數 X1,Y1,X2,Y2（空白行或非數字的內容）")
                               .arg(stopped->Line());
  }
  return FailureLines(words);
}

}  // namespace

TFormMain::TFormMain(UserBoxes* boxes, FileChooser* chooser, QWidget* parent)
    : QWidget(parent),
      own_boxes_(boxes == nullptr ? std::make_unique<QtUserBoxes>() : nullptr),
      own_chooser_(chooser == nullptr ? std::make_unique<QtFileChooser>() : nullptr),
      boxes_(boxes != nullptr ? boxes : own_boxes_.get()),
      chooser_(chooser != nullptr ? chooser : own_chooser_.get()) {
  setWindowTitle(kCaption);
  setWindowIcon(MainIcon());
  setFont(SansSerifFont(11));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kClientSize, screen));

  auto* window_docking = new DockLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(QRect(QPoint(0, 0), kClientSize));
  PageControl1->setTabPosition(QTabWidget::South);
  window_docking->AddDocked(PageControl1, DockLayout::Dock::kClient);
  TabSheet1 = new QWidget();
  TabSheet2 = new QWidget();
  PageControl1->addTab(TabSheet1, QStringLiteral("影像切割處理作業"));
  PageControl1->addTab(TabSheet2, QStringLiteral("切割影像區塊座標設定"));
  CreateSplitPage();
  CreateCoordinatePage();
  CreateEditorPage();
  WatchShownFolders();

  // The credit stays on the row of the tabs, right of them, at every size of the window and
  // whatever the number of tabs: placed by position it would lie over the third tab, or over
  // the pages of a larger window.
  StaticText1 = new QLabel(QStringLiteral("Orvandel 影像擷取程式 1.0"), this);
  StaticText1->setFont(MingFont(11));
  StaticText1->setContentsMargins(8, 0, 8, 0);
  QPalette credit = StaticText1->palette();
  credit.setColor(QPalette::WindowText, kAppWorkSpace);
  StaticText1->setPalette(credit);
  PageControl1->setCornerWidget(StaticText1, Qt::BottomRightCorner);

  OpenDialog1 = std::make_unique<OpenDialog>(this, QStringLiteral("Excel (csv格式檔) (*.csv)"),
                                             *chooser_);
  OpenDialog1->SetFileName(RecentCoordinateFiles().value(0));

  Timer1 = new QTimer(this);
  Timer1->setInterval(kBlinkInterval);
  connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(Timer1); }); });
  Timer1->start();

  region_model_->Refresh();
  RootItemIndex = 0;
  ParamLoaded = false;
  PageControl1->setCurrentWidget(TabSheet2);
  BlinkState = 0;
  // Where the operator last left the window; the layout's size, centred, the first time.
  if (const QByteArray geometry = QSettings().value(kGeometryKey).toByteArray(); !geometry.isEmpty()) {
    restoreGeometry(geometry);
  }
}

// The grid reads regions_ until it is gone, and child widgets outlive the members otherwise.
TFormMain::~TFormMain() { delete StringGrid1; }

void TFormMain::CreateSplitPage() {
  auto* docking = new DockLayout(TabSheet1);
  Panel2 = LoweredPanel(TabSheet1, QRect(0, 432, 598, 71));
  docking->AddDocked(Panel2, DockLayout::Dock::kBottom);
  BitBtnSplit = new QPushButton(QStringLiteral("影像切割"), Panel2);
  BitBtnSplit->setGeometry(16, 8, 561, 57);
  connect(BitBtnSplit, &QPushButton::clicked, this,
          [this] { Guarded([this] { BitBtnSplitClick(BitBtnSplit); }); });
  BitBtnStop = new QPushButton(kStopCaption, Panel2);
  BitBtnStop->setGeometry(427, 12, 146, 49);
  BitBtnStop->setFocusPolicy(Qt::NoFocus);
  BitBtnStop->hide();
  connect(BitBtnStop, &QPushButton::clicked, this, [this] { BitBtnStopClick(BitBtnStop); });

  const std::vector<std::string> drives = ListDrives();

  GroupBox1 = CaptionedFrame(QStringLiteral("欲處理影像之檔案匣"), TabSheet1, QRect(8, 8, 585, 217));
  // Each drive box leaves the rest of its row to a path field of its folder list.
  DriveComboBox1 = new DriveComboBox(drives, *boxes_, GroupBox1);
  DriveComboBox1->setGeometry(16, 24, 545, 19);
  PathEdit1 = new FolderPathEdit(*boxes_, GroupBox1);
  DirectoryListBox1 = new DirectoryListBox(StartFolder(kInputFolderKey), *boxes_, GroupBox1);
  DirectoryListBox1->setGeometry(16, 48, 313, 113);
  FileListBox1 = new FileListBox(std::string(kImageMask), GroupBox1);
  FileListBox1->setGeometry(336, 48, 225, 113);
  DriveComboBox1->SetDirList(DirectoryListBox1);
  PathEdit1->SetDirList(DirectoryListBox1);
  DirectoryListBox1->SetFileList(FileListBox1);
  RadioGroup1 = CaptionedFrame(QStringLiteral("處理所有子檔案匣下的影像檔"), GroupBox1,
                               QRect(8, 168, 553, 41));
  const QSettings settings;
  const bool subfolders = settings.value(kSubfoldersKey, false).toBool();
  const bool mirror = settings.value(kMirrorKey, false).toBool();
  RadioButtonSubYes = RadioButton(QStringLiteral("處理"), subfolders, GroupBox1, QRect(200, 184, 57, 17));
  RadioButtonSubNo = RadioButton(QStringLiteral("不處理"), !subfolders, GroupBox1, QRect(40, 184, 57, 17));

  GroupBox2 = CaptionedFrame(QStringLiteral("分割後檔案置放之目錄"), TabSheet1, QRect(8, 232, 585, 177));
  DriveComboBox2 = new DriveComboBox(drives, *boxes_, GroupBox2);
  DriveComboBox2->setGeometry(16, 16, 545, 19);
  PathEdit2 = new FolderPathEdit(*boxes_, GroupBox2);
  BitBtnNewFolder = new QPushButton(QStringLiteral("新增檔案匣…"), GroupBox2);
  BitBtnNewFolder->setToolTip(QStringLiteral("在目前的輸出檔案匣中建立新的檔案匣並開啟它"));
  connect(BitBtnNewFolder, &QPushButton::clicked, this, [this] { Guarded([this] { NewOutputFolder(); }); });
  DirectoryListBox2 = new DirectoryListBox(StartFolder(kOutputFolderKey), *boxes_, GroupBox2);
  DirectoryListBox2->setGeometry(16, 40, 545, 81);
  DriveComboBox2->SetDirList(DirectoryListBox2);
  PathEdit2->SetDirList(DirectoryListBox2);
  RadioGroup2 = CaptionedFrame(QStringLiteral("是否將所有子目錄下影像切割後的子影像置放於同一檔案匣"),
                               GroupBox2, QRect(8, 128, 553, 41));
  RadioButtonSetYes = RadioButton(QStringLiteral("置放於同一檔案匣"), !mirror, GroupBox2,
                                  QRect(32, 144, 129, 17));
  RadioButtonSetNo = RadioButton(QStringLiteral("分別建立新的子檔案匣放置"), mirror, GroupBox2,
                                 QRect(192, 144, 209, 17));
  // The choices are remembered as the folders are.
  connect(RadioButtonSubYes, &QRadioButton::toggled, this,
          [](bool checked) { QSettings().setValue(kSubfoldersKey, checked); });
  connect(RadioButtonSetNo, &QRadioButton::toggled, this,
          [](bool checked) { QSettings().setValue(kMirrorKey, checked); });

  ProgressBar1 = new ImageProgressBar(TabSheet1);
  ProgressBar1->setGeometry(8, 408, 585, 16);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  chosen_input_ = DirectoryListBox1->Folders().OpenFolder();
  chosen_output_ = DirectoryListBox2->Folders().OpenFolder();
  LayOutSplitPage();
  TabSheet1->installEventFilter(this);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TabSheet1 && event->type() == QEvent::Resize) LayOutSplitPage();
  return QWidget::eventFilter(watched, event);
}

void TFormMain::LayOutSplitPage() {
  // The room beyond the layout's size: all of the width to both frames, the height to the
  // folder lists, three parts to the input lists (with the file list) and two to the output.
  // Measured on the page control, which fills the window: the page's own size at the layout's
  // window size depends on the style's frame.
  const int wider = std::max(0, PageControl1->width() - kClientSize.width());
  const int taller = std::max(0, PageControl1->height() - kClientSize.height());
  const int input_taller = taller * 3 / 5;
  const int output_taller = taller - input_taller;
  GroupBox1->setGeometry(8, 8, 585 + wider, 217 + input_taller);
  DriveComboBox1->setGeometry(16, 24, kDriveBoxWidth, 19);
  PathEdit1->setGeometry(20 + kDriveBoxWidth, 24, 541 - kDriveBoxWidth + wider, 19);
  // The folder list and the file list share the width as they do in the layout.
  const int folder_wider = wider * 313 / (313 + 225);
  DirectoryListBox1->setGeometry(16, 48, 313 + folder_wider, 113 + input_taller);
  FileListBox1->setGeometry(336 + folder_wider, 48, 225 + wider - folder_wider, 113 + input_taller);
  RadioGroup1->setGeometry(8, 168 + input_taller, 553 + wider, 41);
  RadioButtonSubYes->move(200, 184 + input_taller);
  RadioButtonSubNo->move(40, 184 + input_taller);

  GroupBox2->setGeometry(8, 232 + input_taller, 585 + wider, 177 + output_taller);
  DriveComboBox2->setGeometry(16, 16, kDriveBoxWidth, 19);
  PathEdit2->setGeometry(20 + kDriveBoxWidth, 16, 445 - kDriveBoxWidth + wider, 19);
  BitBtnNewFolder->setGeometry(469 + wider, 14, 92, 23);
  DirectoryListBox2->setGeometry(16, 40, 545 + wider, 81 + output_taller);
  RadioGroup2->setGeometry(8, 128 + output_taller, 553 + wider, 41);
  RadioButtonSetYes->move(32, 144 + output_taller);
  RadioButtonSetNo->move(192, 144 + output_taller);

  ProgressBar1->setGeometry(8, 408 + taller, 585 + wider, 16);
}

void TFormMain::CreateCoordinatePage() {
  auto* docking = new DockLayout(TabSheet2);
  Image1 = HiddenImage(TabSheet2, QRect(328, 304, 57, 41));
  Image2 = HiddenImage(TabSheet2, QRect(408, 296, 57, 57));
  Image3 = HiddenImage(TabSheet2, QRect(472, 264, 89, 89));

  Panel1 = LoweredPanel(TabSheet2, QRect(0, 421, 598, 82));
  docking->AddDocked(Panel1, DockLayout::Dock::kBottom);
  BitBtnLoadParamter = new GlyphButton(QStringLiteral("載入座標設定檔"), LoadButtonGlyph(), Panel1);
  BitBtnLoadParamter->setGeometry(8, 8, 561, 65);
  BitBtnLoadParamter->setFont(SansSerifFont(16));
  SetLoadCaptionColour(kCaptionRed);
  connect(BitBtnLoadParamter, &QPushButton::clicked, this,
          [this] { Guarded([this] { BitBtnLoadParamterClick(BitBtnLoadParamter); }); });

  StringGrid1 = new QTableView(TabSheet2);
  StringGrid1->setGeometry(0, 0, 598, 421);
  docking->AddDocked(StringGrid1, DockLayout::Dock::kClient);
  region_model_ = new RegionTableModel(regions_, this);
  StringGrid1->setModel(region_model_);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
  StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
  StringGrid1->setCornerButtonEnabled(false);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QHeaderView* header_row = StringGrid1->horizontalHeader();
  QHeaderView* header_column = StringGrid1->verticalHeader();
  for (QHeaderView* header : {header_row, header_column}) {
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  header_row->setFixedHeight(kGridRowHeight);
  for (int col = 0; col < static_cast<int>(std::size(kGridColumnWidths)); ++col) {
    header_row->resizeSection(col, kGridColumnWidths[col]);
  }
  header_column->setMinimumSectionSize(kGridRowHeight);
  header_column->setDefaultSectionSize(kGridRowHeight);
  header_column->setFixedWidth(kGridFixedColumnWidth);

  Memo1 = new HiddenMemo(TabSheet2);
  Memo1->setGeometry(64, 248, 185, 89);
}

void TFormMain::CreateEditorPage() {
  TabSheet3 = new RegionEditorPage(*boxes_, *chooser_);
  PageControl1->addTab(TabSheet3, QStringLiteral("切割區塊預覽與編輯"));
  // The grid and the page select the same region; the grid itself stays read-only.
  connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, TabSheet3,
          [this](const QModelIndex& current) { TabSheet3->Select(current.row()); });
  connect(TabSheet3, &RegionEditorPage::SelectionChanged, this, [this](int index) {
    if (index < 0 || index >= region_model_->rowCount()) {
      StringGrid1->clearSelection();
      return;
    }
    if (StringGrid1->currentIndex().row() != index) StringGrid1->selectRow(index);
  });
  connect(TabSheet3, &RegionEditorPage::FileStateChanged, this, &TFormMain::UpdateTitle);
  // The file list shows what a run would cut.
  const auto list_inputs = [this] { FileListBox1->SetMask(TabSheet3->Choices->Inputs()); };
  list_inputs();
  connect(TabSheet3->Choices, &RunChoices::InputsChanged, this,
          [this, list_inputs] { Guarded(list_inputs); });
  // Window-wide, as the title names the file whatever page is in front. Not during a run: a
  // save loads the file into the table the run is reading.
  auto* save = new QAction(this);
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, [this] {
    if (!running_) TabSheet3->Save();
  });
  auto* open = new QAction(this);
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, [this] {
    if (running_) return;
    PageControl1->setCurrentWidget(TabSheet3);
    Guarded([this] { TabSheet3->ChoosePage(); });
  });
  addActions({save, open});
  connect(TabSheet3, &RegionEditorPage::RecentFileChosen, this, [this](const QString& path) {
    if (running_ || !TabSheet3->MayDiscardEdits()) return;
    LoadCoordinateFile(QFile::encodeName(path).toStdString());
  });
  // A saved file is loaded as the load button loads one, so the split uses what was drawn.
  connect(TabSheet3, &RegionEditorPage::Saved, this, [this](const QString& path) {
    LoadCoordinateFile(QFile::encodeName(path).toStdString());
  });
}

void TFormMain::WatchShownFolders() {
  folder_watcher_ = new QFileSystemWatcher(this);
  const auto watch = [this] {
    const QStringList watched = folder_watcher_->directories();
    if (!watched.isEmpty()) folder_watcher_->removePaths(watched);
    QStringList shown;
    for (const DirectoryListBox* list : {DirectoryListBox1, DirectoryListBox2}) {
      shown << QFile::decodeName(QByteArray::fromStdString(list->Folders().OpenFolder()));
    }
    shown.removeDuplicates();
    folder_watcher_->addPaths(shown);
  };
  watch();
  for (DirectoryListBox* list : {DirectoryListBox1, DirectoryListBox2}) {
    const QString key = list == DirectoryListBox1 ? kInputFolderKey : kOutputFolderKey;
    connect(list, &DirectoryListBox::FolderChanged, this, [this, watch, key, list](const QByteArray& folder) {
      // During a run the input list follows the walk; the chosen folders are what counts.
      if (running_) return;
      watch();
      // A list that stands in for a folder that has gone leaves the choice as it was.
      if (showing_stand_in_) return;
      (list == DirectoryListBox1 ? chosen_input_ : chosen_output_) = folder.toStdString();
      QSettings().setValue(key, QFile::decodeName(folder));
    });
  }
  // A folder made or removed, or an image added, shows at once. A run rereads the lists
  // when it ends.
  connect(folder_watcher_, &QFileSystemWatcher::directoryChanged, this, [this, watch] {
    if (running_) return;
    try {
      RereadFolderLists();
    } catch (const Exception&) {
      // The folder shown has gone: the lists stay as they are until the operator chooses
      // another, and a run from it reports the failure.
    }
    watch();
  });
  auto* reread = new QAction(this);
  reread->setShortcut(QKeySequence::Refresh);
  connect(reread, &QAction::triggered, this, [this, watch] {
    if (running_) return;
    Guarded([this] { RereadFolderLists(); });
    watch();
  });
  addAction(reread);
}

void TFormMain::RereadFolderLists() {
  FileListBox1->Reread();
  DirectoryListBox1->Rebuild();
  DirectoryListBox2->Rebuild();
}

void TFormMain::SetLoadCaptionColour(const QColor& colour) {
  QPalette palette = BitBtnLoadParamter->palette();
  palette.setColor(QPalette::ButtonText, colour);
  BitBtnLoadParamter->setPalette(palette);
}

void TFormMain::Guarded(const std::function<void()>& body) { RunGuarded(*boxes_, body); }

void TFormMain::BitBtnLoadParamterClick(QObject*) {
  // The load replaces the editor's regions.
  if (!TabSheet3->MayDiscardEdits()) return;
  if (!OpenDialog1->Execute()) return;
  if (LoadCoordinateFile(OpenDialog1->FilePath())) PageControl1->setCurrentWidget(TabSheet1);
}

bool TFormMain::LoadCoordinateFile(const std::string& path) {
  bool loaded = false;
  // One catch-all: whatever stops the load, the operator sees the one message, and the grid
  // and the page stay as the load left them.
  try {
    Memo1->SetText(ReadWholeFile(path));
    LoadCoordinateText(regions_, Memo1->Text(), [this](const std::string& message) {
      region_model_->Refresh();
      boxes_->ShowMessage(QString::fromStdString(message));
    });
    region_model_->Refresh();
    ParamLoaded = true;
    loaded = true;
    regions_path_ = path;
    AddRecentCoordinateFile(QFile::decodeName(QByteArray::fromStdString(path)));
  } catch (const std::exception& failure) {
    region_model_->Refresh();
    boxes_->ShowMessage(QString::fromUtf8(kLoadFailedMessage.data(),
                                          static_cast<qsizetype>(kLoadFailedMessage.size())) +
                        QLatin1Char('\n') + LoadFailureLines(path, Memo1->Text(), failure));
  }
  TabSheet3->SetRegions(ReadRegions(regions_).regions,
                        loaded ? QFile::decodeName(QByteArray::fromStdString(path)) : QString());
  return loaded;
}

void TFormMain::BitBtnSplitClick(QObject*) {
  const RunChoices& choices = *TabSheet3->Choices;
  const bool sorts_forms = choices.FormsBox->isChecked();
  if (sorts_forms && choices.FormsFolder->text().isEmpty()) {
    boxes_->ShowMessage(QStringLiteral("已勾選「依表單分類切割」，但尚未指定表單檔案匣。\n"
                                       "請在切割區塊預覽與編輯頁輸入或選擇表單檔案匣，或取消勾選。"));
    return;
  }
  // The run cuts the loaded table; regions drawn since and not saved would be forgotten. With
  // forms the table is not read at all.
  if (!sorts_forms && TabSheet3->Document().Regions() != ReadRegions(regions_).regions &&
      !boxes_->Confirm(QStringLiteral("預覽與編輯頁的切割區塊已修改，與載入的座標設定檔不同。\n"
                                      "本次切割依載入的座標設定檔進行。要繼續切割嗎？"))) {
    return;
  }
  std::optional<RunLayout> layout;
  std::unique_ptr<FieldPlan> fields;
  std::optional<IndexFile> index;
  SplitRunOptions options;
  try {
    // The chosen folders, read anew: the top folder is the one the operator opened, not one
    // merely highlighted, nor one a list shows since the chosen one went away.
    OpenChosen(DirectoryListBox1, chosen_input_);
    OpenChosen(DirectoryListBox2, chosen_output_);
    options = RunOptions(layout);
    // The index, as --index writes it, in the output folder; not with forms.
    if (choices.IndexBox->isChecked() && !layout->SortsByForm()) {
      fields = LoadFieldPlan(regions_path_, regions_, layout->Forms().front().reference_path);
      index.emplace(options.walk.output + "/" + kWindowIndexName, fields->Fields());
      options.fields = fields.get();
    }
  } catch (const std::exception& failure) {
    boxes_->ShowError(ErrorBoxChinese(failure, QStringLiteral("無法開始切割，沒有切割任何影像。")),
                      Shown(FailureDetail(failure)));
    return;
  }
  if (options.walk.subfolders && !IsRootFolder(options.walk.top)) {
    RootItemIndex = DirectoryListBox1->Folders().OwnEntryIndex();
  }
  run_stop_ = std::stop_source();
  options.stop = run_stop_.get_token();
  SplitDisplay display(DirectoryListBox1, ProgressBar1);
  // The blink pauses while the run keeps this thread's loop busy with the run alone.
  const bool blinking = Timer1->isActive();
  Timer1->stop();
  SetRunning(true);
  SplitSummary summary;
  std::exception_ptr failure;
  try {
    IndexedDisplay shown(display, index ? &*index : nullptr);
    summary = RunSplitInBackground(*layout, options, shown, *BitBtnStop);
  } catch (...) {
    failure = std::current_exception();
  }
  SetRunning(false);
  display.Finish(!failure && !summary.interrupted);
  if (blinking) Timer1->start();
  // However the run ended, the lists go back to the folders the operator chose, read anew: a
  // list left on the folder where a run stopped would make that folder the next run's top
  // folder, cutting only its part of the tree into the wrong output folders.
  const QString restore_note = RestoreChosenFolders();
  QString failure_text;
  QString failure_detail;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      const SplitDisplay::Counts& counts = display.Reported();
      failure_text = ErrorBoxChinese(error, QStringLiteral("切割處理因錯誤而中止。")) +
                     QStringLiteral("\n中止前") +
                     CountsLine(counts.cut, counts.files, counts.failed, counts.warned,
                                counts.skipped, options.resume);
      failure_detail = Shown(FailureDetail(error));
    } catch (...) {
      failure_text = QStringLiteral("切割處理因錯誤而中止。");
    }
    if (!restore_note.isEmpty()) failure_text += QStringLiteral("\n\n") + restore_note;
  }
  if (close_after_run_) {
    // The operator closed the window during the run and chose to stop it.
    close_after_run_ = false;
    if (failure) boxes_->ShowError(failure_text, failure_detail);
    close();
    return;
  }
  if (failure) {
    boxes_->ShowError(failure_text, failure_detail);
    return;
  }

  activateWindow();
  setFocus();
  QString message = CompletionMessage(summary, display, *layout, options);
  if (!restore_note.isEmpty()) message += QStringLiteral("\n\n") + restore_note;
  boxes_->ShowMessage(message);
}

QString TFormMain::CompletionMessage(const SplitSummary& summary, const SplitDisplay& display,
                                     const RunLayout& layout,
                                     const SplitRunOptions& options) const {
  QStringList lines;
  if (summary.interrupted) {
    lines << QStringLiteral("切割處理已停止，已切割 %1 個影像檔。").arg(summary.images);
  } else {
    lines << QStringLiteral("切割處理完成");
  }
  if (layout.Aligns()) {
    lines << QStringLiteral("%1 頁已對齊參考頁，最大位移 %2 像素，最大旋轉 %3 度。")
                 .arg(summary.aligned)
                 .arg(summary.largest_shift, 0, 'f', 1)
                 .arg(summary.largest_angle, 0, 'f', 2);
  }
  if (layout.SortsByForm()) lines << FormsLine(display.Reported().forms);
  lines << CountsLine(summary.images, summary.files, summary.failed, summary.warnings,
                      summary.skipped, options.resume);
  if (!summary.interrupted && summary.images + summary.failed + summary.skipped == 0) {
    QString none = QStringLiteral("找不到影像檔：%1%2 中沒有 %3 的檔案，沒有切割任何影像。")
                       .arg(Shown(options.walk.top),
                            options.walk.subfolders ? QStringLiteral("（含所有子檔案匣）") : QString(),
                            ShownMask(options.walk.mask));
    const auto& entries = DirectoryListBox1->Folders().Entries();
    const auto subfolders = std::count_if(entries.begin(), entries.end(), [](const FolderEntry& entry) {
      return entry.kind == FolderEntry::Kind::kSubfolder;
    });
    if (!options.walk.subfolders && subfolders > 0) {
      none += QStringLiteral("\n這個檔案匣下有 %1 個子檔案匣；要一併切割，請在「處理所有子檔案匣下的影像檔」選「處理」。")
                  .arg(subfolders);
    }
    lines << none;
  }
  if (summary.replaced > 0) {
    lines << QStringLiteral("%1 個輸出檔被之後同名影像的輸出取代（置放於同一檔案匣時，不同檔案匣中同名的影像寫入相同的檔名）。")
                 .arg(summary.replaced);
  }
  if (summary.output_folder_skipped) {
    lines << QStringLiteral("輸出檔案匣位於輸入檔案匣之內，其中的檔案沒有切割。");
  }
  if (summary.interrupted) {
    lines << (options.resume ? QStringLiteral("再按「影像切割」即從停止處繼續。")
                             : QStringLiteral("要從停止處繼續，請在切割區塊預覽與編輯頁勾選「續傳」後再按「影像切割」。"));
  }
  return lines.join(QLatin1Char('\n')) + FailureList(display.Failures()) +
         WarnedList(display.Warned());
}

SplitRunOptions TFormMain::RunOptions(std::optional<RunLayout>& layout) const {
  SplitRunOptions options;
  options.walk.top = DirectoryListBox1->Folders().OpenFolder();
  options.walk.output = DirectoryListBox2->Folders().OpenFolder();
  options.walk.subfolders = RadioButtonSubYes->isChecked();
  // 分別建立新的子檔案匣放置 (RadioButtonSetNo): each subfolder's outputs in a mirrored one.
  options.walk.mirror = RadioButtonSetNo->isChecked();
  const RunChoices& choices = *TabSheet3->Choices;
  options.walk.mask = choices.Inputs();
  options.output = choices.Output();
  options.keep_going = choices.KeepGoing();
  options.resume = choices.Resume();
  const AlignChoice align = choices.Align();
  layout.emplace(RunLayout::Chosen(align, regions_, [this](const std::string& message) {
    boxes_->ShowMessage(QString::fromStdString(message));
  }));
  SetAlignment(options, align);
  return options;
}

void TFormMain::SetRunning(bool running) {
  running_ = running;
  // What cannot be used during a run shows disabled; the input lists stay as they are, since
  // they show the walk. The split button gives way to the stop button.
  BitBtnSplit->setEnabled(!running);
  for (QWidget* control : std::initializer_list<QWidget*>{
           DriveComboBox1, DriveComboBox2, DirectoryListBox2, RadioButtonSubYes, RadioButtonSubNo,
           RadioButtonSetYes, RadioButtonSetNo}) {
    control->setEnabled(!running);
  }
  // A load or a save on the other pages would change the regions the run is reading.
  for (QWidget* page : std::initializer_list<QWidget*>{TabSheet2, TabSheet3}) {
    PageControl1->setTabEnabled(PageControl1->indexOf(page), !running);
  }
  BitBtnStop->setText(kStopCaption);
  BitBtnStop->setEnabled(running);
  BitBtnStop->setVisible(running);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    if (close_after_run_) return;
    if (boxes_->Confirm(QStringLiteral("影像切割處理中。要停止切割並關閉視窗嗎？\n"
                                       "已開始的影像會切割完成後才關閉。"))) {
      close_after_run_ = true;
      BitBtnStopClick(BitBtnStop);
    }
    return;
  }
  if (!TabSheet3->MayDiscardEdits()) {
    event->ignore();
    return;
  }
  QSettings().setValue(kGeometryKey, saveGeometry());
  QWidget::closeEvent(event);
}

void TFormMain::UpdateTitle() {
  const QString file = TabSheet3->CoordinateFile();
  // "[*]" is where the toolkit shows the modified mark.
  setWindowTitle(file.isEmpty() ? kCaption + QStringLiteral("[*]")
                                : kCaption + QStringLiteral(" - ") + QFileInfo(file).fileName() +
                                      QStringLiteral("[*]"));
  setWindowModified(TabSheet3->Modified());
}

void TFormMain::OpenChosen(DirectoryListBox* list, const std::string& chosen) {
  NamingFolder(chosen, [&] {
    list->OpenFolder(chosen);
    if (FileListBox* files = list->FileList()) files->Reread();
    list->Rebuild();
  });
}

QString TFormMain::RestoreChosenFolders() {
  QStringList notes;
  for (DirectoryListBox* list : {DirectoryListBox1, DirectoryListBox2}) {
    const std::string& chosen = list == DirectoryListBox1 ? chosen_input_ : chosen_output_;
    try {
      OpenChosen(list, chosen);
      continue;
    } catch (const Exception& failure) {
      // The nearest folder above that opens stands in, so the list shows no folder that has
      // gone; the choice stays, and the next run takes the chosen folder again or says why not.
      showing_stand_in_ = true;
      for (std::string above = ParentFolder(chosen);; above = ParentFolder(above)) {
        try {
          OpenChosen(list, above);
          break;
        } catch (const Exception&) {
          if (above == "/") break;
        }
      }
      showing_stand_in_ = false;
      notes << QStringLiteral("無法回到所選的%1檔案匣 %2：%3。\n清單暫時顯示 %4；這個檔案匣恢復後再按「影像切割」，仍會切割它，或另選一個檔案匣。")
                   .arg(list == DirectoryListBox1 ? QStringLiteral("輸入") : QStringLiteral("輸出"),
                        Shown(chosen), WordsFor(failure).cause, Shown(list->Folders().OpenFolder()));
    }
  }
  return notes.join(QLatin1Char('\n'));
}

void TFormMain::NewOutputFolder() {
  const std::string parent = DirectoryListBox2->Folders().OpenFolder();
  const std::optional<QString> name =
      boxes_->AskText(QStringLiteral("在 %1 中建立新的檔案匣，名稱：").arg(Shown(parent)),
                      QStringLiteral("新增檔案匣"));
  if (!name || name->trimmed().isEmpty()) return;
  const std::string leaf = QFile::encodeName(name->trimmed()).toStdString();
  const std::string folder = JoinPath(parent, leaf);
  if (leaf.find('/') != std::string::npos || leaf == "." || leaf == ".." ||
      ::mkdir(folder.c_str(), 0777) != 0) {
    Exception failure = WithCause(CannotCreateFolder(folder),
                                  leaf.find('/') != std::string::npos || leaf == "." || leaf == ".."
                                      ? ErrnoText(EINVAL)
                                      : ErrnoText(errno));
    failure.SetPath(folder);
    throw failure;
  }
  DirectoryListBox2->OpenFolder(folder);
}

void TFormMain::BitBtnStopClick(QObject*) {
  run_stop_.request_stop();
  // The images begun are still being finished; the button says so and takes no second click.
  BitBtnStop->setText(QStringLiteral("停止中…"));
  BitBtnStop->setEnabled(false);
}

void TFormMain::Timer1Timer(QObject*) {
  if (ParamLoaded) Timer1->stop();
  if (BlinkState == 0) {
    SetLoadCaptionColour(kCaptionRed);
    BlinkState = 1;
  } else {
    SetLoadCaptionColour(kCaptionSilver);
    BlinkState = 0;
  }
}

}  // namespace orvandel
