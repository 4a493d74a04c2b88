/*
 * Lets the operator open a sample page, edit the regions on it and save them as a coordinate file
 * with a side file of fields. Edits made here become commands pushed on the undo stack; the
 * document's signals then refresh the field boxes, the status line and, after a delay, the strip
 * of cuts. Full pages are decoded and the sample page's regions cut in background jobs, whose
 * results are handed to the widgets in a second step. While previewed_ holds a path, the page
 * shown is another one aligned to the sample page, and the strip, the page chooser and the status
 * line follow that page instead.
 */
#include "app/region_editor_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/open_dialog.h"
#include "app/page_image.h"
#include "app/page_view.h"
#include "app/recent_files.h"
#include "app/region_commands.h"
#include "app/region_strip.h"
#include "app/run_choices.h"
#include "app/user_boxes.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "base/kinds.h"
#include "imaging/picture_page.h"
#include "regions/coordinate_file.h"
#include "regions/field_file.h"

namespace orvandel {
namespace {

// The strip is cut again once the regions have been still this long (ms), not per mouse move.
constexpr int kStripDelay = 250;
// The largest region of an aligned preview the strip shows (pixels); beyond it the strip shows
// none, rather than hold a picture far larger than the page.
constexpr std::int64_t kLargestAlignedCut = std::int64_t{1} << 26;
const QString kPageFilter = QStringLiteral("影像檔 (%1)")
                                .arg(QString::fromStdString(PageKindPatterns(" ", true)));
const QString kRegionsFilter = QStringLiteral("Execl (csv格式檔) (*.csv)");
const QString kLastPageKey = QStringLiteral("editor/lastPage");
const QString kRegionsFolderKey = QStringLiteral("editor/regionsFolder");

// The decoders and file writers take paths as bytes in the file system's encoding, while Qt's
// widgets and settings hold QString. ShownPath goes the other way.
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
  // CreateButtons adds its row through layout(), so the layout must be set on this widget first,
  // and the row comes out on top.
  CreateButtons();
  Choices = new RunChoices(this);
  // The preview of an aligned page sits by the run's choices: the button row is full at the
  // window's narrowest.
  AlignPreviewButton = new QPushButton(QStringLiteral("對齊預覽…"), this);
  AlignPreviewButton->setToolTip(
      QStringLiteral("開啟另一頁，對齊至樣本頁後顯示：區塊即對齊切割之處"));
  AlignPreviewButton->setFocusPolicy(Qt::NoFocus);
  // ChoosePreview can throw, for instance on a file whose pages cannot be counted; the guard
  // reports that instead of letting the exception leave the slot into Qt's event loop.
  connect(AlignPreviewButton, &QPushButton::clicked, this,
          [this] { RunGuarded(boxes_, [this] { ChoosePreview(); }); });
  RecentButton = new QPushButton(QStringLiteral("最近的座標檔"), this);
  RecentButton->setToolTip(QStringLiteral("載入最近開啟或儲存的座標設定檔"));
  RecentButton->setFocusPolicy(Qt::NoFocus);
  auto* recent = new QMenu(RecentButton);
  RecentButton->setMenu(recent);
  // Read when opened: another page's load changes the list.
  connect(recent, &QMenu::aboutToShow, this, [this, recent] {
    // Clearing deletes the actions the menu owns and their connections with them, so opening the
    // menu again does not pile up entries.
    recent->clear();
    for (const QString& path : RecentCoordinateFiles()) {
      connect(recent->addAction(path), &QAction::triggered, this,
              [this, path] { emit RecentFileChosen(path); });
    }
    if (recent->isEmpty()) recent->addAction(QStringLiteral("（尚無）"))->setEnabled(false);
  });
  CreatePageChooser();
  FieldNameBox = new QLineEdit(this);
  FieldNameBox->setPlaceholderText(QStringLiteral("欄位名稱"));
  FieldNameBox->setToolTip(QStringLiteral("選取區塊的欄位名稱（存入座標檔旁的 .fields 檔）"));
  FieldKindBox = new QComboBox(this);
  FieldKindBox->setToolTip(QStringLiteral("選取區塊的欄位種類：文字、勾選框或條碼"));
  // The rows follow the order of FieldKinds(), because ChangeField uses the current row as an
  // index into it.
  for (const FieldKindInfo& kind : FieldKinds()) {
    FieldKindBox->addItem(
        QString::fromUtf8(kind.name.data(), static_cast<qsizetype>(kind.name.size())));
  }
  // editingFinished also comes when the box merely loses the focus; ChangeField drops the calls
  // that change nothing. The kind box uses activated, which a choice by the operator emits and
  // setCurrentIndex does not.
  connect(FieldNameBox, &QLineEdit::editingFinished, this, &RegionEditorPage::ChangeField);
  connect(FieldKindBox, &QComboBox::activated, this, &RegionEditorPage::ChangeField);
  auto* side = new QVBoxLayout();
  side->addWidget(AlignPreviewButton);
  side->addWidget(RecentButton);
  side->addWidget(PageChooser);
  auto* field_row = new QHBoxLayout();
  field_row->addWidget(FieldNameBox, 1);
  field_row->addWidget(FieldKindBox);
  side->addLayout(field_row);
  auto* choices_row = new QHBoxLayout();
  choices_row->addWidget(Choices, 1);
  choices_row->addLayout(side);
  const QString last_page = QSettings().value(kLastPageKey).toString();
  if (QFileInfo::exists(last_page)) {
    // A run aligns to the remembered page also before this page is first shown.
    Choices->SetReferencePage(PathBytes(last_page));
  } else if (!last_page.isEmpty() && Choices->AlignBox->isChecked()) {
    // Aligning to a page that is gone would cut unaligned without a word.
    Choices->AlignBox->setChecked(false);
    // The status line shows this note while no page is open; OpenPage clears it.
    page_note_ = QStringLiteral("上次的樣本頁 %1 已不存在，已取消「依參考頁對齊切割」").arg(last_page);
    Choices->AlignBox->setToolTip(page_note_);
  }
  View = new PageView(document_, undo_stack_, this);
  Strip = new RegionStrip(this);
  StatusLine = new QLabel(this);
  StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long line (a selected region at a narrow width) wraps instead of being cut.
  StatusLine->setWordWrap(true);
  layout->addLayout(choices_row);
  layout->addWidget(View, 1);
  layout->addWidget(Strip);
  layout->addWidget(StatusLine);

