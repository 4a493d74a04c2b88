/*
 * Keeps a folder list, its file list, a drive box and a path field on the same open folder. The
 * drive box and path field pass a folder to DirectoryListBox::OpenFolder, which opens it on a
 * copy, lets the linked file list read it, and only then takes the copy over and emits
 * FolderChanged, which both controls follow. The file list likewise builds its new contents before
 * replacing the old. Opens started by the operator go through OpenNamingFolder inside RunGuarded,
 * so a failure carries a path.
 */
#include "app/folder_controls.h"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QFile>
#include <QStringListModel>
#include <QUrl>
#include <sys/stat.h>
#include <QStyle>
#include <QStyledItemDelegate>

#include "app/user_boxes.h"
#include "base/exceptions.h"
#include "base/path.h"
#include "folders/drive_list.h"
#include "folders/file_list.h"

namespace orvandel {
namespace {

constexpr int kIndentRole = Qt::UserRole;
constexpr int kIndentStep = 8;            // pixels per level of a folder list
constexpr int kFolderItemHeight = 16;
constexpr int kFileItemHeight = 13;

// Gives every row the same height and moves a row's content right by its indent level.
class ListItemDelegate : public QStyledItemDelegate {
 public:
  ListItemDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The option is const and shared with the caller, so a copy is shifted. Only the left edge
    // moves: an indent of 3 starts the row 24 pixels further right and narrows it by as much,
    // which keeps its right end in place for eliding.
    QStyleOptionViewItem indented = option;
    indented.rect.setLeft(option.rect.left() + index.data(kIndentRole).toInt() * kIndentStep);
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }

 private:
  int height_;
};

QString ShownName(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

// Opens `folder` in `list`; a failure that names no folder names this one.
void OpenNamingFolder(DirectoryListBox& list, const std::string& folder) {
  try {
    list.OpenFolder(folder);
  } catch (Exception& failure) {
    // The exception is caught by reference and rethrown with a bare `throw`, so the path set here
    // travels on with the same object and its class is kept.
    if (failure.Path().empty()) failure.SetPath(folder);
    throw;
  }
}

}  // namespace

// The entries of a folder list, read from its FolderList as the view asks for them.
class DirectoryListBox::EntriesModel : public QAbstractListModel {
 public:
  // `folders` is kept by reference, so it must outlive the model and stay the same object; the
  // list box assigns new contents to it instead of replacing it.
  EntriesModel(const FolderList& folders, const QStyle& style, QObject* parent)
      : QAbstractListModel(parent),
        folders_(folders),
        open_icon_(style.standardIcon(QStyle::SP_DirOpenIcon)),
        closed_icon_(style.standardIcon(QStyle::SP_DirClosedIcon)) {}

  // The folder list has changed.
  void Reset() {
    // No rows are stored here, so the reset only tells the view to ask again. It has to follow
    // each change of the folder list, or the view would go on with the old row count.
    beginResetModel();
    endResetModel();
  }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(folders_.Entries().size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount({})) return {};
    const FolderEntry& entry = folders_.Entries()[index.row()];
    const bool subfolder = entry.kind == FolderEntry::Kind::kSubfolder;
    switch (role) {
      case Qt::DisplayRole:
        return ShownName(entry.text);
      case Qt::DecorationRole:
        return subfolder ? closed_icon_ : open_icon_;
      case kIndentRole:
        // Path entries step in one level per row, while the subfolders share one level below the
        // open folder. With the open folder in row 2, rows 3 and 4 both get indent 3.
        return subfolder ? folders_.OwnEntryIndex() + 1 : index.row();
      case Qt::ToolTipRole:
        return ShownName(folders_.EntryPath(index.row()));
      default:
        return {};
    }
  }

 private:
  const FolderList& folders_;
  QIcon open_icon_;
  QIcon closed_icon_;
};

namespace {

// The names of a file list, each with its whole path as the tooltip.
class FileNamesModel : public QStringListModel {
 public:
  FileNamesModel(const FileListBox& list, QObject* parent) : QStringListModel(parent), list_(list) {}

  QVariant data(const QModelIndex& index, int role) const override {
    // The path is joined only when a tooltip is asked for, from the raw names, since the decoded
    // ones may not lead back to the same bytes.
    if (role == Qt::ToolTipRole && index.isValid() &&
        index.row() < static_cast<int>(list_.Names().size())) {
      return ShownName(JoinPath(list_.Folder(), list_.Names()[index.row()]));
    }
    return QStringListModel::data(index, role);
  }

 private:
  const FileListBox& list_;
};

}  // namespace

