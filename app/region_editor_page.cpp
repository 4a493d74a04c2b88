#include "app/region_editor_page.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <exception>

#include "app/open_dialog.h"
#include "app/page_image.h"
#include "app/page_view.h"
#include "app/region_commands.h"
#include "app/region_strip.h"
#include "app/run_choices.h"
#include "app/user_boxes.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "regions/coordinate_file.h"

namespace orvandel {
namespace {

// The strip is cut again once the regions have been still this long (ms), not per mouse move.
constexpr int kStripDelay = 250;
const QString kPageFilter = QStringLiteral("影像檔 (*.jpg *.jpeg *.bmp *.JPG *.JPEG *.BMP)");
const QString kRegionsFilter = QStringLiteral("Execl (csv格式檔) (*.csv)");
const QString kLastPageKey = QStringLiteral("editor/lastPage");
const QString kRegionsFolderKey = QStringLiteral("editor/regionsFolder");

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString ShownPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

RegionEditorPage::RegionEditorPage(UserBoxes& boxes, FileChooser& chooser, QWidget* parent)
    : QWidget(parent), boxes_(boxes), chooser_(chooser) {
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  CreateButtons();
  Choices = new RunChoices(this);
  // The preview of an aligned page sits by the run's choices: the button row is full at the
  // window's narrowest.
  AlignPreviewButton = new QPushButton(QStringLiteral("對齊預覽…"), this);
  AlignPreviewButton->setToolTip(
      QStringLiteral("開啟另一頁，對齊至樣本頁後顯示：區塊即對齊切割之處"));
  AlignPreviewButton->setFocusPolicy(Qt::NoFocus);
  connect(AlignPreviewButton, &QPushButton::clicked, this,
          [this] { RunGuarded(boxes_, [this] { ChoosePreview(); }); });
  auto* choices_row = new QHBoxLayout();
  choices_row->addWidget(Choices, 1);
  choices_row->addWidget(AlignPreviewButton, 0, Qt::AlignTop);
  View = new PageView(document_, undo_stack_, this);
  Strip = new RegionStrip(this);
  StatusLine = new QLabel(this);
  StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addLayout(choices_row);
  layout->addWidget(View, 1);
  layout->addWidget(Strip);
  layout->addWidget(StatusLine);

  strip_timer_.setSingleShot(true);
  strip_timer_.setInterval(kStripDelay);
  connect(&strip_timer_, &QTimer::timeout, this, &RegionEditorPage::RefreshStrip);
  const auto changed = [this] {
    strip_timer_.start();
    UpdateStatus();
  };
  connect(&document_, &RegionDocument::ListChanged, this, changed);
  connect(&document_, &RegionDocument::RegionChanged, this, changed);
  connect(View, &PageView::SelectionChanged, this, [this](int index) {
    Strip->SetSelected(index);
    UpdateStatus();
    emit SelectionChanged(index);
  });
  connect(Strip, &RegionStrip::RegionClicked, this, &RegionEditorPage::Select);
  connect(View, &PageView::CursorMoved, this, [this](QPoint pixel, bool on_page) {
    cursor_text_ =
        on_page ? QStringLiteral("游標 %1, %2").arg(pixel.x()).arg(pixel.y()) : QString();
    UpdateStatus();
  });
  UpdateStatus();
}

void RegionEditorPage::CreateButtons() {
  auto* row = new QHBoxLayout();
  const auto button = [this, row](const QString& caption, const QString& tip) {
    auto* made = new QPushButton(caption, this);
    made->setToolTip(tip);
    made->setFocusPolicy(Qt::NoFocus);
    row->addWidget(made);
    return made;
  };
  OpenButton = button(QStringLiteral("開啟樣本頁…"),
                      QStringLiteral("開啟 JPEG 或 BMP 樣本頁（也可拖放檔案至此頁）"));
  FitButton = button(QStringLiteral("整頁"), QStringLiteral("縮放至整頁可見"));
  ActualSizeButton = button(QStringLiteral("1:1"), QStringLiteral("一個影像像素一個螢幕像素"));
  RenumberButton =
      button(QStringLiteral("依序重新編號"), QStringLiteral("由上而下、由左而右重新編號"));
  DeleteButton = button(QStringLiteral("刪除"), QStringLiteral("刪除選取的區塊 (Delete)"));
  UndoButton = button(QStringLiteral("復原"), QStringLiteral("Ctrl+Z"));
  RedoButton = button(QStringLiteral("重做"), QStringLiteral("Ctrl+Shift+Z"));
  SaveButton = button(QStringLiteral("儲存座標檔…"), QStringLiteral("存成座標設定檔並載入"));
  row->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);