  strip_timer_.setSingleShot(true);
  strip_timer_.setInterval(kStripDelay);
  connect(&strip_timer_, &QTimer::timeout, this, &RegionEditorPage::RefreshStrip);
  // Starting a running timer begins its delay anew, so a drag that changes a region every few
  // milliseconds leads to one cut, 250 ms after the last change. A new name or kind does not
  // change what is cut, so FieldChanged is left out.
  const auto changed = [this] {
    strip_timer_.start();
    UpdateStatus();
  };
  connect(&document_, &RegionDocument::ListChanged, this, changed);
  connect(&document_, &RegionDocument::RegionChanged, this, changed);
  connect(&document_, &RegionDocument::ListChanged, this, &RegionEditorPage::ShowField);
  connect(&document_, &RegionDocument::FieldChanged, this, &RegionEditorPage::ShowField);
  connect(View, &PageView::SelectionChanged, this, [this](int index) {
    ShowField();
    Strip->SetSelected(index);
    UpdateStatus();
    emit SelectionChanged(index);
  });
  connect(Strip, &RegionStrip::RegionClicked, this, &RegionEditorPage::Select);
  connect(View, &PageView::ZoomChanged, this, &RegionEditorPage::UpdateStatus);
  connect(View, &PageView::CursorMoved, this, [this](QPoint pixel, bool on_page) {
    cursor_text_ =
        on_page ? QStringLiteral("游標 %1, %2").arg(pixel.x()).arg(pixel.y()) : QString();
    UpdateStatus();
  });
  // No signal has fired yet, so the first state is set by hand: the field boxes disabled while
  // nothing is selected, and the first status line.
  ShowField();
  UpdateStatus();
}

void RegionEditorPage::ShowField() {
  const int index = View->Selected();
  // The index is checked against the count as well, since this also runs on ListChanged, when the
  // list may just have become shorter.
  const bool selected = index >= 0 && index < document_.Count();
  // Filling the boxes must not come back as an edit. Disabling the name box while it has the focus
  // can emit editingFinished, and ChangeField would then read boxes that are only half updated.
  const QSignalBlocker name_blocker(FieldNameBox);
  const QSignalBlocker kind_blocker(FieldKindBox);
  FieldNameBox->setEnabled(selected);
  FieldKindBox->setEnabled(selected);
  // Without a selection the boxes show an empty name and the default kind.
  const FormField field = selected ? document_.FieldAt(index) : FormField{};
  FieldNameBox->setText(QString::fromStdString(field.name));
  const std::vector<FieldKindInfo>& kinds = FieldKinds();
  FieldKindBox->setCurrentIndex(static_cast<int>(
      std::find_if(kinds.begin(), kinds.end(),
                   [&](const FieldKindInfo& info) { return info.kind == field.kind; }) -
      kinds.begin()));
}

// Takes the name and kind from the boxes to the selected region as one undo step. The push runs
// the command at once, and the FieldChanged that follows brings the boxes in line through
// ShowField.
void RegionEditorPage::ChangeField() {
  const int index = View->Selected();
  if (index < 0 || index >= document_.Count()) return;
  const FormField field{FieldNameBox->text().toStdString(),
                        FieldKinds()[static_cast<std::size_t>(FieldKindBox->currentIndex())].kind};
  if (field == document_.FieldAt(index)) return;
  // The new field is tried in a copy of the whole list: the list is written as side file text and
  // read back, and a name that does not survive this is refused before the document or the undo
  // stack has changed.
  std::vector<FormField> fields = document_.Fields();
  fields[static_cast<std::size_t>(index)] = field;
  try {
    // The side file's own rules decide which names it can hold.
    ParseFieldText(FieldFileText(fields), document_.Count());
  } catch (const FieldLoadError& refusal) {
    // The boxes go back to the document's field before the message opens, so an editingFinished
    // that arrives meanwhile finds nothing to change.
    ShowField();
    boxes_.ShowMessage(QStringLiteral("無法使用此欄位名稱：") + QString::fromUtf8(refusal.what()));
    return;
  }
  undo_stack_.push(new ChangeFieldCommand(document_, index, field));
}

void RegionEditorPage::CreateButtons() {
  auto* row = new QHBoxLayout();
  const auto button = [this, row](const QString& caption, const QString& tip) {
    auto* made = new QPushButton(caption, this);
    made->setToolTip(tip);
    // A click leaves the keyboard focus where it was, so the arrow keys go on nudging in the view
    // after a button is used.
    made->setFocusPolicy(Qt::NoFocus);
    // One height for the row: a caption without Chinese ("1:1") asks for a lower button.
    made->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(made);
    return made;
  };
  OpenButton = button(QStringLiteral("開啟樣本頁…"),
                      QStringLiteral("開啟 %1 樣本頁 (Ctrl+O)（也可拖放檔案至此頁）")
                          .arg(QString::fromStdString(PageKindCaptions("、", " 或 "))));
  FitButton = button(QStringLiteral("整頁"), QStringLiteral("縮放至整頁可見"));
  ActualSizeButton = button(QStringLiteral("1:1"), QStringLiteral("一個影像像素一個螢幕像素"));
  RenumberButton =
      button(QStringLiteral("依序重新編號"), QStringLiteral("由上而下、由左而右重新編號"));
  DeleteButton = button(QStringLiteral("刪除"), QStringLiteral("刪除選取的區塊 (Delete)"));
  UndoButton = button(QStringLiteral("復原"), QStringLiteral("Ctrl+Z"));
  RedoButton = button(QStringLiteral("重做"), QStringLiteral("Ctrl+Shift+Z 或 Ctrl+Y"));
  SaveButton = button(QStringLiteral("儲存座標檔…"),
                      QStringLiteral("另存座標設定檔並載入（Ctrl+S 存入開啟中的座標設定檔）"));
  row->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);