FileListBox::FileListBox(std::string mask, QWidget* parent)
    : QListView(parent), mask_(std::move(mask)) {
  // The view does not take ownership of a delegate or a model; giving both this list as parent is
  // what frees them.
  setItemDelegate(new ListItemDelegate(kFileItemHeight, this));
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Long names of one scan batch differ at their ends (the page number), not their beginnings;
  // a name is cut short to the list's width instead of scrolling sideways.
  setTextElideMode(Qt::ElideMiddle);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setModel(new FileNamesModel(*this, this));
}

void FileListBox::SetFolder(const std::string& folder) {
  // Asking for the folder already shown reads nothing, so files added since then appear only after
  // Reread.
  if (folder == contents_.folder) return;
  // Reread takes the folder from contents_, so the new one must be in place before the call and
  // the old one put back if reading fails.
  const std::string previous = std::exchange(contents_.folder, folder);
  try {
    Reread();
  } catch (...) {
    contents_.folder = previous;
    throw;
  }
}

void FileListBox::Reread() {
  // Everything is gathered in a local first; if ListFiles throws, contents_ and the model have not
  // been touched.
  Contents read{contents_.folder, ListFiles(contents_.folder, mask_), {}};
  read.shown.reserve(static_cast<qsizetype>(read.names.size()));
  for (const std::string& name : read.names) read.shown << ShownName(name);
  Show(std::move(read));
}

void FileListBox::SetMask(std::string mask) {
  if (mask == mask_) return;
  std::string previous = std::exchange(mask_, std::move(mask));
  try {
    Reread();
  } catch (...) {
    mask_ = std::move(previous);
    throw;
  }
}

void FileListBox::Show(Contents contents) {
  contents_ = std::move(contents);
  // The cast holds because the constructor installs a FileNamesModel. contents_ is replaced first,
  // as that model reads tooltips from it while the view redraws.
  static_cast<QStringListModel*>(model())->setStringList(contents_.shown);
}

DirectoryListBox::DirectoryListBox(const std::string& folder, UserBoxes& boxes, QWidget* parent)
    : QListView(parent),
      folders_(folder),
      boxes_(boxes),
      entries_(new EntriesModel(folders_, *style(), this)) {
  setItemDelegate(new ListItemDelegate(kFolderItemHeight, this));
  setUniformItemSizes(true);
  setIconSize(QSize(16, 16));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideMiddle);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setModel(entries_);
  connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    RunGuarded(boxes_, [&] { OpenNamingFolder(*this, folders_.EntryPath(index.row())); });
  });
  Render();
}

void DirectoryListBox::SetFileList(FileListBox* file_list) {
  file_list_ = file_list;
  // Linking reads the open folder at once, so this can fail as SetFolder does. Null unlinks the
  // file list.
  if (file_list_ != nullptr) file_list_->SetFolder(folders_.OpenFolder());
}

void DirectoryListBox::OpenFolder(const std::string& folder) {
  const std::string before = folders_.OpenFolder();
  FolderList opened = folders_;
  opened.Open(folder);
  // Opening the folder already open ends here: the fresh copy is dropped, nothing is redrawn and
  // no signal goes out. A caller that wants the disk read again also calls Rebuild, and Reread on
  // the file list.
  if (opened.OpenFolder() == before) return;
  // The file list reads the folder first, so a failure leaves both lists as they were.
  if (file_list_ != nullptr) file_list_->SetFolder(opened.OpenFolder());
  folders_ = std::move(opened);
  Render();
  // Emitted last, so a listener that looks at either list finds the new folder in both.
  emit FolderChanged(QByteArray::fromStdString(folders_.OpenFolder()));
}

void DirectoryListBox::Rebuild() {
  folders_.Rebuild();
  Render();
  // When the open folder is unchanged this reads no file names; they are refreshed by Reread.
  if (file_list_ != nullptr) file_list_->SetFolder(folders_.OpenFolder());
}

FolderView DirectoryListBox::View() const {
  return {folders_, file_list_ != nullptr ? file_list_->Shown() : FileListBox::Contents()};
}

void DirectoryListBox::Show(FolderView view) {
  // Compared before the move below, after which the old folder is no longer known.
  const bool changed = view.folders.OpenFolder() != folders_.OpenFolder();
  if (file_list_ != nullptr) file_list_->Show(std::move(view.files));
  folders_ = std::move(view.folders);
  Render();
  if (changed) emit FolderChanged(QByteArray::fromStdString(folders_.OpenFolder()));
}

