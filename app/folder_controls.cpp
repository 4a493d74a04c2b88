#include "app/folder_controls.h"

#include <algorithm>
#include <utility>

#include <QFile>
#include <QStyle>
#include <QStyledItemDelegate>

#include "app/user_boxes.h"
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

}  // namespace

FileListBox::FileListBox(std::string mask, QWidget* parent)
    : QListWidget(parent), mask_(std::move(mask)) {
  setItemDelegate(new ListItemDelegate(kFileItemHeight, this));
  setUniformItemSizes(true);
}

void FileListBox::SetFolder(const std::string& folder) {
  if (folder == folder_) return;
  const std::string previous = std::exchange(folder_, folder);
  try {
    Reread();
  } catch (...) {
    folder_ = previous;
    throw;
  }
}

void FileListBox::Reread() {
  names_ = ListFiles(folder_, mask_);
  clear();
  for (const std::string& name : names_) addItem(ShownName(name));
}

DirectoryListBox::DirectoryListBox(const std::string& folder, UserBoxes& boxes, QWidget* parent)
    : QListWidget(parent), folders_(folder), boxes_(boxes) {
  setItemDelegate(new ListItemDelegate(kFolderItemHeight, this));
  setUniformItemSizes(true);
  setIconSize(QSize(16, 16));
  connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    RunGuarded(boxes_, [&] { OpenFolder(folders_.EntryPath(row(item))); });
  });
  Render();
}

void DirectoryListBox::SetFileList(FileListBox* file_list) {
  file_list_ = file_list;
  if (file_list_ != nullptr) file_list_->SetFolder(folders_.OpenFolder());
}

void DirectoryListBox::OpenFolder(const std::string& folder) {
  const std::string before = folders_.OpenFolder();
  FolderList opened = folders_;
  opened.Open(folder);
  if (opened.OpenFolder() == before) return;
  // The file list reads the folder first, so a failure leaves both lists as they were.
  if (file_list_ != nullptr) file_list_->SetFolder(opened.OpenFolder());
  folders_ = std::move(opened);
  Render();
  emit FolderChanged(QByteArray::fromStdString(folders_.OpenFolder()));
}

void DirectoryListBox::Rebuild() {
  folders_.Rebuild();
  Render();
  if (file_list_ != nullptr) file_list_->SetFolder(folders_.OpenFolder());
}

void DirectoryListBox::Render() {
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const int own = folders_.OwnEntryIndex();
  clear();
  const std::vector<FolderEntry>& entries = folders_.Entries();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const bool subfolder = entries[i].kind == FolderEntry::Kind::kSubfolder;
    auto* item = new QListWidgetItem(subfolder ? closed_icon : open_icon, ShownName(entries[i].text));
    item->setData(kIndentRole, subfolder ? own + 1 : i);
    addItem(item);
  }
  setCurrentRow(own);
}

DriveComboBox::DriveComboBox(std::vector<std::string> drives, UserBoxes& boxes, QWidget* parent)
    : QComboBox(parent), drives_(std::move(drives)), boxes_(boxes) {
  for (const std::string& drive : drives_) addItem(ShownName(drive));
  connect(this, &QComboBox::activated, this, &DriveComboBox::Choose);
}

void DriveComboBox::SetDirList(DirectoryListBox* dir_list) {
  dir_list_ = dir_list;
  ShowDriveOf(dir_list_->Folders().OpenFolder());
  connect(dir_list_, &DirectoryListBox::FolderChanged, this,
          [this](const QByteArray& folder) { ShowDriveOf(folder.toStdString()); });
}

void DriveComboBox::ShowDriveOf(const std::string& folder) {
  const std::string drive = DriveOf(folder, drives_);
  const auto found = std::find(drives_.begin(), drives_.end(), drive);
  if (found != drives_.end()) setCurrentIndex(static_cast<int>(found - drives_.begin()));
}

void DriveComboBox::Choose(int index) {
  if (dir_list_ == nullptr || index < 0 || index >= static_cast<int>(drives_.size())) return;
  RunGuarded(boxes_, [&] { dir_list_->OpenFolder(drives_[index]); });
  // A drive that could not be opened leaves the box on the drive of the list's folder.
  ShowDriveOf(dir_list_->Folders().OpenFolder());
}

}  // namespace orvandel
