#include "app/form_main.h"

#include <QDir>
#include <QFile>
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
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <filesystem>

#include "align/align_choice.h"
#include "app/background_split.h"
#include "app/dock_layout.h"
#include "app/folder_controls.h"
#include "app/glyph_button.h"
#include "app/glyphs.h"
#include "app/hidden_memo.h"
#include "app/image_progress_bar.h"
#include "app/open_dialog.h"
#include "app/region_editor_page.h"
#include "app/region_table_model.h"
#include "app/run_choices.h"
#include "app/split_display.h"
#include "app/user_boxes.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/path.h"
#include "folders/drive_list.h"
#include "folders/file_list.h"
#include "folders/folder_list.h"
#include "regions/coordinate_file.h"
#include "regions/region_list.h"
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

// The folder both folder lists open at start: the current one, or the home folder when that
// has been removed or cannot be read, else the root.
std::string StartFolder() {
  std::vector<std::string> candidates;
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

}  // namespace

TFormMain::TFormMain(UserBoxes* boxes, FileChooser* chooser, QWidget* parent)
    : QWidget(parent),
      own_boxes_(boxes == nullptr ? std::make_unique<QtUserBoxes>() : nullptr),
      own_chooser_(chooser == nullptr ? std::make_unique<QtFileChooser>() : nullptr),
      boxes_(boxes != nullptr ? boxes : own_boxes_.get()),
      chooser_(chooser != nullptr ? chooser : own_chooser_.get()) {
  setWindowTitle(QStringLiteral("OrvandelBitmap & JPG影像擷取程式"));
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

  StaticText1 = new QLabel(QStringLiteral("Orvandel 影像擷取程式 1.0"), this);
  StaticText1->setGeometry(352, 512, 220, 15);
  StaticText1->setFont(MingFont(11));
  QPalette credit = StaticText1->palette();
  credit.setColor(QPalette::WindowText, kAppWorkSpace);
  StaticText1->setPalette(credit);
  StaticText1->raise();

  OpenDialog1 = std::make_unique<OpenDialog>(this, QStringLiteral("Execl (csv格式檔) (*.csv)"),
                                             *chooser_);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kBlinkInterval);
  connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(Timer1); }); });
  Timer1->start();

  region_model_->Refresh();
  RootItemIndex = 0;
  ParamLoaded = false;
  PageControl1->setCurrentWidget(TabSheet2);
  BlinkState = 0;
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
  const std::string folder = StartFolder();

  GroupBox1 = CaptionedFrame(QStringLiteral("欲處理影像之檔案匣"), TabSheet1, QRect(8, 8, 585, 217));
  DriveComboBox1 = new DriveComboBox(drives, *boxes_, GroupBox1);
  DriveComboBox1->setGeometry(16, 24, 545, 19);
  DirectoryListBox1 = new DirectoryListBox(folder, *boxes_, GroupBox1);
  DirectoryListBox1->setGeometry(16, 48, 313, 113);
  FileListBox1 = new FileListBox(std::string(kImageMask), GroupBox1);
  FileListBox1->setGeometry(336, 48, 225, 113);
  DriveComboBox1->SetDirList(DirectoryListBox1);
  DirectoryListBox1->SetFileList(FileListBox1);
  RadioGroup1 = CaptionedFrame(QStringLiteral("處理所有子檔案匣下的影像檔"), GroupBox1,
                               QRect(8, 168, 553, 41));
  RadioButtonSubYes = RadioButton(QStringLiteral("處理"), false, GroupBox1, QRect(200, 184, 57, 17));
  RadioButtonSubNo = RadioButton(QStringLiteral("不處理"), true, GroupBox1, QRect(40, 184, 57, 17));

  GroupBox2 = CaptionedFrame(QStringLiteral("分割後檔案置放之目錄"), TabSheet1, QRect(8, 232, 585, 177));
  DriveComboBox2 = new DriveComboBox(drives, *boxes_, GroupBox2);
  DriveComboBox2->setGeometry(16, 16, 545, 19);
  DirectoryListBox2 = new DirectoryListBox(folder, *boxes_, GroupBox2);
  DirectoryListBox2->setGeometry(16, 40, 545, 81);
  DriveComboBox2->SetDirList(DirectoryListBox2);
  RadioGroup2 = CaptionedFrame(QStringLiteral("是否將所有子目錄下影像切割後的子影像置放於同一檔案匣"),
                               GroupBox2, QRect(8, 128, 553, 41));
  RadioButtonSetYes = RadioButton(QStringLiteral("置放於同一檔案匣"), true, GroupBox2,
                                  QRect(32, 144, 129, 17));
  RadioButtonSetNo = RadioButton(QStringLiteral("分別建立新的子檔案匣放置"), false, GroupBox2,
                                 QRect(192, 144, 209, 17));

  ProgressBar1 = new ImageProgressBar(TabSheet1);
  ProgressBar1->setGeometry(8, 408, 585, 16);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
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
  // The credit sits over the bottom of the first two pages; on this page it would cover the
  // sample page.
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this] { StaticText1->setVisible(PageControl1->currentWidget() != TabSheet3); });
  // A saved file is loaded as the load button loads one, so the split uses what was drawn.
  connect(TabSheet3, &RegionEditorPage::Saved, this, [this](const QString& path) {
    LoadCoordinateFile(QFile::encodeName(path).toStdString());
  });
}

