#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "app/glyph_button.h"
#include "app/page_image.h"
#include "app/page_view.h"
#include "app/region_document.h"
#include "app/region_editor_page.h"
#include "app/region_strip.h"
#include "base/file_io.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_to_jpeg.h"
#include "imaging/picture.h"
#include "private_settings.h"
#include "recording_boxes.h"
#include "split/cutter.h"
#include "split/output_name.h"
#include "tests/support/run_program.h"

using orvandel::Region;
using orvandel::RegionEditorPage;
using orvandel::TFormMain;

namespace orvandel {
// How QCOMPARE shows a region.
char* toString(const Region& r) {
  return qstrdup(QStringLiteral("%1,%2,%3,%4").arg(r.X1).arg(r.Y1).arg(r.X2).arg(r.Y2).toUtf8());
}
// How QCOMPARE shows a field.
char* toString(const FormField& f) {
  return qstrdup((f.name + "," + std::string(KindOf(f.kind).name)).c_str());
}
}  // namespace orvandel

namespace {

// Small enough that the fitted zoom exceeds 2 in the window init() sizes. The status line test
// spells out 120 × 90, so it must change along with these.
constexpr int kPageWidth = 120;
constexpr int kPageHeight = 90;
// Cannot be mistaken for a row index, which starts at 0.
constexpr int kAny = -2;

// A page whose every pixel differs from its neighbours, so that any shift shows.
orvandel::Bitmap PatternPage() {
  orvandel::Bitmap page(kPageWidth, kPageHeight);
  for (int y = 0; y < kPageHeight; ++y) {
    std::uint8_t* row = page.Row(y);
    for (int x = 0; x < kPageWidth; ++x) {
      // Products wrap at 256: x = 37 gives 259, stored as 3. Neighbours still differ, by 7 across
      // in this byte and by 5 down in the next one.
      row[3 * x] = static_cast<std::uint8_t>(x * 7);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 5);
      row[3 * x + 2] = static_cast<std::uint8_t>((x + y) * 3);
    }
  }
  return page;
}

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, so a comparison with expected bytes fails instead
  // of the test stopping here.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The region rows as the coordinate page's grid shows them, "X1,Y1,X2,Y2" each.
QStringList GridRows(const TFormMain& form) {
  const QAbstractItemModel* model = form.StringGrid1->model();
  QStringList rows;
  for (int row = 0; row < model->rowCount(); ++row) {
    QStringList cells;
    for (int col = 0; col < 4; ++col) cells << model->data(model->index(row, col)).toString();
    rows << cells.join(',');
  }
  return rows;
}

// A page pixel's crop as a cut gives it: white outside the page.
QImage PageCrop(const QImage& page, const Region& r) {
  // X2 and Y2 lie just outside the region, so 10 to 40 is 30 pixels wide. The format matters too:
  // QImage equality compares it along with the pixels.
  QImage crop(r.X2 - r.X1, r.Y2 - r.Y1, QImage::Format_RGB32);
  crop.fill(Qt::white);
  for (int y = r.Y1; y < r.Y2; ++y) {
    for (int x = r.X1; x < r.X2; ++x) {
      if (page.rect().contains(x, y)) crop.setPixel(x - r.X1, y - r.Y1, page.pixel(x, y));
    }
  }
  return crop;
}

}  // namespace

class RegionEditorTest : public QObject {
  Q_OBJECT

 private:
  RegionEditorPage& Editor() { return *form_->TabSheet3; }
  orvandel::PageView& View() { return *Editor().View; }
  std::vector<Region> Regions() { return Editor().Document().Regions(); }