  // The keys are spelled out: the platform's standard redo key is Ctrl+Shift+Z here, and a key
  // bound twice is ambiguous and does nothing.
  QAction* undo = undo_stack_.createUndoAction(this);
  undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  QAction* redo = undo_stack_.createRedoAction(this);
  redo->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  // Delete acts on the selected region wherever the focus is on this page, the strip included.
  auto* remove = new QAction(this);
  remove->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
  connect(remove, &QAction::triggered, this, &RegionEditorPage::DeleteSelected);
  for (QAction* action : {undo, redo, remove}) {
    // The keys act only while the focus is on this page or a widget inside it, so they do not
    // reach an edit made here from elsewhere in the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
  addActions({undo, redo, remove});
  connect(&undo_stack_, &QUndoStack::canUndoChanged, UndoButton, &QWidget::setEnabled);
  connect(&undo_stack_, &QUndoStack::canRedoChanged, RedoButton, &QWidget::setEnabled);
  // This fires on saving and also when undo or redo reaches or leaves the state marked clean.
  connect(&undo_stack_, &QUndoStack::cleanChanged, this, &RegionEditorPage::FileStateChanged);
  // canUndoChanged and canRedoChanged come only on a change, so the empty stack's state is set by
  // hand.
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

void RegionEditorPage::CreatePageChooser() {
  PageChooser = new QWidget(this);
  auto* row = new QHBoxLayout(PageChooser);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("頁次"), PageChooser);
  PageBox = new QSpinBox(PageChooser);
  PageBox->setToolTip(QStringLiteral("多頁的 TIFF 或 PDF 檔：選擇顯示與預覽切割的頁"));
  // A page is decoded once the operator stops typing or stepping, not for every digit.
  PageBox->setKeyboardTracking(false);
  label->setBuddy(PageBox);
  row->addWidget(label);
  row->addWidget(PageBox, 1);
  // Hidden until UpdateStatus finds a file of more than one page.
  PageChooser->hide();
  connect(PageBox, &QSpinBox::valueChanged, this, &RegionEditorPage::ShowChosenPage);
}

// In a preview the number picks a page of the previewed file and the sample page stays the
// reference; otherwise it picks a page of the sample file itself. PreviewAligned lets its
// exceptions out and needs the guard here, while OpenPage brings its own.
void RegionEditorPage::ShowChosenPage(int page) {
  if (!previewed_.isEmpty()) {
    RunGuarded(boxes_, [this, page] { PreviewAligned(previewed_, page); });
  } else if (!page_path_.empty()) {
    OpenPage(ShownPath(page_path_), page);
  }
  // A page that failed leaves the chooser on the page shown.
  UpdateStatus();
}

// Puts a loaded list in place and marks it as saved. An empty `file` means the list belongs to no
// named file: coordinate_file_ stays as it was and the fields start unnamed.
void RegionEditorPage::SetRegions(const std::vector<Region>& regions, const QString& file) {
  if (!file.isEmpty()) coordinate_file_ = file;
  std::vector<FormField> fields = UnnamedFields(static_cast<int>(regions.size()));
  if (!file.isEmpty()) {
    // Set before the load and cleared only after it succeeds. If LoadFieldFile throws, the fields
    // stay unnamed and the path stays here, which keeps SaveTo from writing those unnamed fields
    // over the side file.
    unread_fields_ = FieldFilePathOf(PathBytes(file));
    RunGuarded(boxes_, [&] {
      fields = LoadFieldFile(PathBytes(file), static_cast<int>(regions.size()));
      unread_fields_.clear();
    });
  }
  // Loading what was just saved adds no step.
  if (regions != document_.Regions() || fields != document_.Fields()) {
    // Loading is an undo step itself, so the list worked on before can be brought back.
    undo_stack_.push(new ReplaceRegionsCommand(document_, regions, std::move(fields),
                                               QStringLiteral("載入座標設定檔")));
    View->SetSelected(-1);
  }
  // This must follow the push, so that the clean state is the one with the loaded list and not the
  // one before it.
  undo_stack_.setClean();
  // Sent by hand too, because a stack that was already clean emits no cleanChanged although the
  // file may be a different one.
  emit FileStateChanged();
}

// Returns true when the caller may go on and replace or close the list. Choosing to save counts
// only if the save succeeds: a cancelled file dialog or a failed write returns false and the edits
// stay.
bool RegionEditorPage::MayDiscardEdits() {
  if (!Modified()) return true;
  switch (boxes_.AskToSave(QStringLiteral("切割區塊已修改，尚未儲存。要先儲存嗎？"))) {
    case UserBoxes::SaveAnswer::kSave:
      return Save();
    case UserBoxes::SaveAnswer::kDiscard:
      return true;
    case UserBoxes::SaveAnswer::kCancel:
      break;
  }
  return false;
}

bool RegionEditorPage::Save() {
  // Stays false when the write throws, because the guard takes the exception before the assignment
  // is reached.
  bool saved = false;
  RunGuarded(boxes_, [this, &saved] {
    if (coordinate_file_.isEmpty()) {
      saved = ChooseSaveFile();
    } else {
      SaveTo(coordinate_file_);
      saved = true;
    }
  });
  return saved;
}

RegionEditorPage::~RegionEditorPage() {
  // The undo stack's last cleanChanged comes from its own destructor, when the window that
  // listens to this page is already half gone: nothing this page says may reach it now.
  undo_stack_.blockSignals(true);
  blockSignals(true);
}

// Shows a page of a file as the sample page. The members that describe it are set only after its
// pages are counted and the first decode has succeeded, so a file that cannot be read leaves the
// former page's path and number in place. A failure of the full decode in the background comes
// later, through ShowInBackground.
void RegionEditorPage::OpenPage(const QString& path, int page) {
  RunGuarded(boxes_, [this, &path, page] {
    // A page opened before this widget is first shown keeps showEvent from replacing it with the
    // remembered one.
    restored_ = true;
    const std::string bytes = PathBytes(path);
    const int pages = orvandel::PageCount(bytes);
    PageOverview overview = DecodeOverview(bytes, View->size(), page);
    if (overview.image.isNull()) {
      // Without a reduced picture the full page is decoded right here. The background job is
      // dropped first, so that an earlier page still being decoded does not arrive later and
      // replace this one.
      page_job_.Drop();
      View->SetPage(DecodePage(bytes, page));
    } else {
      View->SetOverview(std::move(overview.image), overview.page_size);
      // The path and number are captured by value, as the decode runs on another thread while the
      // members may change.
      ShowInBackground([bytes, page] { return DecodePage(bytes, page); });
    }
    page_path_ = bytes;
    page_number_ = page;
    page_count_ = pages;
    page_note_.clear();
    previewed_.clear();
    Choices->SetReferencePage(page_path_, page_count_);
    // Remembered only at this point, so a file that failed to open is not offered again at the
    // next start.
    QSettings().setValue(kLastPageKey, path);
    // The strip waits for the timer here as well, so stepping quickly through the pages does not
    // cut each of them.
    strip_timer_.start();
    UpdateStatus();
  });
}

// Shows page `page` of another file aligned to the sample page; without a sample page there is
// nothing to align to. An unreadable file throws at the page count, before the view or the preview
// state has changed, and the callers guard that. A failed alignment is reported by
// ShowInBackground, which also ends the preview.
void RegionEditorPage::PreviewAligned(const QString& path, int page) {
  if (page_path_.empty()) return;
  const std::string bytes = PathBytes(path);
  previewed_count_ = orvandel::PageCount(bytes);
  // The aligned page has the sample page's size: the sample's reduced picture must not stand
  // for it at the zooms it serves.
  View->DropOverview();
  ShowInBackground([reference = page_path_, bytes, page] {
    return AlignedPage(reference, bytes, page);
  });
  previewed_ = path;
  previewed_number_ = page;
  UpdateStatus();
}

// Runs `decode` in the background and then shows its picture, for the sample page and for an
// aligned one alike. The work is split in two: the outer function makes the picture, and the
// function it returns touches the widgets.
void RegionEditorPage::ShowInBackground(std::function<QImage()> decode) {
  page_job_.Start(
      [this, decode = std::move(decode)]() -> LatestJob::Apply {
        // Runs off this thread: only `decode`'s own values are read here.
        auto page = std::make_shared<QImage>(decode());
        // The shared pointer lets the picture be moved out although the lambda's own captures are
        // const.
        return [this, page] {
          // SetPage has to come before RefreshStrip, which cuts an aligned page from View->Page().
          // The sample page's strip is cut from its file and does not wait for this picture.
          View->SetPage(std::move(*page));
          // The strip shows the cuts of the page shown, the aligned one in a preview.
          if (!previewed_.isEmpty()) RefreshStrip();
          UpdateStatus();
        };
      },
      [this](std::exception_ptr failure) {
        // The page shown stays the sample page.
        previewed_.clear();
        // Rethrown inside the guard, so a failure in the background is reported the same way as
        // one on this thread.
        RunGuarded(boxes_, [failure] { std::rethrow_exception(failure); });
        UpdateStatus();
      });
}

void RegionEditorPage::ChoosePage() {
  const QString last = QSettings().value(kLastPageKey).toString();
  const std::optional<QString> path = chooser_.ChooseOpenFile(this, kPageFilter, last);
  if (path) OpenPage(*path);
}

void RegionEditorPage::ChoosePreview() {
  // The button works as a switch: during a preview it opens the sample page again, at the page
  // number it had, and OpenPage ends the preview.
  if (!previewed_.isEmpty()) {
    OpenPage(ShownPath(page_path_), page_number_);
    return;
  }
  const std::optional<QString> path =
      chooser_.ChooseOpenFile(this, kPageFilter, QFileInfo(ShownPath(page_path_)).absolutePath());
  if (path) PreviewAligned(*path);
}

// Returns false when the dialog is cancelled; a failed write leaves as an exception for the
// caller's guard. The dialog starts in the folder of the last save, or in the sample page's folder
// before there was one.
bool RegionEditorPage::ChooseSaveFile() {
  QString folder = QSettings().value(kRegionsFolderKey).toString();
  if (folder.isEmpty()) folder = QFileInfo(ShownPath(page_path_)).absolutePath();
  const QString name = coordinate_file_.isEmpty() ? QStringLiteral("regions.csv")
                                                  : QFileInfo(coordinate_file_).fileName();
  const std::optional<QString> path =
      chooser_.ChooseSaveFile(this, kRegionsFilter, folder + QLatin1Char('/') + name);
  if (!path) return false;
  SaveTo(*path);
  return true;
}

// Writes the coordinate file first, then the side file when needed. The list counts as saved only
// after both writes, so an exception from either leaves the undo stack's clean mark and
// coordinate_file_ as they were.
void RegionEditorPage::SaveTo(const QString& path) {
  WriteWholeFile(PathBytes(path), CoordinateFileText(document_.Regions()));
  const std::string fields_path = FieldFilePathOf(PathBytes(path));
  // A side file that could not be read stays as it is unless a field is named.
  if (SaysAnything(document_.Fields()) ||
      (fields_path != unread_fields_ && QFileInfo::exists(ShownPath(fields_path)))) {
    // A side file that exists and was read is rewritten even when no field says anything, or names
    // since removed would come back at the next load. With no such file and nothing to say, none
    // is made.
    WriteWholeFile(fields_path, FieldFileText(document_.Fields()));
  }
  QSettings().setValue(kRegionsFolderKey, QFileInfo(path).absolutePath());
  coordinate_file_ = path;
  undo_stack_.setClean();
  // Saving a list that was already clean under a new name emits no cleanChanged, so the change of
  // file is announced here.
  emit FileStateChanged();
  emit Saved(path);
}

void RegionEditorPage::RefreshStrip() {
  // This is also called directly when an aligned page arrives; stopping the timer keeps a pending
  // timeout from doing the same work again.
  strip_timer_.stop();
  if (page_path_.empty()) return;
  if (!previewed_.isEmpty()) {
    // The aligned page is held whole: each region is its rectangle of it, white beyond.
    if (View->Page().isNull()) return;
    // A cut of the sample page may still be running; dropped, it cannot replace the aligned cuts.
    strip_job_.Drop();
    std::vector<QImage> cuts;
    const QImage& aligned = View->Page();
    for (const Region& region : document_.Regions()) {
      // The limit is 67,108,864 pixels: 8192 × 8192 just fits, 8193 × 8192 does not. A region
      // passed over still gets an empty picture, so that the position in the list stays the
      // region's index.
      if (!region.HasArea() || region.Width() * region.Height() > kLargestAlignedCut) {
        cuts.emplace_back();
        continue;
      }
      const QRect rect(region.X1, region.Y1, static_cast<int>(region.Width()),
                       static_cast<int>(region.Height()));
      QImage cut(rect.size(), QImage::Format_RGB32);
      cut.fill(Qt::white);
      // For a region with X1 = -10 and Y1 = 0, 100 wide and 50 high, on a larger page, the shared
      // part starts at (0, 0) and is 90 wide. It is drawn at (10, 0) in the cut, and the 10
      // columns on the left stay white.
      const QRect on_page = rect.intersected(aligned.rect());
      if (!on_page.isEmpty()) {
        QPainter painter(&cut);
        painter.drawImage(on_page.topLeft() - rect.topLeft(), aligned, on_page);
      }
      cuts.push_back(std::move(cut));
    }
    strip_error_.clear();
    Strip->SetCuts(std::move(cuts));
    UpdateStatus();
    return;
  }
  // The page is cut off this thread, as a run would cut it; only the newest cut is shown.
  strip_job_.Start(
      [this, path = page_path_, regions = document_.Regions(),
       output = Choices->Output(), page = page_number_]() -> LatestJob::Apply {
        auto cuts =
            std::make_shared<std::vector<QImage>>(CutRegions(path, regions, output, page));
        return [this, cuts] {
          strip_error_.clear();
          Strip->SetCuts(std::move(*cuts));
          UpdateStatus();
        };
      },
      [this](std::exception_ptr failure) {
        // Shown, not boxed: the next change of the regions may well cut again.
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          strip_error_ = QStringLiteral("無法切割預覽：") + QString::fromStdString(error.what());
        }
        // The old cuts are taken away, since they no longer match the regions the error speaks of.
        Strip->SetCuts({});
        UpdateStatus();
      });
}

