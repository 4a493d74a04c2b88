#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QCheckBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "base/file_io.h"
#include "app/glyph_button.h"
#include "app/hidden_memo.h"
#include "app/recent_files.h"
#include "app/region_editor_page.h"
#include "app/run_choices.h"
#include "app/folder_controls.h"
#include "app/toolkit_words.h"
#include "base/exceptions.h"
#include "private_settings.h"
#include "recording_boxes.h"
#include "tests/support/temp_tree.h"

using orvandel::RecordingBoxes;
using orvandel::ScriptedChooser;
using orvandel::TFormMain;

namespace {

// The load button's caption alternates between these two colours while it blinks.
const QColor kRed(255, 0, 0);
const QColor kSilver(192, 192, 192);
// Expected when the chosen coordinate file is missing or holds a field that cannot be read.
const QString kLoadFailed = QStringLiteral("載入座標設定檔失敗!");

// Cell (col, row) of the region table as the grid shows it; row 0 and column 0 are the fixed
// title cells (the headers).
QString GridCell(const TFormMain& form, int col, int row) {
  // Grid coordinates run one ahead of the model's: cell (1, 1) is model index (0, 0), and cell (3,
  // 0) is section 2 of the horizontal header.
  const QAbstractItemModel* model = form.StringGrid1->model();
  if (row == 0 && col == 0) return QString();
  if (row == 0) return model->headerData(col - 1, Qt::Horizontal).toString();
  if (col == 0) return model->headerData(row - 1, Qt::Vertical).toString();
  return model->data(model->index(row - 1, col - 1)).toString();
}

// The region rows as the grid shows them, one "label,X1,Y1,X2,Y2" line each.
QString GridRegions(const TFormMain& form) {
  // A table without rows gives an empty string, while one blank row gives ",,,,", so the two
  // states can be told apart.
  QStringList rows;
  for (int row = 1; row <= form.StringGrid1->model()->rowCount(); ++row) {
    QStringList cells;
    for (int col = 0; col < 5; ++col) cells << GridCell(form, col, row);
    rows << cells.join(',');
  }
  return rows.join('\n');
}

// Reads the palette rather than pixels, so the form need not be shown.
QColor CaptionColour(const TFormMain& form) {
  return form.BitBtnLoadParamter->palette().color(QPalette::ButtonText);
}

// Paths and names from the lists are bytes in the file system's encoding; this turns them into
// text that can be compared with what the widgets show.
QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The first line of each text: the headline a message or an error box begins with.
QStringList Headlines(const QStringList& texts) {
  QStringList headlines;
  for (const QString& text : texts) headlines << text.section(QLatin1Char('\n'), 0, 0);
  return headlines;
}

// The bar as it is drawn.
QImage Drawn(QProgressBar& bar) {
  QImage image(bar.size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels. Clearing it makes two drawings comparable even where the
  // style paints nothing.
  image.fill(Qt::transparent);
  bar.render(&image);
  return image;
}

}  // namespace

class FormMainTest : public QObject {
  Q_OBJECT