  QAction* undo = undo_stack_.createUndoAction(this);
  undo->setShortcuts({QKeySequence::Undo});
  QAction* redo = undo_stack_.createRedoAction(this);
  redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
  for (QAction* action : {undo, redo}) action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addActions({undo, redo});
  connect(&undo_stack_, &QUndoStack::canUndoChanged, UndoButton, &QWidget::setEnabled);
  connect(&undo_stack_, &QUndoStack::canRedoChanged, RedoButton, &QWidget::setEnabled);
  UndoButton->setEnabled(false);
  RedoButton->setEnabled(false);

  connect(OpenButton, &QPushButton::clicked, this,
          [this] { RunGuarded(boxes_, [this] { ChoosePage(); }); });
  connect(FitButton, &QPushButton::clicked, this, [this] { View->FitPage(); });
  connect(ActualSizeButton, &QPushButton::clicked, this, [this] { View->ShowActualSize(); });
  connect(RenumberButton, &QPushButton::clicked, this, &RegionEditorPage::Renumber);
  connect(DeleteButton, &QPushButton::clicked, this, &RegionEditorPage::DeleteSelected);
  connect(UndoButton, &QPushButton::clicked, &undo_stack_, &QUndoStack::undo);
  connect(RedoButton, &QPushButton::clicked, &undo_stack_, &QUndoStack::redo);
  connect(SaveButton, &QPushButton::clicked, this,
          [this] { RunGuarded(boxes_, [this] { ChooseSaveFile(); }); });
}

void RegionEditorPage::SetRegions(const std::vector<Region>& regions) {
  // Loading what was just saved keeps the edits' history.
  if (regions == document_.Regions()) return;
  undo_stack_.clear();
  std::vector<Region> replaced = regions;
  document_.SwapAll(replaced);
  View->SetSelected(-1);
}

RegionEditorPage::~RegionEditorPage() {
  if (decoding_.joinable()) decoding_.join();
  if (cutting_.joinable()) cutting_.join();
}

void RegionEditorPage::OpenPage(const QString& path) {
  RunGuarded(boxes_, [this, &path] {
    restored_ = true;
    if (decoding_.joinable()) decoding_.join();
    const std::string bytes = PathBytes(path);
    PageOverview overview = DecodeOverview(bytes, View->size());
    if (overview.image.isNull()) {
      ++page_generation_;
      loading_ = false;
      View->SetPage(DecodePage(bytes));
    } else {
      View->SetOverview(std::move(overview.image), overview.page_size);
      ShowInBackground([bytes] { return DecodePage(bytes); });
    }
    page_path_ = bytes;
    previewed_.clear();
    Choices->SetReferencePage(page_path_);
    QSettings().setValue(kLastPageKey, path);
    strip_timer_.start();
    UpdateStatus();
  });
}

void RegionEditorPage::PreviewAligned(const QString& path) {
  if (page_path_.empty()) return;
  ShowInBackground(
      [reference = page_path_, page = PathBytes(path)] { return AlignedPage(reference, page); });
  previewed_ = path;
  UpdateStatus();
}

void RegionEditorPage::ShowInBackground(std::function<QImage()> decode) {
  if (decoding_.joinable()) decoding_.join();
  loading_ = true;
  const int generation = ++page_generation_;
  decoding_ = std::thread([this, decode = std::move(decode), generation] {
    QImage page;
    std::exception_ptr failure;
    try {
      page = decode();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, page = std::move(page), failure]() mutable {
          if (generation != page_generation_) return;
          loading_ = false;
          RunGuarded(boxes_, [this, &page, failure] {
            if (failure) {
              // The page shown stays the sample page.
              previewed_.clear();
              std::rethrow_exception(failure);
            }
            View->SetPage(std::move(page));
          });
          UpdateStatus();
        },
        Qt::QueuedConnection);
  });
}

void RegionEditorPage::ChoosePage() {
  const QString last = QSettings().value(kLastPageKey).toString();
  const std::optional<QString> path = chooser_.ChooseOpenFile(this, kPageFilter, last);
  if (path) OpenPage(*path);
}

void RegionEditorPage::ChoosePreview() {
  if (!previewed_.isEmpty()) {
    OpenPage(ShownPath(page_path_));
    return;
  }
  const std::optional<QString> path =
      chooser_.ChooseOpenFile(this, kPageFilter, QFileInfo(ShownPath(page_path_)).absolutePath());
  if (path) PreviewAligned(*path);
}