  // A left-button drag on the page from the centre of one page pixel to another's.
  void Drag(QPoint from, QPoint to) {
    // The stop halfway gives the gesture more than one mouse move, which the check for one undo
    // step per gesture relies on. Both end pixels count, so dragging from 10 to 39 yields X1 = 10
    // and X2 = 40.
    orvandel::PageView& view = View();
    QTest::mousePress(&view, Qt::LeftButton, {}, view.ViewPoint(from));
    QTest::mouseMove(&view, (view.ViewPoint(from) + view.ViewPoint(to)) / 2);
    QTest::mouseMove(&view, view.ViewPoint(to));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, view.ViewPoint(to));
  }

  QString OpenPage(const QString& name, const orvandel::Bitmap& page, bool jpeg) {
    const QString path = folder_.filePath(name);
    orvandel::Bitmap copy = page;
    orvandel::WriteWholeFile(PathBytes(path),
                             jpeg ? orvandel::EncodeJpeg(copy) : std::string(copy.BmpFile()));
    // The click asks the chooser for a file at once, so the answer has to be in place first.
    chooser_.answer = path;
    Editor().OpenButton->click();
    return path;
  }

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.filePath(name);
    orvandel::WriteWholeFile(PathBytes(path), bytes.toStdString());
    return path;
  }

  QTemporaryDir folder_;
  // The form is given pointers to both doubles. They are declared before it, so they are destroyed
  // after it.
  orvandel::RecordingBoxes boxes_;
  orvandel::ScriptedChooser chooser_;
  std::unique_ptr<TFormMain> form_;

 private slots:
  void initTestCase() { orvandel::testing::UsePrivateSettings(); }

  void init() {
    // No test reopens the page another one left as the last sample page.
    QSettings().clear();
    // Assigning fresh doubles clears the records and answers of the previous test while their
    // addresses stay the same.
    boxes_ = orvandel::RecordingBoxes();
    chooser_ = orvandel::ScriptedChooser();
    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
    form_->resize(900, 760);
    form_->PageControl1->setCurrentWidget(form_->TabSheet3);
    form_->show();
    // Mouse and focus events need a window that is really on screen. If this fails, Qt Test skips
    // the test function.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // Ends the form before the next init() overwrites the doubles it points to.
  void cleanup() { form_.reset(); }

  void drawMoveResizeNudgeUndoRedo() {
    OpenPage("page.bmp", PatternPage(), false);
    QVERIFY(View().HasPage());
    // Page pixels more than two view pixels wide keep the centres the drags aim at well apart.
    QVERIFY(View().Zoom() > 2);
    QUndoStack& undo = Editor().UndoStack();

    Drag({10, 20}, {39, 49});  // both end pixels belong to the region
    QCOMPARE(Regions(), (std::vector<Region>{{10, 20, 40, 50}}));
    QCOMPARE(View().Selected(), 0);
    // The press is inside the region, so all four edges shift by the pointer's travel of (5, 3):
    // 10,20,40,50 becomes 15,23,45,53.
    Drag({20, 30}, {25, 33});  // move
    QCOMPARE(Regions().front(), (Region{15, 23, 45, 53}));
    // With X2 = 45 the last column inside is 44. Grabbing it moves that edge alone, by 10 to 55.
    Drag({44, 35}, {54, 35});  // right edge
    QCOMPARE(Regions().front(), (Region{15, 23, 55, 53}));
    Drag({15, 23}, {12, 20});  // top-left corner
    QCOMPARE(Regions().front(), (Region{12, 20, 55, 53}));
    // One undo step per gesture, however many mouse moves it took.
    QCOMPARE(undo.count(), 4);

    View().setFocus();
    QTest::keyClick(&View(), Qt::Key_Right);
    // Shift makes the nudge ten pixels instead of one: Y1 goes from 20 to 30, while the plain key
    // took X1 from 12 to 13.
    QTest::keyClick(&View(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(Regions().front(), (Region{13, 30, 56, 63}));
    QCOMPARE(undo.count(), 5);  // nudges in a row are one step

    QTest::keyClick(&View(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Regions().front(), (Region{12, 20, 55, 53}));
    QTest::keyClick(&View(), Qt::Key_Z, Qt::ControlModifier);
    // Of the five steps (draw, move, edge, corner, nudges) two are already undone by key. This
    // third undo leaves draw and move, hence 15,23,45,53.
    undo.undo();
    QCOMPARE(Regions().front(), (Region{15, 23, 45, 53}));
    QTest::keyClick(&View(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Regions().front(), (Region{15, 23, 55, 53}));
    // Index 0 undoes everything and index count() redoes everything, so the whole history is
    // replayed in both directions.
    undo.setIndex(0);
    QVERIFY(Regions().empty());
    undo.setIndex(undo.count());
    QCOMPARE(Regions().front(), (Region{13, 30, 56, 63}));
    QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
  }

  // Esc during a drag puts the region back and leaves no undo step; a click whose pointer
  // moves less than the start distance of a drag neither draws nor moves a region.
  void escCancelsADragAndAClickIsNoDrag() {
    Load("10,20,40,50\r\n");
    OpenPage("page.bmp", PatternPage(), false);
    QUndoStack& undo = Editor().UndoStack();
    // Taken after the load, which is an undo step itself, so the checks below compare against this
    // count and not zero.
    const int steps = undo.count();
    orvandel::PageView& view = View();
    // (20, 30) lies inside the loaded region and starts a move; (70, 60) lies on bare page and
    // starts a drawing.
    for (const QPoint from : {QPoint(20, 30), QPoint(70, 60)}) {  // a move, a drawing
      QTest::mousePress(&view, Qt::LeftButton, {}, view.ViewPoint(from));
      QTest::mouseMove(&view, view.ViewPoint(from + QPoint(15, 12)));
      QTest::keyClick(&view, Qt::Key_Escape);
      // The release arrives after Esc has ended the drag and must not bring the gesture back.
      QTest::mouseRelease(&view, Qt::LeftButton, {}, view.ViewPoint(from + QPoint(15, 12)));
      QCOMPARE(Regions(), (std::vector<Region>{{10, 20, 40, 50}}));
      QCOMPARE(undo.count(), steps);
    }
    // Bare page again, so a drag wrongly recognised here would add a second region.
    const QPoint at = view.ViewPoint({80, 70});
    const QPoint jitter(QApplication::startDragDistance() / 2, 0);
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    QTest::mouseMove(&view, at + jitter);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at + jitter);
    QCOMPARE(Regions().size(), std::size_t{1});
    QCOMPARE(undo.count(), steps);
  }

  // Each key the page shows, with the focus on the page, the strip or the grid of the
  // coordinate page: what it does to the regions (two, the second selected).
  void keysActWhereTheFocusIs_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("regions");  // after the key
    QTest::addColumn<int>("selected");  // kAny: not compared
    const QString drawn = "10,20,40,50 60,10,80,30";
    const QString nudged = "10,20,40,50 61,10,81,30";
    const QString loaded = "10,20,40,50";
    // Held as int because the column is int; Qt Test insists that a row value has exactly the
    // column's type.
    const int ctrl = Qt::ControlModifier;
    const int ctrl_shift = Qt::ControlModifier | Qt::ShiftModifier;
    for (const QString focus : {"page", "strip"}) {
      const auto row = [&](const char* name) -> QTestData& {
        return QTest::newRow(qPrintable(focus + " " + name)) << focus;
      };
      // Deleting the second region moves the selection to the one left, at index 0.
      row("Delete") << int(Qt::Key_Delete) << 0 << loaded << 0;
      row("Backspace") << int(Qt::Key_Backspace) << 0 << loaded << 0;
      row("Ctrl+Z") << int(Qt::Key_Z) << ctrl << loaded << 0;
      // The redo rows start with the drawing undone, so `drawn` shows that the key brought it
      // back.
      row("Ctrl+Shift+Z") << int(Qt::Key_Z) << ctrl_shift << drawn << kAny;
      row("Ctrl+Y") << int(Qt::Key_Y) << ctrl << drawn << kAny;
    }
    QTest::newRow("page Right") << "page" << int(Qt::Key_Right) << 0 << nudged << 1;
    // The same kind of key acts differently by focus: on the page an arrow nudges the region, on
    // the strip it steps the selection from 1 to 0 and leaves the coordinates alone.
    QTest::newRow("strip Left") << "strip" << int(Qt::Key_Left) << 0 << drawn << 0;
    // The grid is the loaded table: no key of the editor edits through it.
    for (const auto& [name, key, modifiers, regions] :
         {std::tuple{"Delete", int(Qt::Key_Delete), 0, drawn}, {"Ctrl+Z", int(Qt::Key_Z), ctrl, drawn},
          {"Ctrl+Y", int(Qt::Key_Y), ctrl, loaded}, {"Right", int(Qt::Key_Right), 0, drawn}}) {
      // Ctrl+Y expects `loaded` because the drawing was undone beforehand; a redo that got through
      // from the grid would show `drawn`.
      QTest::newRow(qPrintable(QStringLiteral("grid ") + name))
          << "grid" << key << modifiers << regions << kAny;
    }
  }
  void keysActWhereTheFocusIs() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, regions);
    QFETCH(int, selected);
    Load("10,20,40,50\r\n");
    OpenPage("page.bmp", PatternPage(), false);
    Drag({60, 10}, {79, 29});
    QCOMPARE(View().Selected(), 1);
    // Undone and redone, so that redo has a step to take back.
    if (key == Qt::Key_Y || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
      Editor().UndoStack().undo();
    }
    // The strip is cut in the background; waiting for it keeps a late result from arriving in the
    // middle of the key test.
    Editor().RefreshStrip();
    QTRY_VERIFY(!Editor().CuttingStrip());
    QWidget* target = &View();
    if (focus == "strip") {
      target = Editor().Strip;
    } else if (focus == "grid") {
      // The grid sits on another tab and can only take the focus while that tab is current.
      form_->PageControl1->setCurrentWidget(form_->TabSheet2);
      target = form_->StringGrid1;
    }
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // Undoing and redoing may have changed the selection, so the second region is selected again.
    // After the undo for a redo row there is just one region, and index 1 would not exist.
    if (focus != "grid" && Regions().size() == 2) View().SetSelected(1);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QStringList shown;
    for (const Region& r : Regions()) shown << QStringLiteral("%1,%2,%3,%4").arg(r.X1).arg(r.Y1).arg(r.X2).arg(r.Y2);
    QCOMPARE(shown.join(' '), regions);
    if (selected != kAny) QCOMPARE(View().Selected(), selected);
  }

  // A load replaces unsaved regions only after asking, and is one undo step; the caption
  // names the open coordinate file and marks unsaved changes.
  void aLoadOverUnsavedRegionsAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("after");  // the regions after the load button
    QTest::newRow("儲存") << int(orvandel::UserBoxes::SaveAnswer::kSave) << "1,1,9,9";
    QTest::newRow("不儲存") << int(orvandel::UserBoxes::SaveAnswer::kDiscard) << "1,1,9,9";
    QTest::newRow("取消") << int(orvandel::UserBoxes::SaveAnswer::kCancel) << "10,20,40,50 60,10,80,30";
  }
  void aLoadOverUnsavedRegionsAsks() {
    QFETCH(int, answer);
    QFETCH(QString, after);
    const QString first = WriteFile("first.csv", "10,20,40,50\r\n");
    chooser_.answer = first;
    form_->BitBtnLoadParamter->click();
    form_->PageControl1->setCurrentWidget(form_->TabSheet3);
    // windowTitle() returns the raw text with its [*] placeholder; Qt draws the mark there only
    // while the window is modified.
    QCOMPARE(form_->windowTitle(), QStringLiteral("OrvandelBitmap & JPG影像擷取程式 - first.csv[*]"));
    QVERIFY(!form_->isWindowModified());
    OpenPage("page.bmp", PatternPage(), false);
    Drag({60, 10}, {79, 29});
    QVERIFY(form_->isWindowModified());

    boxes_.save_answer = orvandel::UserBoxes::SaveAnswer(answer);
    chooser_.answer = WriteFile("second.csv", "1,1,9,9\r\n");
    form_->BitBtnLoadParamter->click();
    // Exactly one question in all: the first load, with no regions to lose, asked nothing.
    QCOMPARE(boxes_.questions.size(), 1);
    QStringList shown;
    for (const Region& r : Regions()) shown << QStringLiteral("%1,%2,%3,%4").arg(r.X1).arg(r.Y1).arg(r.X2).arg(r.Y2);
    QCOMPARE(shown.join(' '), after);
    if (answer == int(orvandel::UserBoxes::SaveAnswer::kSave)) {
      // The saved file has no line end after its last row. The loaded original does, so the other
      // branch also shows that the file was not rewritten.
      QCOMPARE(FileBytes(first), QByteArray("10,20,40,50\r\n60,10,80,30"));  // Ctrl+S's file
    } else {
      QCOMPARE(FileBytes(first), QByteArray("10,20,40,50\r\n"));
    }
    // After a cancelled load the edits are still there and still unsaved; the checks below hold
    // only for a load that went ahead.
    if (answer == int(orvandel::UserBoxes::SaveAnswer::kCancel)) {
      QVERIFY(form_->isWindowModified());
      return;
    }
    QCOMPARE(form_->windowTitle(), QStringLiteral("OrvandelBitmap & JPG影像擷取程式 - second.csv[*]"));
    QVERIFY(!form_->isWindowModified());
    // The load is one step: undone, the regions before it come back, unsaved.
    form_->PageControl1->setCurrentWidget(form_->TabSheet3);
    View().setFocus();
    QTest::keyClick(&View(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Regions(), (std::vector<Region>{{10, 20, 40, 50}, {60, 10, 80, 30}}));
    // The undo moves away from what second.csv holds, so the window counts as modified again, even
    // where the old regions were saved to first.csv.
    QVERIFY(form_->isWindowModified());
  }

  // Closing with unsaved regions asks; 取消 keeps the window open, 不儲存 closes it.
  void closingWithUnsavedRegionsAsks() {
    OpenPage("page.bmp", PatternPage(), false);
    // Closing only hides the form, which form_ still owns, so show() below can bring it back.
    QVERIFY(form_->close());  // nothing drawn, nothing asked
    QVERIFY(boxes_.questions.isEmpty());
    form_->show();
    Drag({60, 10}, {79, 29});
    boxes_.save_answer = orvandel::UserBoxes::SaveAnswer::kCancel;
    QVERIFY(!form_->close());
    QVERIFY(form_->isVisible());
    boxes_.save_answer = orvandel::UserBoxes::SaveAnswer::kSave;
    // No coordinate file is open, so saving has to ask for a name. Without one the save does not
    // happen, and the close must be refused too.
    chooser_.save_answer = std::nullopt;  // the save dialog is cancelled: nothing is lost
    QVERIFY(!form_->close());
    boxes_.save_answer = orvandel::UserBoxes::SaveAnswer::kDiscard;
    QVERIFY(form_->close());
    // One question for each of the three close attempts after the drawing.
    QCOMPARE(boxes_.questions.size(), 3);
  }

  // Ctrl+S saves into the open coordinate file, or asks for one when none is open.
  void ctrlSSaves() {
    OpenPage("page.bmp", PatternPage(), false);
    Drag({60, 10}, {79, 29});
    const QString path = folder_.filePath("keyed.csv");
    chooser_.save_answer = path;
    QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(FileBytes(path), QByteArray("60,10,80,30"));
    QCOMPARE(chooser_.offered_save.size(), 1);
    Drag({10, 20}, {39, 49});
    QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(FileBytes(path), QByteArray("60,10,80,30\r\n10,20,40,50"));
    // Still one offer: the second save went to the file chosen the first time, without a dialog.
    QCOMPARE(chooser_.offered_save.size(), 1);
    QVERIFY(!form_->isWindowModified());
    QCOMPARE(GridRows(*form_), (QStringList{"60,10,80,30", "10,20,40,50"}));
  }

  void wheelZoomsAboutTheCursorAndTheStatusLineFollows() {
    Load("10,20,40,50\r\n");
    OpenPage("page.bmp", PatternPage(), false);
    const QPoint pixel(70, 40);
    const QPointF at = View().ViewPoint(pixel);
    // A wheel notch is 120, so this goes up one, up two, down three and down one, covering both
    // directions and different step sizes.
    for (const int delta : {120, 240, -360, -120}) {
      const double zoom = View().Zoom();
      QWheelEvent wheel(at, View().mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(&View(), &wheel);
      QCOMPARE(View().Zoom() > zoom, delta > 0);
      // The pixel under the cursor must stay the same after every step, not just at the end, so
      // drift cannot cancel out.
      QCOMPARE(View().PixelAt(at), pixel);
    }
    QTest::mouseMove(&View(), View().ViewPoint({33, 44}));
    // A simulated click sends no mouse move. It selects the region, while the status line keeps
    // the cursor position 33, 44 from the move before.
    QTest::mouseClick(&View(), Qt::LeftButton, {}, View().ViewPoint({20, 30}));
    const QString status = Editor().StatusLine->text();
    QVERIFY2(status.contains(QStringLiteral("page.bmp (120 × 90)")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("游標 33, 44")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("區塊 1: X1=10 Y1=20 X2=40 Y2=50 (30 × 30)")),
             qPrintable(status));
  }

  void deleteRenumberAndSelectionFollowTheGrid() {
    Load("1,1,10,10\r\n50,40,60,50\r\n20,5,30,15\r\n");
    OpenPage("page.bmp", PatternPage(), false);
    QCOMPARE(Regions(), (std::vector<Region>{{1, 1, 10, 10}, {50, 40, 60, 50}, {20, 5, 30, 15}}));

    // Selection is checked both ways: the grid row selects in the view, then a click inside
    // 50,40,60,50 makes its grid row, 1, current.
    form_->StringGrid1->selectRow(2);
    QCOMPARE(View().Selected(), 2);
    QTest::mouseClick(&View(), Qt::LeftButton, {}, View().ViewPoint({55, 45}));
    QCOMPARE(form_->StringGrid1->currentIndex().row(), 1);

    // The regions end up ascending by corner, (1, 1), (20, 5), (50, 40), so index 1 below now
    // means 20,5,30,15.
    Editor().RenumberButton->click();
    QCOMPARE(Regions(), (std::vector<Region>{{1, 1, 10, 10}, {20, 5, 30, 15}, {50, 40, 60, 50}}));
    Editor().Select(1);
    QTest::keyClick(&View(), Qt::Key_Delete);
    QCOMPARE(Regions(), (std::vector<Region>{{1, 1, 10, 10}, {50, 40, 60, 50}}));
    // The grid only changes by a load.
    QCOMPARE(GridRows(*form_), (QStringList{"1,1,10,10", "50,40,60,50", "20,5,30,15"}));
    // The first undo takes back the deletion, the second the renumbering, which returns the order
    // of the file.
    Editor().UndoStack().undo();
    Editor().UndoStack().undo();
    QCOMPARE(Regions(), (std::vector<Region>{{1, 1, 10, 10}, {50, 40, 60, 50}, {20, 5, 30, 15}}));
  }

  void savingWritesTheFileAndLoadsIt() {
    OpenPage("page.bmp", PatternPage(), false);
    Drag({10, 20}, {39, 49});
    // Dragged from right to left: the corners are put in order and both end pixels kept, so x runs
    // from 60 to 70 + 1 = 71 and y from 5 to 24 + 1 = 25.
    Drag({70, 5}, {60, 24});
    QCOMPARE(Regions().size(), std::size_t{2});
    const QString path = folder_.filePath("drawn.csv");
    chooser_.save_answer = path;
    Editor().SaveButton->click();

    QCOMPARE(FileBytes(path), QByteArray("10,20,40,50\r\n60,5,71,25"));
    QCOMPARE(GridRows(*form_), (QStringList{"10,20,40,50", "60,5,71,25"}));
    QVERIFY(form_->ParamLoaded);
    QVERIFY(boxes_.messages.isEmpty());
    // Saving fills the grid but leaves the operator on the editor tab.
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet3);
    // The edits stay undoable after the save.
    QCOMPARE(Editor().UndoStack().count(), 2);

    // Read back by the load button: the same table, and the editor shows what was saved.
    chooser_.answer = path;
    form_->BitBtnLoadParamter->click();
    QCOMPARE(GridRows(*form_), (QStringList{"10,20,40,50", "60,5,71,25"}));
    QCOMPARE(Regions(), (std::vector<Region>{{10, 20, 40, 50}, {60, 5, 71, 25}}));
    QVERIFY(boxes_.messages.isEmpty());
  }

  // Each region's name and kind are edits like any other, follow their region, and are saved
  // beside the coordinate file and loaded with it.
  void eachRegionHasANameAndAKindSavedBesideIt() {
    using orvandel::FieldKind;
    using orvandel::FormField;
    Load("1,1,10,10\r\n50,40,60,50\r\n20,5,30,15\r\n");
    QLineEdit* name = Editor().FieldNameBox;
    QComboBox* kind = Editor().FieldKindBox;
    QVERIFY(!name->isEnabled());
    Editor().Select(1);
    QVERIFY(name->isEnabled());
    const int steps = Editor().UndoStack().count();
    name->setText(QStringLiteral("姓名"));
    QTest::keyClick(name, Qt::Key_Return);
    kind->setCurrentIndex(2);
    emit kind->activated(2);
    const FormField named{"姓名", FieldKind::kBarcode};
    QCOMPARE(Editor().Document().FieldAt(1), named);
    QCOMPARE(Editor().UndoStack().count(), steps + 2);
    Editor().UndoStack().undo();
    QCOMPARE(Editor().Document().FieldAt(1), (FormField{"姓名", FieldKind::kText}));
    QCOMPARE(kind->currentIndex(), 0);
    Editor().UndoStack().redo();
    QCOMPARE(kind->currentIndex(), 2);

    // A name the side file cannot hold is refused, and changes nothing.
    Editor().Select(0);
    for (const QString& refused : {QStringLiteral("a,b"), QStringLiteral("姓名")}) {
      name->setText(refused);
      QTest::keyClick(name, Qt::Key_Return);
      QCOMPARE(Editor().Document().FieldAt(0), FormField{});
      QCOMPARE(name->text(), QString());
    }
    QCOMPARE(boxes_.messages.size(), 2);
    boxes_.messages.clear();

    // The field moves with its region when renumbered, and a deletion undone brings it back.
    Editor().RenumberButton->click();
    QCOMPARE(Editor().Document().Fields(), (std::vector<FormField>{{}, {}, named}));
    Editor().Select(2);
    Editor().DeleteButton->click();
    QCOMPARE(Editor().Document().Fields(), (std::vector<FormField>{{}, {}}));
    Editor().UndoStack().undo();
    QCOMPARE(Editor().Document().Fields(), (std::vector<FormField>{{}, {}, named}));

    const QString path = folder_.filePath("named.csv");
    chooser_.save_answer = path;
    Editor().SaveButton->click();
    QCOMPARE(FileBytes(folder_.filePath("named.fields")), QByteArray("\r\n\r\n姓名,barcode\r\n"));
    QVERIFY(!Editor().Modified());

    // Loaded with its coordinate file; one without a side file has unnamed fields.
    Load("1,1,10,10\r\n");
    QVERIFY(!QFile::exists(folder_.filePath("regions.fields")));
    QCOMPARE(Editor().Document().Fields(), std::vector<FormField>{{}});
    chooser_.answer = path;
    form_->BitBtnLoadParamter->click();
    QCOMPARE(Editor().Document().Fields(), (std::vector<FormField>{{}, {}, named}));
    QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());

    // A side file that does not fit is shown, and a save leaves it as it was.
    const QByteArray broken("a\r\nb,box\r\nc\r\n");
    WriteFile("named.fields", broken);
    form_->BitBtnLoadParamter->click();
    QCOMPARE(boxes_.errors.size(), 1);
    QCOMPARE(Editor().Document().Fields(), (std::vector<FormField>{{}, {}, {}}));
    Editor().SaveTo(path);
    QCOMPARE(FileBytes(folder_.filePath("named.fields")), broken);
  }

  void aSavedRegionWithoutAreaGetsTheLoadersMessage() {
    // X1 equals X2, so the region has no area. The loader reports it but still keeps it in the
    // document.
    Load("5,5,5,20\r\n");
    QCOMPARE(boxes_.messages, QStringList{QStringLiteral("切割影像1設定的範圍錯誤!")});
    QCOMPARE(Regions(), (std::vector<Region>{{5, 5, 5, 20}}));
    const QString path = folder_.filePath("again.csv");
    Editor().SaveTo(path);
    QCOMPARE(FileBytes(path), QByteArray("5,5,5,20"));
    // The save loads the file it has just written, so the same region is reported a second time.
    QCOMPARE(boxes_.messages.size(), 2);
  }

  void theStripShowsWhatARunCuts() {
    // One region inside the page, one reaching past its right and bottom edges at 120 and 90, and
    // one of zero width.
    Load("10,20,40,50\r\n100,80,130,95\r\n7,7,7,9\r\n");
    const QString bmp = OpenPage("page.bmp", PatternPage(), false);
    Editor().RefreshStrip();
    QTRY_VERIFY(!Editor().CuttingStrip());
    const std::vector<QImage>& cuts = Editor().Strip->Cuts();
    QCOMPARE(cuts.size(), std::size_t{3});
    // A BMP page is cut exactly: the page's pixels, white beyond its edges.
    QCOMPARE(cuts[0], PageCrop(View().Page(), Regions()[0]));
    QCOMPARE(cuts[1], PageCrop(View().Page(), Regions()[1]));
    // A region without area still takes its place in the strip, as a null image, so cuts and
    // regions share their indices.
    QVERIFY(cuts[2].isNull());

    // A JPEG page: the strip equals the files a cut of the page writes.
    OpenPage("page.jpg", PatternPage(), true);
    // Adds a fourth region, 50,50,61,71, after the one without area, so the numbering beyond a gap
    // is tested too.
    Drag({50, 50}, {60, 70});
    Editor().RefreshStrip();
    QTRY_VERIFY(!Editor().CuttingStrip());
    QTemporaryDir out;
    const std::vector<Region> regions = Regions();
    orvandel::RegionTable table;
    // One row more than there are regions, because the data starts at row 1; columns start at 1 as
    // well.
    table.SetRowCount(static_cast<int>(regions.size()) + 1);
    for (int k = 1; k <= static_cast<int>(regions.size()); ++k) {
      const Region& r = regions[static_cast<std::size_t>(k - 1)];
      for (const auto& [col, v] : {std::pair{1, r.X1}, {2, r.Y1}, {3, r.X2}, {4, r.Y2}}) {
        table.SetCell(col, k, std::to_string(v));
      }
    }
    const std::string prefix = PathBytes(out.path()) + "/";
    orvandel::Cutter(ReadRegions(table))
        .SplitImageFile(PathBytes(folder_.filePath("page.jpg")), prefix);
    QCOMPARE(Editor().Strip->Cuts().size(), std::size_t{4});
    // Region 3 has no area and is left out here. The file numbers follow the region numbers, so
    // the next one is 4.
    for (int k : {1, 2, 4}) {
      const std::string written =
          orvandel::OutputName(prefix, "page", orvandel::OutputKind::kJpeg, k);
      // JPEG loses detail, so the strip must show the cut as it decodes from the written file, not
      // the plain crop of the page.
      QCOMPARE(Editor().Strip->Cuts()[static_cast<std::size_t>(k - 1)],
               orvandel::DecodePage(written));
    }
  }

  // For a file of several pages the chooser picks the page the view shows and the strip cuts;
  // a file of one page shows no chooser.
  void theChooserPicksThePageOfAFileOfSeveralPages() {
    Load("2,2,12,8\r\n");
    OpenPage("page.bmp", PatternPage(), false);
    // isHidden() tells whether the widget itself was hidden; isVisible() would also be false
    // because of a hidden parent.
    QVERIFY(Editor().PageChooser->isHidden());
    const QString tiff = folder_.filePath("pages.tif");
    // Needs ImageMagick's convert. The three pages are 30, 60 and 90 pixels wide, so the width
    // alone tells which page was decoded.
    RunTool("convert -size 30x20 xc:gray -size 60x40 xc:red -size 90x60 xc:blue -compress lzw " +
            ShellQuote(PathBytes(tiff)));
    chooser_.answer = tiff;
    Editor().OpenButton->click();
    QVERIFY(!Editor().PageChooser->isHidden());
    QCOMPARE(Editor().PageBox->maximum(), 3);
    QCOMPARE(Editor().PageBox->value(), 1);
    // Starts at 2 because the box already holds 1, and setting an unchanged value would signal
    // nothing. Page 1 comes last to test going back.
    for (const int page : {2, 3, 1}) {
      Editor().PageBox->setValue(page);
      QTRY_VERIFY(!Editor().PageLoading());
      QCOMPARE(Editor().PageNumber(), page);
      const QImage shown = orvandel::DecodePage(PathBytes(tiff), page);
      QCOMPARE(shown.width(), 30 * page);
      QCOMPARE(View().Page(), shown);
      Editor().RefreshStrip();
      QTRY_VERIFY(!Editor().CuttingStrip());
      QCOMPARE(Editor().Strip->Cuts().size(), std::size_t{1});
      QCOMPARE(Editor().Strip->Cuts()[0], PageCrop(shown, Regions()[0]));
    }
    QCOMPARE(boxes_.errors, QStringList());
    OpenPage("page.bmp", PatternPage(), false);
    QVERIFY(Editor().PageChooser->isHidden());
  }

  void aLargePageShowsReducedFirstThenItsFullPixels() {
    orvandel::Bitmap large(2000, 1600);
    // Clears one byte per row along the diagonal: row 5 changes byte 15, in pixel 5. The remainder
    // would matter only for a page taller than it is wide.
    for (int y = 0; y < large.Height(); ++y) large.Row(y)[3 * (y % large.Width())] = 0;
    for (const bool jpeg : {true, false}) {
      const QString path = OpenPage(jpeg ? "large.jpg" : "large.bmp", large, jpeg);
      // Checked right after the click, before the event loop can deliver the full page: the size
      // is already known, while Page() stays null until loading ends.
      QVERIFY(Editor().PageLoading());
      QCOMPARE(View().PageSize(), QSize(2000, 1600));
      QVERIFY(View().Page().isNull());
      QTRY_VERIFY(!Editor().PageLoading());
      QCOMPARE(View().Page(), orvandel::DecodePage(PathBytes(path)));
    }
    QVERIFY(boxes_.errors.isEmpty());
  }

 private:
  // Call this before drawing anything. Over unsaved regions the load asks first, and the default
  // answer of the recording boxes is kCancel, which would keep the old regions.
  void Load(const QByteArray& bytes) {
    chooser_.answer = WriteFile("regions.csv", bytes);
    form_->BitBtnLoadParamter->click();
    form_->PageControl1->setCurrentWidget(form_->TabSheet3);
  }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(RegionEditorTest)
#include "region_editor_test.moc"