void RegionEditorPage::Select(int index) { View->SetSelected(index); }

void RegionEditorPage::Renumber() {
  const std::vector<std::size_t> order = ReadingOrder(document_.Regions());
  // `order` holds each index once, so being sorted means every region already has its place, and
  // no empty undo step is made.
  if (std::is_sorted(order.begin(), order.end())) return;
  std::vector<Region> regions;
  std::vector<FormField> fields;
  // An order of {1, 0, 2} makes the old region 2 the new region 1. The field moves along with its
  // region.
  for (const std::size_t i : order) {
    regions.push_back(document_.Regions()[i]);
    fields.push_back(document_.Fields()[i]);
  }
  undo_stack_.push(new ReplaceRegionsCommand(document_, std::move(regions), std::move(fields),
                                             QStringLiteral("依序重新編號")));
}

void RegionEditorPage::DeleteSelected() {
  if (View->Selected() >= 0) undo_stack_.push(new RemoveRegionCommand(document_, View->Selected()));
}

void RegionEditorPage::UpdateStatus() {
  // The chooser shows the pages of the file shown: the sample page's, or the aligned one's.
  const bool previewing = !previewed_.isEmpty();
  const int pages = previewing ? previewed_count_ : page_count_;
  {
    // setRange can clamp the value and setValue can change it; either would emit valueChanged and
    // so open a page again from inside a status update.
    const QSignalBlocker quiet(PageBox);
    PageBox->setRange(1, pages);
    PageBox->setSuffix(QStringLiteral(" / %1").arg(pages));
    PageBox->setValue(previewing ? previewed_number_ : page_number_);
  }
  PageChooser->setVisible(pages > 1);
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
  }
  if (View->HasPage()) {
    const double percent = View->Zoom() * 100;
    // Below 10 % one decimal is kept: the smallest zoom, 1/64, is 1.5625 and reads 1.6 %, while
    // 33.3 reads 33 %.
    parts << QStringLiteral("縮放 %1%").arg(percent, 0, 'f', percent < 10 ? 1 : 0);
  } else {
    parts << (page_note_.isEmpty() ? QStringLiteral("尚未開啟樣本頁") : page_note_);
  }
  parts << QStringLiteral("%1 個區塊").arg(document_.Count());
  if (!cursor_text_.isEmpty()) parts << cursor_text_;
  const int selected = View->Selected();
  if (selected >= 0) {
    const Region& r = document_.At(selected);
    // The size is subtracted in 64 bits: corners at -2,000,000,000 and 2,000,000,000 are
    // 4,000,000,000 apart, more than a 32-bit int holds. A region with its corners swapped shows a
    // negative size.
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
  // A show event comes each time this page is brought up again; the sample page is restored on the
  // first one at most.
  if (restored_) return;
  restored_ = true;
  // The last sample page comes back when the page is first shown, not at the window's start.
  const QString last = QSettings().value(kLastPageKey).toString();
  if (!last.isEmpty() && page_path_.empty() && QFileInfo::exists(last)) OpenPage(last);
}

void RegionEditorPage::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Qt delivers a drop only after the drag was accepted, so this check is what lets dropEvent take
  // the first URL without looking.
  if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void RegionEditorPage::dropEvent(QDropEvent* event) {
  OpenPage(event->mimeData()->urls().front().toLocalFile());
  event->acceptProposedAction();
}

}  // namespace orvandel