void TFormMain::SetLoadCaptionColour(const QColor& colour) {
  QPalette palette = BitBtnLoadParamter->palette();
  palette.setColor(QPalette::ButtonText, colour);
  BitBtnLoadParamter->setPalette(palette);
}

void TFormMain::Guarded(const std::function<void()>& body) { RunGuarded(*boxes_, body); }

void TFormMain::BitBtnLoadParamterClick(QObject*) {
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
  } catch (...) {
    region_model_->Refresh();
    boxes_->ShowMessage(QString::fromUtf8(kLoadFailedMessage.data(),
                                          static_cast<qsizetype>(kLoadFailedMessage.size())));
  }
  TabSheet3->SetRegions(ReadRegions(regions_).regions);
  return loaded;
}

void TFormMain::BitBtnSplitClick(QObject*) {
  // List refresh: the top folder is the one the list has open, not one merely highlighted.
  FileListBox1->Reread();
  DirectoryListBox1->Rebuild();
  const FolderList& input = DirectoryListBox1->Folders();
  SplitRunOptions options;
  options.walk.top = input.OpenFolder();
  options.walk.output = DirectoryListBox2->Folders().OpenFolder();
  options.walk.subfolders = RadioButtonSubYes->isChecked();
  options.walk.mirror = RadioButtonSetNo->isChecked();
  const bool walks_subfolders = options.walk.subfolders && !IsRootFolder(options.walk.top);
  if (walks_subfolders) RootItemIndex = input.OwnEntryIndex();
  const RunChoices& choices = *TabSheet3->Choices;
  options.output = choices.Output();
  const AlignChoice align = choices.Align();
  const std::unique_ptr<ReferencePage> reference = LoadReference(align);
  options.align_reference = reference.get();
  options.deskew = align.deskew;

  run_stop_ = std::stop_source();
  options.stop = run_stop_.get_token();
  SplitDisplay display(DirectoryListBox1, ProgressBar1);
  // The blink pauses while the run keeps this thread's loop busy with the run alone.
  const bool blinking = Timer1->isActive();
  Timer1->stop();
  BitBtnStop->setText(kStopCaption);
  BitBtnStop->setEnabled(true);
  BitBtnStop->show();
  SplitSummary summary;
  std::exception_ptr failure;
  try {
    summary = RunSplitInBackground(regions_, options, display, *BitBtnStop);
  } catch (...) {
    failure = std::current_exception();
  }
  BitBtnStop->hide();
  display.Flush();
  if (blinking) Timer1->start();
  if (failure) std::rethrow_exception(failure);
  // Back on the top folder after its subfolders: its file list shows the disk as it is now. A
  // stopped run leaves the lists on the folder where it stopped, as a failure does.
  if (walks_subfolders && !summary.interrupted) {
    FileListBox1->Reread();
    DirectoryListBox1->Rebuild();
  }

  activateWindow();
  setFocus();
  QString message = summary.interrupted
                        ? QStringLiteral("切割處理已停止，已切割 %1 個影像檔。").arg(summary.images)
                        : QStringLiteral("切割處理完成");
  if (reference) {
    message += QStringLiteral("\n%1 頁已對齊參考頁，最大位移 %2 像素，最大旋轉 %3 度。")
                   .arg(summary.aligned)
                   .arg(summary.largest_shift, 0, 'f', 1)
                   .arg(summary.largest_angle, 0, 'f', 2);
  }
  boxes_->ShowMessage(message);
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