void DirectoryListBox::Render() {
  entries_->Reset();
  // A model reset clears the current index, so the highlight has to be set again each time.
  setCurrentIndex(entries_->index(folders_.OwnEntryIndex()));
}

DriveComboBox::DriveComboBox(std::vector<std::string> drives, UserBoxes& boxes, QWidget* parent)
    : QComboBox(parent), drives_(std::move(drives)), boxes_(boxes) {
  // Items are added in the order of drives_, so an item's index is also its index there; Choose
  // and ShowDriveOf depend on it.
  for (const std::string& drive : drives_) addItem(ShownName(drive));
  // `activated` fires for the operator's choice but not for setCurrentIndex, so ShowDriveOf can
  // move the box without opening a folder again.
  connect(this, &QComboBox::activated, this, &DriveComboBox::Choose);
}

void DriveComboBox::SetDirList(DirectoryListBox* dir_list) {
  dir_list_ = dir_list;
  // `dir_list` must not be null here: its open folder is read at once, because FolderChanged tells
  // only of later changes.
  ShowDriveOf(dir_list_->Folders().OpenFolder());
  connect(dir_list_, &DirectoryListBox::FolderChanged, this,
          [this](const QByteArray& folder) { ShowDriveOf(folder.toStdString()); });
}

void DriveComboBox::ShowDriveOf(const std::string& folder) {
  const std::string drive = DriveOf(folder, drives_);
  const auto found = std::find(drives_.begin(), drives_.end(), drive);
  // If no listed drive matches, the box keeps its present choice.
  if (found != drives_.end()) setCurrentIndex(static_cast<int>(found - drives_.begin()));
}

void DriveComboBox::Choose(int index) {
  if (dir_list_ == nullptr || index < 0 || index >= static_cast<int>(drives_.size())) return;
  RunGuarded(boxes_, [&] { OpenNamingFolder(*dir_list_, drives_[index]); });
  // A drive that could not be opened leaves the box on the drive of the list's folder.
  ShowDriveOf(dir_list_->Folders().OpenFolder());
}

FolderPathEdit::FolderPathEdit(UserBoxes& boxes, QWidget* parent) : QLineEdit(parent), boxes_(boxes) {
  setToolTip(QStringLiteral("輸入或貼上檔案匣的路徑，按 Enter 開啟"));
  connect(this, &QLineEdit::returnPressed, this, &FolderPathEdit::Open);
}

void FolderPathEdit::SetDirList(DirectoryListBox* dir_list) {
  dir_list_ = dir_list;
  const auto show = [this](const QByteArray& folder) {
    setText(QFile::decodeName(folder));
    // Setting the text leaves the cursor at its end; moving it to the front shows the start of a
    // long path.
    setCursorPosition(0);
  };
  show(QByteArray::fromStdString(dir_list_->Folders().OpenFolder()));
  connect(dir_list_, &DirectoryListBox::FolderChanged, this, show);
}

std::string FolderPathEdit::FolderOf(const QString& typed, const std::string& open_folder) {
  QString text = typed.trimmed();
  // A pasted address of a file manager, or a path in quotes.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    text = text.mid(1, text.size() - 2);
  }
  if (text.startsWith(QStringLiteral("file://"))) text = QUrl(text).toLocalFile();
  // Tested after the address is converted, which can also leave nothing; front() below needs at
  // least one character.
  if (text.isEmpty()) return {};
  // Only "~" alone or before a slash means the home folder: "~/scans" becomes the home path plus
  // "/scans", while "~scans" is a name relative to the open folder.
  if (text == QStringLiteral("~") || text.startsWith(QStringLiteral("~/"))) {
    text = QDir::homePath() + text.mid(1);
  }
  std::string folder = QFile::encodeName(text).toStdString();
  if (folder.front() != '/') folder = JoinPath(open_folder, folder);
  // A file names the folder it lies in.
  struct stat info;
  // A path that stat cannot reach is passed on unchanged, so the open that follows fails and names
  // what was typed.
  if (::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    const std::size_t slash = folder.rfind('/');
    // "/in/a.jpg" gives "/in". For "/a.jpg" the slash is at 0 and the part before it would be
    // empty, hence the root.
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  return folder;
}

void FolderPathEdit::Open() {
  if (dir_list_ == nullptr) return;
  const std::string folder = FolderOf(text(), dir_list_->Folders().OpenFolder());
  if (!folder.empty()) RunGuarded(boxes_, [&] { OpenNamingFolder(*dir_list_, folder); });
  // Whatever happened, the field shows the folder the list has open.
  setText(ShownName(dir_list_->Folders().OpenFolder()));
  setCursorPosition(0);
}

}  // namespace orvandel