 private:
  // A coordinate file with `bytes` in the temporary folder.
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    // An existing file of that name is replaced, so data rows that reuse "regions.csv" do not see
    // each other's content. A short write ends the program, since a test on half a file would
    // prove nothing.
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      qFatal("cannot write %s", qPrintable(path));
    }
    return path;
  }
  void Load(const std::optional<QString>& path) {
    // An empty optional plays a cancelled dialog. click() runs the button's handler before it
    // returns, so callers can check the table and the messages straight away.
    chooser_.answer = path;
    form_->BitBtnLoadParamter->click();
  }

  QTemporaryDir folder_;
  RecordingBoxes boxes_;
  ScriptedChooser chooser_;
  // Declared after boxes_ and chooser_, to which it is given pointers, so that it is destroyed
  // before them.
  std::unique_ptr<TFormMain> form_;

 private slots:
  void initTestCase() { orvandel::testing::UsePrivateSettings(); }
  void init() {
    QSettings().clear();
    boxes_ = RecordingBoxes();
    chooser_ = ScriptedChooser();
    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
  }
  void cleanup() { form_.reset(); }

  void startsOnTheCoordinatePageWithTheStartUpTable() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("OrvandelBitmap & JPG影像擷取程式"));
    QCOMPARE(form_->size(), QSize(606, 531));
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet2);
    QCOMPARE(form_->PageControl1->tabPosition(), QTabWidget::South);
    const QStringList header = {"", "起始座標:X1", "起始座標:Y1", "終止座標:X2", "終止座標:Y2"};
    for (int col = 0; col < 5; ++col) QCOMPARE(GridCell(*form_, col, 0), header[col]);
    // The start-up table has one blank row: five empty cells joined by four commas. Loading an
    // empty file, in contrast, leaves no row at all.
    QCOMPARE(GridRegions(*form_), QStringLiteral(",,,,"));
    QCOMPARE(form_->StringGrid1->verticalHeader()->width(), 115);
    const int widths[] = {118, 111, 111, 110};
    for (int col = 0; col < 4; ++col) QCOMPARE(form_->StringGrid1->columnWidth(col), widths[col]);
    QCOMPARE(form_->StringGrid1->rowHeight(0), 24);
    QCOMPARE(form_->StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);

    QCOMPARE(CaptionColour(*form_), kRed);
    QVERIFY(form_->Timer1->isActive());
    QCOMPARE(form_->Timer1->interval(), 700);
    QCOMPARE(form_->RootItemIndex, 0);
    QVERIFY(!form_->ParamLoaded);
    QCOMPARE(form_->BlinkState, 0);

    QVERIFY(form_->RadioButtonSubNo->isChecked());
    QVERIFY(!form_->RadioButtonSubYes->isChecked());
    QVERIFY(form_->RadioButtonSetYes->isChecked());
    QVERIFY(!form_->RadioButtonSetNo->isChecked());
    QCOMPARE(form_->ProgressBar1->minimum(), 0);
    QCOMPARE(form_->ProgressBar1->maximum(), 100);
    QCOMPARE(form_->ProgressBar1->value(), 0);

    // A child of a window that is not shown reports isVisible() as false, so without this call the
    // loop below would pass for any widget.
    form_->show();
    for (QWidget* hidden : {static_cast<QWidget*>(form_->Memo1), static_cast<QWidget*>(form_->Image1),
                            static_cast<QWidget*>(form_->Image2), static_cast<QWidget*>(form_->Image3)}) {
      QVERIFY(!hidden->isVisible());
    }
    // QFontInfo names the font that is really used after matching, not the one asked for, so this
    // check needs one of the two families to be installed.
    const QString credit_face = QFontInfo(form_->StaticText1->font()).family();
    QVERIFY2(credit_face.contains("UMing") || credit_face.contains("CJK"), qPrintable(credit_face));
  }

  // The credit label lies on the row of the tabs, right of them, shown whole, and over no
  // control and no tab: on every page, at the default size, maximised and with a long table.
  void theCreditLabelOverlapsNothing_data() {
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<int>("regions");
    QTest::newRow("default size") << false << 1;
    QTest::newRow("maximised") << true << 1;
    QTest::newRow("maximised, 30 regions") << true << 30;
  }
  void theCreditLabelOverlapsNothing() {
    QFETCH(bool, maximised);
    QFETCH(int, regions);
    QByteArray table;
    // Row k reads "k,0,10,10". From k = 11 on X1 lies beyond X2, which is reported as a wrong
    // range but does not stop the load, so the table still gets all its rows.
    for (int k = 0; k < regions; ++k) table += QByteArray::number(k) + ",0,10,10\n";
    Load(WriteFile("regions.csv", table));
    if (maximised) {
      form_->showMaximized();
    } else {
      form_->show();
    }
    // The window system decides the final size, above all when maximised, so nothing is measured
    // before the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    const QWidget* label = form_->StaticText1;
    // The widgets have different parents; mapping each rectangle to the form's coordinates makes
    // them comparable.
    const auto in_window = [&](const QWidget* widget, QRect rect) {
      return rect.translated(widget->mapTo(form_.get(), QPoint(0, 0)));
    };
    const QTabBar* tabs = form_->PageControl1->tabBar();
    for (int page = 0; page < form_->PageControl1->count(); ++page) {
      form_->PageControl1->setCurrentIndex(page);
      // Lets the events posted by the page change run, so that the geometry is settled before it
      // is measured.
      QApplication::processEvents();
      QVERIFY(label->isVisible());
      // A label narrower than its size hint would cut off its text.
      QVERIFY(label->width() >= label->sizeHint().width());
      const QRect credit = in_window(label, label->rect());
      QVERIFY(form_->rect().contains(credit));
      const QRect tab_row = in_window(tabs, tabs->rect());
      // Only the label's centre has to lie within the tab row, so the label may be taller than the
      // tabs.
      QVERIFY(credit.center().y() >= tab_row.top() && credit.center().y() <= tab_row.bottom());
      for (int tab = 0; tab < tabs->count(); ++tab) {
        QVERIFY2(!in_window(tabs, tabs->tabRect(tab)).intersects(credit),
                 qPrintable(tabs->tabText(tab)));
      }
      for (const QWidget* widget : form_->findChildren<QWidget*>()) {
        // Widgets on the other pages are hidden and cannot cover anything. The label's ancestors
        // are left out because they contain it by nature.
        if (!widget->isVisible() || widget == label || widget->isAncestorOf(label)) continue;
        QVERIFY2(!in_window(widget, widget->rect()).intersects(credit),
                 qPrintable(widget->metaObject()->className() + (" " + widget->objectName())));
      }
    }
  }

  // Events: "t" a timer tick, "l" a load that goes through, "f" a load that fails. The
  // caption's colour is recorded after every tick ("R" red, "S" silver).
  void blinksUntilTheFirstTickAfterALoad_data() {
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("colours");
    QTest::addColumn<bool>("still_blinking");
    QTest::newRow("no load") << "tttt" << "RSRS" << true;
    QTest::newRow("loaded before the first tick") << "lt" << "R" << false;
    // The tick after a load still changes the colour before the timer stops, so the caption can
    // come to rest on silver: the first tick gives R, the load changes nothing, and the second
    // tick gives S and ends the blinking.
    QTest::newRow("loaded after a red tick") << "tlt" << "RS" << false;
    QTest::newRow("loaded after a silver tick") << "ttlt" << "RSR" << false;
    // The failed load falls between the first two ticks and leaves no trace: the colours alternate
    // as without it and the timer runs on.
    QTest::newRow("failed load") << "tftt" << "RSR" << true;
  }
  void blinksUntilTheFirstTickAfterALoad() {
    QFETCH(QString, events);
    QFETCH(QString, colours);
    QFETCH(bool, still_blinking);
    // The test gives the ticks; the running timer never fires, as no event loop runs here.
    const QString empty_file = WriteFile("empty.csv", "");
    QString seen;
    for (QChar event : events) {
      if (event == 't') {
        form_->Timer1Timer(form_->Timer1);
        // An unexpected colour is recorded as '?', so it shows in the compared string instead of
        // passing unnoticed.
        seen += CaptionColour(*form_) == kRed ? 'R' : CaptionColour(*form_) == kSilver ? 'S' : '?';
      } else {
        // The empty file is the smallest load that goes through, and it raises no range message.
        if (event == 'l') Load(empty_file);
        if (event == 'f') Load(folder_.filePath("missing.csv"));
      }
    }
    QCOMPARE(seen, colours);
    QCOMPARE(form_->Timer1->isActive(), still_blinking);
  }

  void loadsACoordinateFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("regions");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("two regions") << QByteArray("10,20,110,70\r\n200,20,300,70\r\n")
                                 << "切割影像1,10,20,110,70\n切割影像2,200,20,300,70" << QStringList()
                                 << true;
    QTest::newRow("other number forms") << QByteArray(" 10,+020,0x1E,$1F,7")
                                        << "切割影像1,10,20,30,31" << QStringList() << true;
    QTest::newRow("wrong ranges") << QByteArray("0,0,0,0\n1,1,5,5\n9,1,5,5\n")
                                  << "切割影像1,0,0,0,0\n切割影像2,1,1,5,5\n切割影像3,9,1,5,5"
                                  << QStringList{"切割影像1設定的範圍錯誤!", "切割影像3設定的範圍錯誤!"}
                                  << true;
    QTest::newRow("bad field") << QByteArray("10,20,110,70\n5,6 ,7,8\n")
                               << "切割影像1,10,20,110,70\n切割影像2,5,,," << QStringList{kLoadFailed}
                               << false;
    QTest::newRow("empty line") << QByteArray("10,20,110,70\n\n")
                                << "切割影像1,10,20,110,70\n,,,," << QStringList{kLoadFailed} << false;
    QTest::newRow("empty file") << QByteArray() << QString() << QStringList() << true;
  }
  void loadsACoordinateFile() {
    QFETCH(QByteArray, file);
    QFETCH(QString, regions);
    QFETCH(QStringList, messages);
    QFETCH(bool, loaded);
    Load(WriteFile("regions.csv", file));
    QCOMPARE(GridRegions(*form_), regions);
    QCOMPARE(Headlines(boxes_.messages), messages);
    QCOMPARE(form_->PageControl1->currentWidget(), loaded ? form_->TabSheet1 : form_->TabSheet2);
    QCOMPARE(form_->ParamLoaded, loaded);
    QCOMPARE(form_->Memo1->PlainText(), QString::fromUtf8(file).replace("\r\n", "\n"));
    QVERIFY(boxes_.errors.isEmpty());
  }

  void rangeMessagesAppearOverTheNewTable() {
    QStringList seen;
    // The hook runs while a message is being shown, in the middle of the load. At that moment both
    // rows must already be in the grid, while the page has not changed yet. Only the first region
    // is wrong (X1 = 5, X2 = 1), so the hook is expected to run once.
    boxes_.on_message = [&] {
      seen << GridRegions(*form_);
      QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet2);
    };
    Load(WriteFile("wrong.csv", "5,0,1,1\n2,2,3,3\n"));
    QCOMPARE(seen, QStringList{"切割影像1,5,0,1,1\n切割影像2,2,2,3,3"});
  }

  void aFailedLoadKeepsTheEarlierLoad() {
    Load(WriteFile("good.csv", "1,2,3,4\n5,6,7,8\n"));
    form_->PageControl1->setCurrentWidget(form_->TabSheet2);
    Load(folder_.filePath("missing.csv"));
    QCOMPARE(Headlines(boxes_.messages), QStringList{kLoadFailed});
    QCOMPARE(GridRegions(*form_), QStringLiteral("切割影像1,1,2,3,4\n切割影像2,5,6,7,8"));
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet2);
    QVERIFY(form_->ParamLoaded);
  }

  void cancellingChangesNothingAndTheDialogRemembersTheLastFile() {
    Load(std::nullopt);
    QVERIFY(boxes_.messages.isEmpty());
    QCOMPARE(GridRegions(*form_), QStringLiteral(",,,,"));
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet2);
    QVERIFY(!form_->ParamLoaded);

    const QString path = WriteFile("one.csv", "1,2,3,4");
    Load(path);
    Load(std::nullopt);
    QCOMPARE(chooser_.offered, (QStringList{"", "", path}));
    QCOMPARE(chooser_.filters.front(), QStringLiteral("Excel (csv格式檔) (*.csv)"));
    QCOMPARE(GridRegions(*form_), QStringLiteral("切割影像1,1,2,3,4"));
  }

  // The next session opens the folder lists where this one left them, the load dialog at the
  // last coordinate file, and offers the recent files on the editor page; a folder that has
  // gone gives way to the current one.
  void foldersAndCoordinateFilesAreRemembered() {
    orvandel::testing::TempTree tree;
    tree.Folder("in/sub");
    tree.Folder("out");
    const QString first = WriteFile("first.csv", "1,2,3,4");
    const QString second = WriteFile("second.csv", "5,6,7,8");
    Load(first);
    Load(second);
    form_->DirectoryListBox1->OpenFolder(tree.Path("in/sub"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    // The old form is destroyed in a step of its own. Assigning the new one directly would
    // construct it while the old one still lives, before anything that is saved on destruction has
    // been written.
    form_.reset();
    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
    QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(), tree.Path("in/sub"));
    QCOMPARE(form_->DirectoryListBox2->Folders().OpenFolder(), tree.Path("out"));
    Load(std::nullopt);
    QCOMPARE(chooser_.offered.last(), second);
    // The latest file comes first.
    QCOMPARE(orvandel::RecentCoordinateFiles(), (QStringList{second, first}));

    // Only the input folder goes, and the next form must then fall back to the process's current
    // folder.
    std::filesystem::remove(tree.Path("in/sub"));
    form_.reset();
    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
    QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(),
             std::filesystem::current_path().string());
  }

  // A folder or an image made while the window is open shows in the lists: on its own (the
  // shown folders are watched), and at once on F5.
  void theFolderListsFollowTheDisk() {
    orvandel::testing::TempTree tree;
    tree.Folder("in");
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    // Joins folder entries and image names in one list, read anew at each call, so a check sees
    // the boxes' present state.
    const auto lists = [&] {
      QStringList shown;
      for (const auto& entry : form_->DirectoryListBox1->Folders().Entries()) {
        shown << FromPath(entry.text);
      }
      for (const std::string& name : form_->FileListBox1->Names()) shown << FromPath(name);
      return shown;
    };
    tree.Folder("in/made");
    // The watcher reports through the event loop, so this check runs the loop and tries again
    // until the name appears.
    QTRY_VERIFY(lists().contains("made"));
    tree.Image("in/p1.jpg");  // read by F5 before the watcher's news comes
    form_->DirectoryListBox1->setFocus();
    QTest::keyClick(form_->DirectoryListBox1, Qt::Key_F5);
    // Checked once and without waiting, because F5 must have read the folder by the time the key
    // click returns.
    QVERIFY(lists().contains("p1.jpg"));
  }

  void radioPairsAreIndependent() {
    // Qt allows one checked radio button within a group. A click in one pair must clear its
    // partner and leave the other pair alone, which would fail if the four shared a group.
    form_->RadioButtonSubYes->click();
    QVERIFY(!form_->RadioButtonSubNo->isChecked());
    QVERIFY(form_->RadioButtonSetYes->isChecked());
    form_->RadioButtonSetNo->click();
    QVERIFY(!form_->RadioButtonSetYes->isChecked());
    QVERIFY(form_->RadioButtonSubYes->isChecked());
    form_->RadioButtonSubNo->click();
    QVERIFY(!form_->RadioButtonSubYes->isChecked());
    QVERIFY(form_->RadioButtonSetNo->isChecked());
  }

  // At the layout's size every control keeps its place; a larger window stretches the page
  // control and the region table, docks the panels to the bottom, and gives the split page's
  // room to the folder lists, the progress bar following them down.
  void resizingGivesTheRoomToTheTableAndTheFolderLists() {
    form_->show();
    QCOMPARE(form_->GroupBox1->geometry(), QRect(8, 8, 585, 217));
    QCOMPARE(form_->DirectoryListBox1->geometry(), QRect(16, 48, 313, 113));
    QCOMPARE(form_->FileListBox1->geometry(), QRect(336, 48, 225, 113));
    QCOMPARE(form_->RadioButtonSubYes->geometry(), QRect(200, 184, 57, 17));
    QCOMPARE(form_->GroupBox2->geometry(), QRect(8, 232, 585, 177));
    QCOMPARE(form_->DirectoryListBox2->geometry(), QRect(16, 40, 545, 81));
    QCOMPARE(form_->RadioButtonSetNo->geometry(), QRect(192, 144, 209, 17));
    QCOMPARE(form_->ProgressBar1->geometry(), QRect(8, 408, 585, 16));
    const QRect load_button = form_->BitBtnLoadParamter->geometry();
    const QRect split_button = form_->BitBtnSplit->geometry();
    form_->resize(806, 731);
    QCOMPARE(form_->PageControl1->geometry(), QRect(0, 0, 806, 731));
    for (QWidget* page : {form_->TabSheet2, form_->TabSheet1}) {
      form_->PageControl1->setCurrentWidget(page);
      QVERIFY(page->width() > 790);
    }
    QCOMPARE(form_->Panel1->geometry(),
             QRect(0, form_->TabSheet2->height() - 82, form_->TabSheet2->width(), 82));
    QCOMPARE(form_->StringGrid1->geometry(),
             QRect(0, 0, form_->TabSheet2->width(), form_->TabSheet2->height() - 82));
    QCOMPARE(form_->Panel2->geometry(),
             QRect(0, form_->TabSheet1->height() - 71, form_->TabSheet1->width(), 71));
    QCOMPARE(form_->BitBtnLoadParamter->geometry(), load_button);
    QCOMPARE(form_->BitBtnSplit->geometry(), split_button);
    // 200 pixels more each way: 120 of the height to the input lists, 80 to the output list.
    QCOMPARE(form_->GroupBox1->geometry(), QRect(8, 8, 785, 337));
    QCOMPARE(form_->DirectoryListBox1->height() + form_->FileListBox1->height(), 2 * 233);
    QCOMPARE(form_->DirectoryListBox1->width() + form_->FileListBox1->width(), 313 + 225 + 200);
    QCOMPARE(form_->FileListBox1->geometry().right(), 16 + 545 + 200 - 1);
    QCOMPARE(form_->RadioButtonSubYes->geometry(), QRect(200, 304, 57, 17));
    QCOMPARE(form_->GroupBox2->geometry(), QRect(8, 352, 785, 257));
    QCOMPARE(form_->DirectoryListBox2->geometry(), QRect(16, 40, 745, 161));
    QCOMPARE(form_->RadioButtonSetNo->geometry(), QRect(192, 224, 209, 17));
    QCOMPARE(form_->ProgressBar1->geometry(), QRect(8, 608, 785, 16));
    QVERIFY(form_->ProgressBar1->geometry().bottom() < form_->Panel2->geometry().top());
    form_->resize(606, 531);
    QCOMPARE(form_->GroupBox2->geometry(), QRect(8, 232, 585, 177));
  }

  // The split button over a tree: 3 images at the top, 2 in b, none in a; mirrored output.
  void splitButtonRunsTheWholeTree() {
    orvandel::testing::TempTree tree;
    for (const char* name : {"in/p1.jpg", "in/p2.bmp", "in/p3.jpg", "in/b/q1.jpg", "in/b/q2.jpg"}) {
      tree.Image(name);
    }
    tree.Folder("in/a");
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,10,10\n5,5,20,20\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->RadioButtonSubYes->setChecked(true);
    form_->RadioButtonSetNo->setChecked(true);
    form_->BitBtnSplit->click();

    QVERIFY(boxes_.errors.isEmpty());
    QCOMPARE(boxes_.messages.last(),
             QStringLiteral("切割處理完成\n已切割 5 個影像檔（10 個輸出檔），失敗 0 個，有警告 0 個。"));
    QCOMPARE(form_->ProgressBar1->maximum(), 5);  // the whole run's images, all done
    QCOMPARE(form_->ProgressBar1->value(), 5);
    QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(), tree.Path("in"));
    QCOMPARE(form_->RootItemIndex, form_->DirectoryListBox1->Folders().OwnEntryIndex());
    QCOMPARE(tree.Contents("out").size(), size_t{6 + 1 + 4 + 1});  // files of in, a/, b/ and its files
    QVERIFY(tree.Contents("out").count("b/q2002.JPG"));
  }

  // A failed run leaves the input lists on the top folder, as a completed run does, so the next
  // run walks the same tree.
  void aFailedSplitShowsTheErrorAndReturnsToTheTopFolder() {
    orvandel::testing::TempTree tree;
    tree.Image("in/p1.jpg");
    tree.Image("in/b/q1.jpg");
    tree.File("out/b", "blocks the mirror folder");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->RadioButtonSubYes->setChecked(true);
    form_->RadioButtonSetNo->setChecked(true);
    const int messages = boxes_.messages.size();
    form_->BitBtnSplit->click();

    QCOMPARE(boxes_.errors.size(), 1);
    QCOMPARE(boxes_.errors.front(),
             QStringLiteral("切割處理因錯誤而中止。\n檔案匣：%1\n"
                            "原因：無法建立檔案匣（可能有同名的檔案擋住，或沒有寫入權限）。\n（%2）\n"
                            "中止前已切割 1 個影像檔（1 個輸出檔），失敗 0 個，有警告 0 個。")
                 .arg(FromPath(tree.Path("out/b/")),
                      FromPath("Cannot create " + tree.Path("out/b/") + "!")));
    QCOMPARE(boxes_.messages.size(), messages);
    QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(), tree.Path("in"));
    QCOMPARE(form_->FileListBox1->Folder(), tree.Path("in"));
    QCOMPARE(form_->FileListBox1->Names(), std::vector<std::string>{"p1.jpg"});
    QCOMPARE(form_->ProgressBar1->value(), 0);  // not left part-filled
    QVERIFY(form_->BitBtnSplit->isEnabled());
  }

  // During a run the controls that take no input show disabled, the bar counts the images of
  // the whole run with the folder in work, and closing the window asks whether to stop: 是
  // stops the run and closes once it has ended, 否 lets it go on.
  void duringARunTheControlsTellTheTruth_data() {
    QTest::addColumn<bool>("stop_and_close");
    QTest::newRow("是") << true;
    QTest::newRow("否") << false;
  }
  void duringARunTheControlsTellTheTruth() {
    QFETCH(bool, stop_and_close);
    orvandel::testing::TempTree tree;
    for (const char* name : {"in/p1.jpg", "in/p2.jpg", "in/a/q1.jpg", "in/b/r1.jpg"}) {
      tree.Image(name);
    }
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->show();
    form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->RadioButtonSubYes->setChecked(true);
    boxes_.confirm_answer = stop_and_close;
    bool asked = false;
    connect(form_->DirectoryListBox1, &orvandel::DirectoryListBox::FolderChanged, this, [&] {
      if (asked || form_->DirectoryListBox1->Folders().OpenFolder() != tree.Path("in/a")) return;
      asked = true;
      QVERIFY(!form_->BitBtnSplit->isEnabled());
      QVERIFY(form_->BitBtnStop->isVisible());
      QVERIFY(form_->PageControl1->isTabEnabled(0));
      QVERIFY(!form_->PageControl1->isTabEnabled(1));
      QVERIFY(!form_->PageControl1->isTabEnabled(2));
      QVERIFY(!form_->RadioButtonSubNo->isEnabled());
      QTRY_VERIFY(form_->ProgressBar1->text().contains(FromPath(tree.Path("in/a"))));
      QCOMPARE(form_->ProgressBar1->value(), 2);
      QVERIFY(form_->ProgressBar1->maximum() >= 2);
      QVERIFY(form_->ProgressBar1->isTextVisible());
      QVERIFY(!form_->close());
    });
    form_->BitBtnSplit->click();

    QVERIFY(asked);
    QCOMPARE(boxes_.questions.size(), 1);
    QVERIFY(boxes_.errors.isEmpty());
    QVERIFY(form_->BitBtnSplit->isEnabled());
    QVERIFY(form_->PageControl1->isTabEnabled(1));
    QVERIFY(!form_->ProgressBar1->isTextVisible());
    QCOMPARE(form_->isVisible(), !stop_and_close);
    if (stop_and_close) {
      QVERIFY(boxes_.messages.isEmpty());
    } else {
      QCOMPARE(Headlines(boxes_.messages).last(), QStringLiteral("切割處理完成"));
      QCOMPARE(form_->ProgressBar1->maximum(), 4);
      QCOMPARE(form_->ProgressBar1->value(), 4);
    }
  }

  // With 略過錯誤檔案繼續處理 the run cuts every other image and names the failed ones at the end.
  void aRunThatGoesOnNamesTheFailedFiles() {
    orvandel::testing::TempTree tree;
    tree.Image("in/p1.jpg");
    tree.File("in/p2.jpg", "no image");
    tree.Image("in/p3.jpg");
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->TabSheet3->Choices->KeepGoingBox->setChecked(true);
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->BitBtnSplit->click();

    QVERIFY(boxes_.errors.isEmpty());
    QCOMPARE(boxes_.messages.last(),
             QStringLiteral("切割處理完成\n已切割 2 個影像檔（2 個輸出檔），失敗 1 個，有警告 0 個。\n"
                            "1 個檔案無法切割，已略過：\n"
                            "%1：JPEG 影像資料有誤，無法解碼（檔案可能已損壞，或不是 JPEG 檔）（JPEG error #53.）")
                 .arg(FromPath(tree.Path("in/p2.jpg"))));
    QCOMPARE(tree.Contents("out").size(), size_t{2});
    QCOMPARE(form_->ProgressBar1->value(), 3);
  }

  // 欄位索引檔 writes the index --index writes, in the output folder, with the fields the side
  // file beside the coordinate file names.
  void aRunWritesTheIndexOfItsCuts() {
    orvandel::testing::TempTree tree;
    tree.Image("in/p1.jpg", 1);
    tree.Image("in/p2.jpg", 2);
    tree.Folder("out");
    const QString regions = WriteFile("regions.csv", "0,0,10,10\n5,5,20,20\n");
    WriteFile("regions.fields", QStringLiteral("姓名\nchecked,check\n").toUtf8());
    Load(regions);
    form_->TabSheet3->Choices->IndexBox->setChecked(true);
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->BitBtnSplit->click();
    form_->TabSheet3->Choices->IndexBox->setChecked(false);
    // The later tests' coordinate files of the same name have no side file.
    QFile::remove(folder_.filePath("regions.fields"));

    QVERIFY(boxes_.errors.isEmpty());
    const std::string index = orvandel::ReadWholeFile(tree.Path("out/index.csv"));
    QVERIFY2(index.starts_with("source,page,region,name,kind,output,x,y,width,height,ink,state,value\r\n"),
             index.c_str());
    QVERIFY2(index.find(tree.Path("in/p2.jpg") + ",1,2,checked,check," + tree.Path("out/p2002.JPG") +
                        ",5,5,15,15,") != std::string::npos,
             index.c_str());
    QVERIFY2(index.find(",1,1,姓名,text,") != std::string::npos, index.c_str());
  }

  // A file cut although its data were damaged (a transfer cut short) is counted and named.
  void aRunNamesTheFilesCutWithWarnings() {
    orvandel::testing::TempTree tree;
    tree.Image("whole.jpg", 1, 200, 150);
    const std::string whole = orvandel::ReadWholeFile(tree.Path("whole.jpg"));
    tree.File("in/short.jpg", whole.substr(0, whole.size() / 2));
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,200,150\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->BitBtnSplit->click();

    QVERIFY(boxes_.errors.isEmpty());
    const QString message = boxes_.messages.last();
    QVERIFY2(message.contains(QStringLiteral("有警告 1 個")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("1 個檔案資料有損壞，仍已切割，請檢查：\n%1：")
                                  .arg(FromPath(tree.Path("in/short.jpg")))),
             qPrintable(message));
  }

  // T holds p1.jpg and the folders a (empty) and b (q1.jpg, and c with r1.jpg): the input
  // lists open each folder in walk order while the run goes on, returning to the parent after
  // each subfolder, each time showing that folder's images.
  void theInputListsFollowTheWalk() {
    orvandel::testing::TempTree tree;
    for (const char* name : {"in/p1.jpg", "in/b/q1.jpg", "in/b/c/r1.jpg"}) tree.Image(name);
    tree.Folder("in/a");
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->RadioButtonSubYes->setChecked(true);
    QStringList seen;
    // Connected once both folders are open, so `seen` starts with the first change made by the
    // run.
    connect(form_->DirectoryListBox1, &orvandel::DirectoryListBox::FolderChanged, this, [&] {
      QVERIFY(!boxes_.messages.contains(QStringLiteral("切割處理完成")));
      // By the time the signal arrives here the file list must already show the new folder.
      QCOMPARE(form_->FileListBox1->Folder(), form_->DirectoryListBox1->Folders().OpenFolder());
      QStringList files;
      for (const std::string& name : form_->FileListBox1->Names()) files << FromPath(name);
      const QString open = FromPath(form_->DirectoryListBox1->Folders().OpenFolder());
      // Cuts off the tree's own root, so an entry reads like "/in/b: q1.jpg".
      seen << open.mid(FromPath(tree.Root()).size()) + ": " + files.join(' ');
    });
    form_->BitBtnSplit->click();

    QVERIFY(boxes_.errors.isEmpty());
    // The top folder is already open at the start and so gives no entry of its own. Then come a
    // and the return, b, c below it, and the two returns to b and to the top: six changes.
    QCOMPARE(seen, (QStringList{"/in/a: ", "/in: p1.jpg", "/in/b: q1.jpg", "/in/b/c: r1.jpg",
                                "/in/b: q1.jpg", "/in: p1.jpg"}));
  }

  // An output folder that is the top folder is refused before anything is written: its
  // outputs would replace the scans or be cut as new ones on the next run.
  void anOutputFolderThatIsTheTopFolderIsRefused() {
    orvandel::testing::TempTree tree;
    tree.Image("in/p1.jpg");
    tree.Image("in/b/q1.jpg");
    const auto before = tree.Contents("in");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("in"));
    form_->RadioButtonSubYes->setChecked(true);
    form_->BitBtnSplit->click();

    QCOMPARE(boxes_.errors.size(), 1);
    QVERIFY2(boxes_.errors.last().contains(QStringLiteral("Cannot create")),
             qPrintable(boxes_.errors.last()));
    QVERIFY(tree.Contents("in") == before);
    QCOMPARE(form_->FileListBox1->Names(), (std::vector<std::string>{"p1.jpg"}));
  }

  // A folder without images leaves the bar at maximum 0, which must draw as an empty bar and
  // not as the busy animation.
  void aFolderWithoutImagesDrawsAnEmptyBar() {
    orvandel::testing::TempTree tree;
    tree.Folder("in");
    tree.Folder("out");
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->show();
    form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    form_->BitBtnSplit->click();
    QCOMPARE(Headlines(boxes_.messages).last(), QStringLiteral("切割處理完成"));
    QCOMPARE(form_->ProgressBar1->maximum(), 0);
    QCOMPARE(form_->ProgressBar1->value(), 0);

    QProgressBar empty(form_->TabSheet1);
    empty.setGeometry(form_->ProgressBar1->geometry());
    empty.setTextVisible(false);
    empty.setRange(0, 1);
    empty.setValue(0);
    QProgressBar busy(form_->TabSheet1);
    busy.setGeometry(form_->ProgressBar1->geometry());
    busy.setTextVisible(false);
    busy.setRange(0, 0);
    QVERIFY2(Drawn(busy) != Drawn(empty), "this style draws no busy bar; the test shows nothing");
    QCOMPARE(Drawn(*form_->ProgressBar1), Drawn(empty));
  }

  // Esc or the stop button, from the moment the lists reach the empty folder a: the images
  // before it in walk order are cut, and every image begun is finished and put in place, so the
  // outputs are those of a whole run for the first images in walk order and none for the rest.
  // Clicks elsewhere are still held back.
  void aRunStopsOnEscOrTheStopButton_data() {
    QTest::addColumn<bool>("by_escape");
    QTest::newRow("Esc") << true;
    QTest::newRow("stop button") << false;
  }
  void aRunStopsOnEscOrTheStopButton() {
    QFETCH(bool, by_escape);
    orvandel::testing::TempTree tree;
    const std::vector<std::string> walk_order = {"p1", "p2", "b/q1", "b/q2", "b/c/r1"};
    for (const std::string& image : walk_order) tree.Image("in/" + image + ".jpg");
    tree.Folder("in/a");
    tree.Folder("whole");
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,10,10\n5,5,20,20\n"));
    form_->show();
    form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->RadioButtonSubYes->setChecked(true);
    form_->RadioButtonSetNo->setChecked(true);
    form_->DirectoryListBox2->OpenFolder(tree.Path("whole"));
    form_->BitBtnSplit->click();
    const auto whole = tree.Contents("whole");
    QVERIFY(form_->BitBtnStop->isHidden());

    int split_clicks = 0;
    connect(form_->BitBtnSplit, &QPushButton::clicked, this, [&] { ++split_clicks; });
    bool stopped = false;
    connect(form_->DirectoryListBox1, &orvandel::DirectoryListBox::FolderChanged, this, [&] {
      if (stopped) return;
      stopped = true;
      QVERIFY(form_->BitBtnStop->isVisible());
      QVERIFY(form_->BitBtnStop->isEnabled());
      QWindow* window = form_->windowHandle();
      const auto at = [&](QWidget* widget, QPoint point) {
        return widget->mapTo(form_.get(), point);
      };
      QTest::mouseClick(window, Qt::LeftButton, {}, at(form_->BitBtnSplit, QPoint(20, 20)));
      if (by_escape) {
        QTest::keyClick(window, Qt::Key_Escape);
      } else {
        QTest::mouseClick(window, Qt::LeftButton, {},
                          at(form_->BitBtnStop, form_->BitBtnStop->rect().center()));
      }
      QVERIFY(!form_->BitBtnStop->isEnabled());
    });
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->BitBtnSplit->click();

    QVERIFY(stopped);
    QCOMPARE(split_clicks, 1);
    QVERIFY(boxes_.errors.isEmpty());
    QVERIFY(form_->BitBtnStop->isHidden());
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : tree.Contents("out")) {
      if (name.back() != '/') files[name] = bytes;
    }
    std::map<std::string, std::string> expected;
    int cut = 0;
    while (cut < static_cast<int>(walk_order.size()) && files.count(walk_order[cut] + "001.JPG")) {
      for (const char* region : {"001.JPG", "002.JPG"}) {
        const std::string name = walk_order[cut] + region;
        expected[name] = whole.at(name);
      }
      ++cut;
    }
    QVERIFY2(cut >= 2, "the images before the folder a are cut");
    QVERIFY(files == expected);
    QCOMPARE(Headlines(boxes_.messages).last(),
             QStringLiteral("切割處理已停止，已切割 %1 個影像檔。").arg(cut));

    // The lists are back on the chosen folders, so pressing the button again cuts the whole
    // tree into its mirror folders, exactly as one run that was never stopped.
    QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(), tree.Path("in"));
    QCOMPARE(form_->DirectoryListBox2->Folders().OpenFolder(), tree.Path("out"));
    stopped = true;
    form_->BitBtnSplit->click();
    QCOMPARE(Headlines(boxes_.messages).last(), QStringLiteral("切割處理完成"));
    QVERIFY(tree.Contents("out") == whole);
  }

  // The error box keeps its text and gives the file or folder and the cause as its detail.
  void aFailedSplitGivesTheFileAndTheCauseAsDetail_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("detail");
    QTest::newRow("not a JPEG") << "in/z.jpg" << "JPEG error #53."
                                << "ROOT/in/z.jpg: Not a JPEG file: starts with 0x6e 0x6f";
    QTest::newRow("BMP cut short")
        << "in/b/z.bmp"
        << "Stream read error."
        << "ROOT/in/b/z.bmp: the file ends after 8 bytes, before the end of its file header at "
           "byte 14";
  }
  void aFailedSplitGivesTheFileAndTheCauseAsDetail() {
    QFETCH(QString, file);
    QFETCH(QString, error);
    QFETCH(QString, detail);
    orvandel::testing::TempTree tree;
    tree.Image("in/b/q1.jpg");
    tree.Folder("out");
    tree.File(file.toStdString(), "no image");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->RadioButtonSubYes->setChecked(true);
    form_->RadioButtonSetNo->setChecked(true);
    form_->BitBtnSplit->click();
    const QString root = FromPath(tree.Root());
    QCOMPARE(boxes_.errors.size(), 1);
    const QStringList lines = boxes_.errors.front().split('\n');
    QCOMPARE(lines.value(1), QStringLiteral("檔案：") + root + '/' + file);
    QCOMPARE(lines.value(3), QStringLiteral("（") + error + QStringLiteral("）"));
    QCOMPARE(boxes_.details, QStringList{QString(detail).replace("ROOT", root)});
  }

  // The toolkit's error box: the text as given, and "Show Details..." only with a detail.
  void theErrorBoxOffersTheDetailOnlyWhenThereIsOne_data() {
    QTest::addColumn<QString>("detail");
    QTest::newRow("detail") << "/scan/b/z.jpg: No such file or directory";
    QTest::newRow("none") << "";
  }
  void theErrorBoxOffersTheDetailOnlyWhenThereIsOne() {
    QFETCH(QString, detail);
    QString text;
    QString shown_detail;
    qsizetype buttons = 0;
    // ShowError() blocks until its box is closed, so the inspection is queued beforehand and runs
    // inside the box's own event loop. accept() then closes the box and lets the call return.
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      text = box->text();
      shown_detail = box->detailedText();
      buttons = box->findChildren<QAbstractButton*>().size();
      box->accept();
    });
    orvandel::QtUserBoxes().ShowError(QStringLiteral("File not found."), detail);
    QCOMPARE(text, QStringLiteral("File not found."));
    QCOMPARE(shown_detail, detail);
    // One button closes the box; a detail adds the one that unfolds it.
    QCOMPARE(buttons, detail.isEmpty() ? 1 : 2);
  }

  // An alignment failure reads in Chinese, on Chinese buttons, with the engine's words as its
  // detail; the system's messages keep their "OK".
  void anAlignmentFailureIsShownInChinese() {
    orvandel::ShowErrorBox(boxes_, orvandel::CannotAlign("/scan/p.jpg"));
    QCOMPARE(boxes_.errors,
             QStringList{QStringLiteral("檔案：/scan/p.jpg\n原因：無法將此頁對齊至參考頁（樣本頁）："
                                        "找不到足夠相符的位置。\n（Cannot align /scan/p.jpg to the "
                                        "reference page.）")});
    QCOMPARE(boxes_.details, QStringList{""});
    const QString detail = QStringLiteral("/scan/p.jpg: 12 of 40 places agreed");
    for (const QString& text : {boxes_.errors.front(), QStringLiteral("File not found.")}) {
      QStringList buttons;
      QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        for (const QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
          buttons << button->text();
        }
        box->accept();
      });
      orvandel::QtUserBoxes().ShowError(text, detail);
      const bool chinese = text != QStringLiteral("File not found.");
      QVERIFY2(buttons.contains(chinese ? QStringLiteral("確定") : QStringLiteral("OK")),
               qPrintable(buttons.join(',')));
      QCOMPARE(buttons.contains(QStringLiteral("顯示詳細資料…")), chinese);
    }
  }

  // A handler that runs out of memory shows the system's message, not "std::bad_alloc".
  void aStandardFailureReachesTheErrorBoxAsTheSystemsMessage() {
    orvandel::RunGuarded(boxes_, [] { throw std::bad_alloc(); });
    QCOMPARE(boxes_.errors, QStringList{QStringLiteral("原因：記憶體不足。\n（Out of system resources.）")});
    QCOMPARE(boxes_.details, QStringList{""});
  }

  // The input folder goes away during a run (a disk pulled out): the run fails naming the
  // folder, the list cannot go back to it and says so, and the next run refuses with the
  // reason. Once the folder is back, the next run cuts the whole chosen tree again, not the
  // part the list was left on.
  void aChosenFolderThatGoesAwayIsCutWholeWhenItComesBack() {
    orvandel::testing::TempTree tree;
    for (const char* name : {"in/day1/p1.jpg", "in/day2/p2.jpg", "in/day3/p3.jpg"}) tree.Image(name);
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->RadioButtonSubYes->setChecked(true);
    form_->RadioButtonSetNo->setChecked(true);
    const std::string moved = tree.Path("elsewhere");
    bool pulled = false;
    connect(form_->DirectoryListBox1, &orvandel::DirectoryListBox::FolderChanged, this, [&] {
      if (pulled || form_->DirectoryListBox1->Folders().OpenFolder() != tree.Path("in/day1")) return;
      pulled = true;
      std::filesystem::rename(tree.Path("in"), moved);
    });
    form_->BitBtnSplit->click();
    QVERIFY(pulled);
    // The workers may have cut every image before the folder went: the run then ends normally.
    // Either way its last box says that the list cannot go back to the folder.
    const QString gone = FromPath(tree.Path("in"));
    const QString last = boxes_.errors.isEmpty() ? boxes_.messages.last() : boxes_.errors.last();
    QVERIFY2(last.contains(QStringLiteral("無法回到所選的輸入檔案匣 %1：找不到這個檔案或檔案匣").arg(gone)),
             qPrintable(last));
    QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(), tree.Root());
    const int errors = boxes_.errors.size();

    form_->BitBtnSplit->click();
    QCOMPARE(boxes_.errors.size(), errors + 1);
    QVERIFY2(boxes_.errors.last().startsWith(
                 QStringLiteral("無法開始切割，沒有切割任何影像。\n檔案匣：%1\n原因：找不到這個檔案或檔案匣").arg(gone)),
             qPrintable(boxes_.errors.last()));

    std::filesystem::rename(moved, tree.Path("in"));
    std::filesystem::remove_all(tree.Path("out"));
    tree.Folder("out");
    form_->BitBtnSplit->click();
    QCOMPARE(boxes_.errors.size(), errors + 1);
    QCOMPARE(boxes_.messages.last(),
             QStringLiteral("切割處理完成\n已切割 3 個影像檔（3 個輸出檔），失敗 0 個，有警告 0 個。"));
    for (const char* name : {"out/day1/p1001.JPG", "out/day2/p2001.JPG", "out/day3/p3001.JPG"}) {
      QVERIFY2(tree.Contents("out").count(std::string(name).substr(4)), name);
    }
    QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(), tree.Path("in"));
  }

  // A folder of subfolders only, with 不處理: the run says it found no image and how to get at
  // the subfolders; with 處理 it cuts them. The choice comes back in the next session.
  void aRunThatFindsNoImagesSaysSo() {
    orvandel::testing::TempTree tree;
    tree.Image("drop/a/p1.jpg");
    tree.Image("drop/b/p2.jpg");
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("drop"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->BitBtnSplit->click();
    QCOMPARE(boxes_.messages.last(),
             QStringLiteral("切割處理完成\n已切割 0 個影像檔（0 個輸出檔），失敗 0 個，有警告 0 個。\n"
                            "找不到影像檔：%1 中沒有 *.jpg、*.bmp 的檔案，沒有切割任何影像。\n"
                            "這個檔案匣下有 2 個子檔案匣；要一併切割，請在「處理所有子檔案匣下的影像檔」選「處理」。")
                 .arg(FromPath(tree.Path("drop"))));

    form_->RadioButtonSubYes->click();
    form_->RadioButtonSetNo->click();
    form_.reset();
    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
    QVERIFY(form_->RadioButtonSubYes->isChecked() && !form_->RadioButtonSubNo->isChecked());
    QVERIFY(form_->RadioButtonSetNo->isChecked() && !form_->RadioButtonSetYes->isChecked());
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->BitBtnSplit->click();
    QCOMPARE(Headlines(boxes_.messages).last(), QStringLiteral("切割處理完成"));
    QVERIFY(tree.Contents("out").count("b/p2001.JPG"));
  }

  // 續傳 skips the images a run with the same choices cut and that have not changed since, as
  // --resume does, and the message counts them.
  void resumeSkipsWhatIsCutAlready() {
    orvandel::testing::TempTree tree;
    for (const char* name : {"in/p1.jpg", "in/p2.jpg", "in/p3.jpg"}) tree.Image(name);
    tree.Folder("out");
    Load(WriteFile("regions.csv", "0,0,10,10\n"));
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->TabSheet3->Choices->ResumeBox->setChecked(true);
    form_->BitBtnSplit->click();
    const auto first = tree.Contents("out");
    tree.Image("in/p4.jpg");
    form_->BitBtnSplit->click();
    QCOMPARE(boxes_.messages.last(),
             QStringLiteral("切割處理完成\n已切割 1 個影像檔（1 個輸出檔），失敗 0 個，有警告 0 個，"
                            "略過 3 個未變更的影像（續傳）。"));
    QVERIFY(tree.Contents("out").count("p4001.JPG"));
    for (const auto& [name, bytes] : first) {
      if (name.ends_with(".JPG")) QCOMPARE(tree.Contents("out").at(name), bytes);
    }
    form_.reset();
    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
    QVERIFY(form_->TabSheet3->Choices->ResumeBox->isChecked());
  }

  // A coordinate file that does not load says which file and why.
  void aFailedLoadNamesTheFileAndTheCause_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a JPEG") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)
                            << "這不是文字檔（可能選到了影像或其他檔案）；座標設定檔每行是 X1,Y1,X2,Y2 四個整數";
    QTest::newRow("a word") << QByteArray("1,2,3,4\n5,six,7,8\n")
                            << "第 2 行不是以逗號分隔的整數 X1,Y1,X2,Y2（空白行或非數字的內容）";
  }
  void aFailedLoadNamesTheFileAndTheCause() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, cause);
    const QString path = WriteFile("scan.csv", bytes);
    Load(path);
    QCOMPARE(boxes_.messages,
             QStringList{kLoadFailed + QStringLiteral("\n檔案：") + path + QStringLiteral("\n原因：") + cause + QStringLiteral("。")});
  }

  // The path fields open what is typed or pasted; the new-folder button makes a folder in the
  // output folder and opens it; a name that cannot be made says why.
  void aPathFieldOpensAFolderAndTheNewFolderButtonMakesOne() {
    orvandel::testing::TempTree tree;
    tree.Image("in/b/p1.jpg");
    tree.Folder("out");
    form_->show();
    form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    for (const QString& typed : {FromPath(tree.Path("in/b")), QStringLiteral("file://") + FromPath(tree.Path("in/b")),
                                 FromPath(tree.Path("in/b/p1.jpg"))}) {
      form_->DirectoryListBox1->OpenFolder(tree.Root());
      form_->PathEdit1->setText(typed);
      QTest::keyClick(form_->PathEdit1, Qt::Key_Return);
      QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(), tree.Path("in/b"));
      QCOMPARE(form_->PathEdit1->text(), FromPath(tree.Path("in/b")));
    }
    form_->PathEdit1->setText(FromPath(tree.Path("nowhere")));
    QTest::keyClick(form_->PathEdit1, Qt::Key_Return);
    QCOMPARE(boxes_.errors.size(), 1);
    QVERIFY(boxes_.errors.last().startsWith(QStringLiteral("檔案匣：") + FromPath(tree.Path("nowhere"))));
    QCOMPARE(form_->PathEdit1->text(), FromPath(tree.Path("in/b")));

    form_->PathEdit2->setText(FromPath(tree.Path("out")));
    QTest::keyClick(form_->PathEdit2, Qt::Key_Return);
    boxes_.text_answer = QStringLiteral("第一批");
    form_->BitBtnNewFolder->click();
    QCOMPARE(form_->DirectoryListBox2->Folders().OpenFolder(), tree.Path("out/第一批"));
    form_->DirectoryListBox2->OpenFolder(tree.Path("out"));
    form_->BitBtnNewFolder->click();
    QCOMPARE(boxes_.errors.size(), 2);
    QVERIFY2(boxes_.errors.last().contains(QStringLiteral("已有同名的檔案或檔案匣")), qPrintable(boxes_.errors.last()));
    QCOMPARE(form_->DirectoryListBox2->Folders().OpenFolder(), tree.Path("out"));
  }

  // Long names show whole as tooltips.
  void theListsGiveWholePathsAsTooltips() {
    orvandel::testing::TempTree tree;
    const std::string name = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十頁0001.jpg";
    tree.Image("in/" + name);
    tree.Folder("in/很長很長很長很長很長很長很長很長很長很長的檔案匣名稱");
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    const QAbstractItemModel* files = form_->FileListBox1->model();
    QCOMPARE(files->data(files->index(0, 0), Qt::ToolTipRole).toString(), FromPath(tree.Path("in/" + name)));
    const QAbstractItemModel* folders = form_->DirectoryListBox1->model();
    const int last = folders->rowCount() - 1;
    QCOMPARE(folders->data(folders->index(last, 0), Qt::ToolTipRole).toString(),
             FromPath(tree.Path("in/很長很長很長很長很長很長很長很長很長很長的檔案匣名稱")));
    QCOMPARE(form_->FileListBox1->textElideMode(), Qt::ElideMiddle);
  }

  // The window comes back where and as large as it was left.
  void theWindowsSizeAndPlaceAreRemembered() {
    form_->show();
    form_->setGeometry(40, 50, 900, 700);
    QVERIFY(form_->close());
    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
    QCOMPARE(form_->size(), QSize(900, 700));
  }

  // The toolkit's own buttons and dialogs speak Chinese once its translation is installed.
  void theToolkitsOwnTextsAreChinese() {
    QTranslator words;
    QVERIFY(orvandel::InstallToolkitWords(words));
    QMessageBox box(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("確定"));
    QVERIFY(QCoreApplication::removeTranslator(&words));
  }

  // The window opens in the current folder, or the home folder when that has been removed or
  // cannot be read, else in the root.
  void startsInAFolderThatOpens_data() {
    QTest::addColumn<QString>("current");  // "removed" or "locked"
    QTest::addColumn<bool>("home_opens");
    QTest::newRow("removed, home") << "removed" << true;
    QTest::newRow("removed, no home") << "removed" << false;
    QTest::newRow("unreadable, home") << "locked" << true;
  }
  void startsInAFolderThatOpens() {
    QFETCH(QString, current);
    QFETCH(bool, home_opens);
    // The superuser is not bound by permission bits, so a locked folder would still open.
    if (current == "locked" && ::geteuid() == 0) QSKIP("root reads every folder");
    orvandel::testing::TempTree tree;
    const std::string home = tree.Folder("home");
    const std::string start = tree.Folder("start");
    // The current folder and HOME belong to the whole process, so both are kept and put back for
    // the tests that follow.
    const std::filesystem::path previous = std::filesystem::current_path();
    const QByteArray previous_home = qgetenv("HOME");
    // Entered before it is removed or locked, since it could not be entered afterwards.
    std::filesystem::current_path(start);
    if (current == "removed") std::filesystem::remove(start);
    if (current == "locked") std::filesystem::permissions(start, std::filesystem::perms::none);
    // "gone" is not created in the tree, so HOME then names a folder that does not exist.
    qputenv("HOME", QByteArray::fromStdString(home_opens ? home : tree.Path("gone")));

    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
    // The folders were chosen while the form was being made, so everything can be put back now. It
    // is done before the checks, because a failed check leaves the function at once.
    if (current == "locked") std::filesystem::permissions(start, std::filesystem::perms::owner_all);
    std::filesystem::current_path(previous);
    qputenv("HOME", previous_home);

    QVERIFY(boxes_.errors.isEmpty());
    const std::string expected = home_opens ? home : "/";
    QCOMPARE(form_->DirectoryListBox1->Folders().OpenFolder(), expected);
    QCOMPARE(form_->DirectoryListBox2->Folders().OpenFolder(), expected);
    QCOMPARE(form_->FileListBox1->Folder(), expected);
  }
};

// Supplies main() with a QApplication. A test slot with a matching _data slot runs once for each
// of its rows.
QTEST_MAIN(FormMainTest)
#include "form_main_test.moc"