void RegionEditorPage::ChooseSaveFile() {
  QString folder = QSettings().value(kRegionsFolderKey).toString();
  if (folder.isEmpty()) folder = QFileInfo(ShownPath(page_path_)).absolutePath();
  const std::optional<QString> path =
      chooser_.ChooseSaveFile(this, kRegionsFilter, folder + QStringLiteral("/regions.csv"));
  if (path) SaveTo(*path);
}

void RegionEditorPage::SaveTo(const QString& path) {
  WriteWholeFile(PathBytes(path), CoordinateFileText(document_.Regions()));
  QSettings().setValue(kRegionsFolderKey, QFileInfo(path).absolutePath());
  emit Saved(path);
}

void RegionEditorPage::RefreshStrip() {
  strip_timer_.stop();
  if (page_path_.empty()) return;
  // The page is cut off this thread, as a run would cut it; only the newest cut is shown.
  if (cutting_.joinable()) cutting_.join();
  cutting_strip_ = true;
  const int generation = ++strip_generation_;
  cutting_ = std::thread([this, path = page_path_, regions = document_.Regions(),
                          output = Choices->Output(), generation] {
    std::vector<QImage> cuts;
    QString error;
    try {
      cuts = CutRegions(path, regions, output);
    } catch (const std::exception& failure) {
      // Shown, not boxed: the next change of the regions may well cut again.
      error = QStringLiteral("無法切割預覽：") + QString::fromStdString(failure.what());
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, cuts = std::move(cuts), error]() mutable {
          if (generation != strip_generation_) return;
          cutting_strip_ = false;
          strip_error_ = error;
          Strip->SetCuts(std::move(cuts));
          UpdateStatus();
        },
        Qt::QueuedConnection);
  });
}

void RegionEditorPage::Select(int index) { View->SetSelected(index); }

void RegionEditorPage::Renumber() {
  std::vector<Region> ordered = InReadingOrder(document_.Regions());
  if (ordered == document_.Regions()) return;
  undo_stack_.push(
      new ReplaceRegionsCommand(document_, std::move(ordered), QStringLiteral("依序重新編號")));
}

void RegionEditorPage::DeleteSelected() {
  if (View->Selected() >= 0) undo_stack_.push(new RemoveRegionCommand(document_, View->Selected()));
}

void RegionEditorPage::UpdateStatus() {
  QStringList parts;
  AlignPreviewButton->setEnabled(!page_path_.empty());
  AlignPreviewButton->setText(previewed_.isEmpty() ? QStringLiteral("對齊預覽…")
                                                   : QStringLiteral("回到樣本頁"));
  if (!previewed_.isEmpty()) {
    parts << QStringLiteral("對齊預覽：%1 → %2")
                 .arg(QFileInfo(previewed_).fileName(),
                      QFileInfo(ShownPath(page_path_)).fileName());
  } else if (View->HasPage()) {
    parts << QStringLiteral("%1 (%2 × %3)")
                 .arg(QFileInfo(ShownPath(page_path_)).fileName())
                 .arg(View->PageSize().width())
                 .arg(View->PageSize().height());
  } else {
    parts << QStringLiteral("尚未開啟樣本頁");
  }
  parts << QStringLiteral("%1 個區塊").arg(document_.Count());
  if (!cursor_text_.isEmpty()) parts << cursor_text_;
  const int selected = View->Selected();
  if (selected >= 0) {
    const Region& r = document_.At(selected);
    parts << QStringLiteral("區塊 %1: X1=%2 Y1=%3 X2=%4 Y2=%5 (%6 × %7)")
                 .arg(selected + 1)
                 .arg(r.X1)
                 .arg(r.Y1)
                 .arg(r.X2)
                 .arg(r.Y2)
                 .arg(std::int64_t{r.X2} - r.X1)
                 .arg(std::int64_t{r.Y2} - r.Y1);
  }
  if (!strip_error_.isEmpty()) parts << strip_error_;
  StatusLine->setText(parts.join(QStringLiteral("　")));
}

void RegionEditorPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (restored_) return;
  restored_ = true;
  // The last sample page comes back when the page is first shown, not at the window's start.
  const QString last = QSettings().value(kLastPageKey).toString();
  if (!last.isEmpty() && page_path_.empty() && QFileInfo::exists(last)) OpenPage(last);
}

void RegionEditorPage::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void RegionEditorPage::dropEvent(QDropEvent* event) {
  OpenPage(event->mimeData()->urls().front().toLocalFile());
  event->acceptProposedAction();
}

}  // namespace orvandel
