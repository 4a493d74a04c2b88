#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/folder_controls.h"
#include "base/error_text.h"
#include "recording_boxes.h"

using orvandel::DirectoryListBox;
using orvandel::DriveComboBox;
using orvandel::FileListBox;
using orvandel::RecordingBoxes;

namespace {

QStringList Shown(const QAbstractItemView& list) {
  QStringList texts;
  const QAbstractItemModel& model = *list.model();
  for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, 0).data().toString();
  return texts;
}

// The path entries of a folder list open at `folder`: "/" and every name down to it.
QStringList PathEntries(const QString& folder) {
  // Skipping empty parts drops the one before the leading slash: "/tmp/top7" gives "/", "tmp",
  // "top7".
  return QStringList{"/"} + folder.split('/', Qt::SkipEmptyParts);
}

}  // namespace

class FolderControlsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir tree_;
  QString top_;

  void Touch(const QString& relative) {
    QFile file(QDir(top_).filePath(relative));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }

 private slots:
  // top/ holds b/, A/ (with x.bmp), .hidden/, and the files x.jpg, Y.BMP, z.jpeg, .h.jpg, n.txt.
  void init() {
    // One temporary directory serves every test, so a random name keeps a test from seeing its
    // predecessors' files.
    top_ = QDir(tree_.path()).filePath(QString("top%1").arg(QRandomGenerator::global()->generate()));
    QDir dir;
    // The folders must come first, since opening A/x.bmp for writing does not create A.
    for (const char* folder : {"", "/b", "/A", "/.hidden"}) QVERIFY(dir.mkpath(top_ + folder));
    for (const char* file : {"x.jpg", "Y.BMP", "z.jpeg", ".h.jpg", "n.txt", "A/x.bmp"}) Touch(file);
  }

  void listsShowTheOpenFolderAndItsImages() {
    RecordingBoxes boxes;
    DirectoryListBox folders(QFile::encodeName(top_).toStdString(), boxes, nullptr);
    FileListBox files("*.JPG;*.BMP", nullptr);
    folders.SetFileList(&files);
    const QStringList path = PathEntries(top_);
    QCOMPARE(Shown(folders), path + QStringList({"A", "b"}));
    QCOMPARE(folders.currentIndex().row(), path.size() - 1);
    // Matching ignores case, so "*.JPG" takes x.jpg; z.jpeg and n.txt fit neither pattern, and
    // .h.jpg is left out as hidden.
    QCOMPARE(Shown(files), (QStringList{"x.jpg", "Y.BMP"}));
  }

  void enterOpensAnEntryAndTheFileListFollows() {
    RecordingBoxes boxes;
    DirectoryListBox folders(QFile::encodeName(top_).toStdString(), boxes, nullptr);
    FileListBox files("*.JPG;*.BMP", nullptr);
    folders.SetFileList(&files);
    QSignalSpy changed(&folders, &DirectoryListBox::FolderChanged);
    const int own = folders.currentIndex().row();

    // Subfolders follow the open folder's own row, sorted A then b, so A is at own + 1.
    folders.setCurrentIndex(folders.model()->index(own + 1, 0));  // A
    QTest::keyClick(&folders, Qt::Key_Return);
    const QString a = QDir(top_).filePath("A");
    QCOMPARE(Shown(folders), PathEntries(a));
    // A is now the last path entry, on the same row it had as a subfolder.
    QCOMPARE(folders.currentIndex().row(), own + 1);
    QCOMPARE(Shown(files), QStringList{"x.bmp"});
    QCOMPARE(changed.count(), 1);

    folders.setCurrentIndex(folders.model()->index(own, 0));  // back up to the top folder
    QTest::keyClick(&folders, Qt::Key_Return);
    QCOMPARE(QString::fromStdString(folders.Folders().OpenFolder()), top_);
    QCOMPARE(Shown(files), (QStringList{"x.jpg", "Y.BMP"}));
    QVERIFY(boxes.errors.isEmpty());
  }

  void aFolderThatCannotBeOpenedIsReportedAndTheListsStay() {
    RecordingBoxes boxes;
    DirectoryListBox folders(QFile::encodeName(top_).toStdString(), boxes, nullptr);
    FileListBox files("*.JPG;*.BMP", nullptr);
    folders.SetFileList(&files);
    const QStringList before = Shown(folders);
    // Removed only after the list was read, so its row is still there to be chosen.
    QVERIFY(QDir(QDir(top_).filePath("b")).removeRecursively());

    folders.setCurrentIndex(folders.model()->index(before.indexOf("b"), 0));
    QTest::keyClick(&folders, Qt::Key_Return);
    const QString expected = QString::fromStdString(orvandel::ErrorBoxText(std::strerror(ENOENT)));
    QCOMPARE(boxes.errors,
             QStringList{QStringLiteral("檔案匣：%1/b\n原因：找不到這個檔案或檔案匣（可能已被移除、改名，或磁碟已退出）。\n（%2）")
                             .arg(top_, expected)});
    QCOMPARE(Shown(folders), before);
    QCOMPARE(QString::fromStdString(folders.Folders().OpenFolder()), top_);
    QCOMPARE(Shown(files), (QStringList{"x.jpg", "Y.BMP"}));
  }

  void theDriveBoxOpensADriveAndFollowsTheList() {
    RecordingBoxes boxes;
    const std::string top = QFile::encodeName(top_).toStdString();
    // Both drives, "/" and top, contain this folder; the box must show the deeper one.
    DirectoryListBox folders(top + "/A", boxes, nullptr);
    DriveComboBox drives({"/", top}, boxes, nullptr);
    drives.SetDirList(&folders);
    QCOMPARE(drives.currentText(), top_);

    // Emitted by hand because changing the current index in code does not send activated, which Qt
    // keeps for the user's choice.
    emit drives.activated(0);
    QCOMPARE(folders.Folders().OpenFolder(), std::string("/"));
    QCOMPARE(drives.currentText(), QStringLiteral("/"));

    folders.OpenFolder(top + "/b");
    QCOMPARE(drives.currentText(), top_);
  }
};

QTEST_MAIN(FolderControlsTest)
#include "folder_controls_test.moc"
