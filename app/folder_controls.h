#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QListWidget>
#include <optional>
#include <string>
#include <vector>

#include "folders/folder_list.h"

namespace orvandel {

class UserBoxes;

/// A file list: the names of the files in one folder that match a mask, in list order.
class FileListBox : public QListWidget {
  Q_OBJECT

 public:
  FileListBox(std::string mask, QWidget* parent);

  const std::string& Folder() const { return folder_; }
  /// The names shown, as the bytes the OS gave.
  const std::vector<std::string>& Names() const { return names_; }
  /// Shows `folder`, reading its names only when it differs from the folder shown.
  void SetFolder(const std::string& folder);
  /// Reads the names of the folder anew. Fails with EInOutError, keeping the list as it was.
  void Reread();

 private:
  std::string mask_;
  std::string folder_;
  std::vector<std::string> names_;
};

/// A folder list over the engine's FolderList: the path entries down to the open folder with
/// open folder icons, then the subfolders with closed ones, indented by depth; the open
/// folder's own entry is highlighted. Double click or Enter on an entry opens it; a failure is
/// shown in the error box and the list stays as it was. A linked file list follows the open
/// folder.
class DirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  DirectoryListBox(const std::string& folder, UserBoxes& boxes, QWidget* parent);

  FolderList& Folders() { return folders_; }
  const FolderList& Folders() const { return folders_; }
  void SetFileList(FileListBox* file_list);

  /// Opens `folder` (see FolderList::Open); the linked file list shows it with its names read
  /// anew. Fails with EInOutError, leaving the list and the file list as they were.
  void OpenFolder(const std::string& folder);
  /// Reads the entries anew; the highlight goes to the own entry and the linked file list
  /// follows the open folder.
  void Rebuild();

 signals:
  /// The open folder has changed.
  void FolderChanged(const QByteArray& folder);

 private:
  void Render();

  FolderList folders_;
  UserBoxes& boxes_;
  FileListBox* file_list_ = nullptr;
};

/// A drive combo box: "/" and the mount points of the data filesystems. Choosing one opens it
/// in the linked folder list; the box shows the drive of that list's open folder.
class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  DriveComboBox(std::vector<std::string> drives, UserBoxes& boxes, QWidget* parent);

  void SetDirList(DirectoryListBox* dir_list);
  /// Shows the drive that holds `folder`.
  void ShowDriveOf(const std::string& folder);

 private:
  void Choose(int index);

  std::vector<std::string> drives_;
  UserBoxes& boxes_;
  DirectoryListBox* dir_list_ = nullptr;
};

}  // namespace orvandel
