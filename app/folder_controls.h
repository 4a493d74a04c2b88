#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "folders/folder_list.h"

namespace orvandel {

class UserBoxes;

/// A file list: the names of the files in one folder that match a mask, in list order. Showing
/// other names swaps the model's list whole, so a folder of many thousand files shown again
/// costs next to nothing. A name too long for the list is cut short in its middle, and its
/// tooltip gives the file's whole path.
class FileListBox : public QListView {
  Q_OBJECT

 public:
  /// What the list shows, kept to show it again without reading the disk.
  struct Contents {
    std::string folder;
    std::vector<std::string> names;  ///< as the bytes the OS gave
    QStringList shown;               ///< the names decoded for display
  };

  FileListBox(std::string mask, QWidget* parent);

  const std::string& Folder() const { return contents_.folder; }
  const std::vector<std::string>& Names() const { return contents_.names; }
  const Contents& Shown() const { return contents_; }
  /// Shows `folder`, reading its names only when it differs from the folder shown.
  void SetFolder(const std::string& folder);
  /// Reads the names of the folder anew. Fails with EInOutError, keeping the list as it was.
  void Reread();
  /// Shows contents taken earlier, reading nothing.
  void Show(Contents contents);
  /// Lists the files that match `mask` from now on, reading the folder anew when the mask
  /// differs. Fails with EInOutError, keeping the list and its mask as they were.
  void SetMask(std::string mask);

 private:
  std::string mask_;
  Contents contents_;
};

/// What a folder list and its linked file list show for one open folder, kept to show it again
/// without reading the disk.
struct FolderView {
  FolderList folders;
  FileListBox::Contents files;
};

/// A folder list over the engine's FolderList: the path entries down to the open folder with
/// open folder icons, then the subfolders with closed ones, indented by depth; the open
/// folder's own entry is highlighted. Double click or Enter on an entry opens it; a failure is
/// shown in the error box and the list stays as it was. A name too long for the list is cut
/// short in its middle, and its tooltip gives the folder's whole path. A linked file list follows the open
/// folder. Showing another folder resets the model over the entries, drawing only the rows in
/// sight, so the lists can follow a run through folders of many thousand entries.
class DirectoryListBox : public QListView {
  Q_OBJECT

 public:
  DirectoryListBox(const std::string& folder, UserBoxes& boxes, QWidget* parent);

  FolderList& Folders() { return folders_; }
  const FolderList& Folders() const { return folders_; }
  void SetFileList(FileListBox* file_list);
  FileListBox* FileList() const { return file_list_; }

  /// Opens `folder` (see FolderList::Open); the linked file list shows it with its names read
  /// anew. Fails with EInOutError, leaving the list and the file list as they were.
  void OpenFolder(const std::string& folder);
  /// Reads the entries anew; the highlight goes to the own entry and the linked file list
  /// follows the open folder.
  void Rebuild();
  /// What the list and the linked file list show now.
  FolderView View() const;
  /// Shows a view taken earlier, reading nothing; the linked file list shows its names.
  void Show(FolderView view);

 signals:
  /// The open folder has changed.
  void FolderChanged(const QByteArray& folder);

 private:
  void Render();

  FolderList folders_;
  UserBoxes& boxes_;
  FileListBox* file_list_ = nullptr;
  class EntriesModel;
  EntriesModel* entries_;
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

/// A path field over a folder list: it shows the list's open folder, and a folder typed or
/// pasted (a path, "~/…", a path relative to the open folder, a file:// address, or a file,
/// whose folder is taken) opens in the list on Enter. A folder that does not open is shown in
/// the error box, naming it, and the field shows the list's folder again.
class FolderPathEdit : public QLineEdit {
  Q_OBJECT

 public:
  FolderPathEdit(UserBoxes& boxes, QWidget* parent);

  void SetDirList(DirectoryListBox* dir_list);
  /// The folder that `typed` names, seen from `open_folder`; "" for an empty text.
  static std::string FolderOf(const QString& typed, const std::string& open_folder);

 private:
  void Open();

  UserBoxes& boxes_;
  DirectoryListBox* dir_list_ = nullptr;
};

}  // namespace orvandel
