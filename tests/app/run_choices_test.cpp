/*
 * Drives the main window as a user would, setting its option widgets, scripting the answers of its
 * file chooser and clicking its buttons, and checks the files it writes against those the
 * command-line program writes for the same tree. Each test starts with cleared settings, new
 * recorders and a new window, and builds its input in a temporary tree. The window writes to out/
 * and the program to cli/, and the two are compared as maps of names and contents. Choices must be
 * set before the split button is clicked, and page loads waited for before the view is read. Other
 * checks compare the aligned preview's pixels, or rebuild the window to see which choices return.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/folder_controls.h"
#include "app/form_main.h"
#include "app/glyph_button.h"
#include "app/page_image.h"
#include "app/page_view.h"
#include "app/region_editor_page.h"
#include "app/region_strip.h"
#include "app/run_choices.h"
#include "private_settings.h"
#include "recording_boxes.h"
#include "tests/support/form_pages.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

using orvandel::RunChoices;
using orvandel::TFormMain;
using orvandel::testing::TempTree;
namespace forms = orvandel::forms;

using Files = std::map<std::string, std::string>;

// The largest difference of one channel between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b) {
  // Identical pictures give 0. The loops run over the bounds of `a`, so callers compare the sizes
  // first.
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // Alpha is not compared. Pixels (10,20,30) and (12,20,25) differ by 2, 0 and 5, so they
      // raise the result to at least 5.
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return largest;
}

// QTest finds the private slots by name and runs a test once for each row of its _data slot, with
// init() and cleanup() around each row. Helpers stay in the plain private section so that they are
// not run as tests.
class RunChoicesTest : public QObject {
  Q_OBJECT

 private:
  // Looked up at each call, because some tests replace form_ halfway.
  RunChoices& Choices() { return *form_->TabSheet3->Choices; }

  void NewWindow() {
    // The new form is built before the assignment destroys an old one. Tests of remembered choices
    // therefore call form_.reset() first, so that the first window is gone when the second one
    // starts.
    form_ = std::make_unique<TFormMain>(&boxes_, &chooser_);
    form_->PageControl1->setCurrentWidget(form_->TabSheet3);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Loads `regions` and runs the split button over in/ into out/, without subfolders.
  void SplitInWindow(const TempTree& tree, const std::string& regions) {
    // The answer must be set before the click that asks for it. It also replaces the previous
    // answer, so a sample page has to be opened before this helper is called.
    chooser_.answer = QString::fromStdString(regions);
    form_->BitBtnLoadParamter->click();
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Folder("out"));
    // Nothing waits after this click: the checks that follow rely on the run being over when
    // click() returns.
    form_->BitBtnSplit->click();
    QCOMPARE(boxes_.errors, QStringList());
  }

  // What the command line writes for the same tree with `flags`, in cli/.
  static Files SplitOnCommandLine(const TempTree& tree, const std::string& regions,
                                  const QStringList& flags) {
    std::vector<std::string> args{ORVANDEL_SPLIT_EXE, "run", regions, tree.Path("in"),
                                  tree.Folder("cli")};
    for (const QString& flag : flags) args.push_back(flag.toStdString());
    std::string command;
    // Each argument is quoted on its own, so a path with blanks or shell characters stays one
    // argument.
    for (const std::string& arg : args) command += ShellQuote(arg) + ' ';
    RunTool(command);
    // The contents are returned by value, so a second call may write into cli/ again without
    // changing an earlier result.
    return tree.Contents("cli");
  }

  // The form the regions were drawn on (reference.jpg), a filled-in copy scanned shifted and
  // turned (in/p2.jpg), and two regions.
  static void MakeScans(const TempTree& tree) {
    forms::Page form(827, 1170);
    const std::vector<forms::Field> fields = forms::DrawLayout(form, 1);
    // Both pages are copies of the one drawn form: they share its layout, and differ in what is
    // filled in and in how the scan is placed.
    forms::Page reference = form;
    forms::FillIn(reference, fields, 1);
    tree.File("reference.jpg", forms::Jpeg(reference, 90));
    forms::Page scan = form;
    forms::FillIn(scan, fields, 2);
    scan = forms::Place(scan, forms::ScanTransform(827, 1170, 827, 1170, 21, -13, 0.8, 1), 827,
                        1170);
    tree.File("in/p2.jpg", forms::Jpeg(scan, 90));
    // Each line is left, top, right, bottom, with right and bottom just outside the region:
    // 50,50,400,150 is 350 by 100 pixels.
    tree.File("r.csv", "50,50,400,150\n60,900,500,1000\n");
  }

  // The form is given pointers to these two, so they are declared before it and destroyed after
  // it.
  orvandel::RecordingBoxes boxes_;
  orvandel::ScriptedChooser chooser_;
  std::unique_ptr<TFormMain> form_;

 private slots:
  // This has to run before the first init(), whose QSettings().clear() empties whichever store is
  // then in use.
  void initTestCase() { orvandel::testing::UsePrivateSettings(); }
  void init() {
    QSettings().clear();
    // Assigned in place, so messages and errors of an earlier test cannot satisfy or fail the
    // checks of this one.
    boxes_ = orvandel::RecordingBoxes();
    chooser_ = orvandel::ScriptedChooser();
    NewWindow();
  }
  // The window goes before the next init() clears the settings, so it cannot write into the
  // emptied store.
  void cleanup() { form_.reset(); }

  void outputsAreThoseOfTheCommandLine_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("gray");
    QTest::addColumn<bool>("keep_dpi");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("first_output");
    // Format 0 keeps the source's format, 1 is JPEG, 2 PNG and 3 TIFF. An output is named after
    // its page and a three-digit region number: p1 and region 1 give p1001.
    QTest::newRow("defaults") << 0 << 90 << false << false << QStringList() << "p1001.JPG";
    QTest::newRow("png gray") << 2 << 90 << true << false
                              << QStringList{"--format", "png", "--gray"} << "p1001.PNG";
    QTest::newRow("same, quality, resolution")
        << 0 << 40 << false << true << QStringList{"--quality", "40", "--keep-dpi"} << "p1001.JPG";
    QTest::newRow("tiff") << 3 << 90 << false << false << QStringList{"--format", "tiff"}
                          << "p1001.TIF";
  }
  void outputsAreThoseOfTheCommandLine() {
    QFETCH(int, format);
    QFETCH(int, quality);
    QFETCH(bool, gray);
    QFETCH(bool, keep_dpi);
    QFETCH(QStringList, flags);
    QFETCH(QString, first_output);
    TempTree tree;
    tree.Image("in/p1.jpg", 1);
    tree.Image("in/p2.bmp", 2);
    tree.File("r.csv", "0,0,10,10\n5,5,30,20\n");
    Choices().FormatBox->setCurrentIndex(format);
    Choices().QualityBox->setValue(quality);
    Choices().GrayBox->setChecked(gray);
    Choices().KeepDpiBox->setChecked(keep_dpi);
    // Quality matters only where a JPEG may be written: format 1, and format 0 when the source is
    // one.
    QCOMPARE(Choices().QualityBox->isEnabled(), format <= 1);
    SplitInWindow(tree, tree.Path("r.csv"));

    const Files written = tree.Contents("out");
    // Two pages times two regions.
    QCOMPARE(written.size(), std::size_t{4});
    QVERIFY(written.count(first_output.toStdString()));
    QVERIFY(written == SplitOnCommandLine(tree, tree.Path("r.csv"), flags));
    // The message says that splitting is complete, with 2 image files cut (4 output files), 0
    // failed and 0 with warnings.
    QCOMPARE(boxes_.messages.last(),
             QStringLiteral("切割處理完成\n已切割 2 個影像檔（4 個輸出檔），失敗 0 個，有警告 0 個。"));
  }

  // The file list and the run both take the kinds checked, as `--inputs` does; a file of the
  // new kinds is cut as the command line cuts it.
  void inputKindsAreThoseOfTheInputsOption() {
    TempTree tree;
    tree.Image("in/a.jpg", 1);
    tree.Image("in/b.bmp", 2);
    tree.Image("in/c.jpeg", 3);
    tree.Image("in/d.bmp", 4);
    RunTool("convert " + ShellQuote(tree.Path("in/d.bmp")) + " " + ShellQuote(tree.Path("in/e.png")));
    RunTool("convert " + ShellQuote(tree.Path("in/d.bmp")) + " -compress lzw " +
            ShellQuote(tree.Path("in/f.tif")));
    tree.File("r.csv", "0,0,10,10\n");
    const auto listed = [this] {
      return std::vector<std::string>(form_->FileListBox1->Names());
    };
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    // Before any kind is changed, c.jpeg is left out although a.jpg is listed; after the changes
    // below both are.
    QCOMPARE(listed(), (std::vector<std::string>{"a.jpg", "b.bmp", "d.bmp"}));

    Choices().InputBoxes[1]->setChecked(false);  // bmp
    Choices().InputBoxes[2]->setChecked(true);   // tiff
    Choices().InputBoxes[3]->setChecked(true);   // png
    // The folder is not opened again, so checking a box has to refresh the list by itself.
    QCOMPARE(listed(), (std::vector<std::string>{"a.jpg", "c.jpeg", "e.png", "f.tif"}));
    SplitInWindow(tree, tree.Path("r.csv"));
    const Files written = tree.Contents("out");
    QCOMPARE(written.size(), std::size_t{4});
    QVERIFY(written == SplitOnCommandLine(tree, tree.Path("r.csv"), {"--inputs", "jpeg,tiff,png"}));

    // The last kind checked stays checked.
    for (int kind : {0, 2}) Choices().InputBoxes[kind]->setChecked(false);
    // With kinds 0, 1 and 2 off, only 3 is left; its box is disabled so that a user cannot end up
    // with no kind at all.
    QVERIFY(!Choices().InputBoxes[3]->isEnabled());
    QCOMPARE(listed(), (std::vector<std::string>{"e.png"}));
    form_.reset();
    NewWindow();
    // Checking all five boxes also shows that kinds 0 and 1, on at first, come back off.
    for (int kind = 0; kind < 5; ++kind) QCOMPARE(Choices().InputBoxes[kind]->isChecked(), kind == 3);
  }

  void aligningCutsAsTheAlignOption_data() {
    QTest::addColumn<bool>("deskew");
    QTest::newRow("shift") << false;
    QTest::newRow("deskew") << true;
  }
  void aligningCutsAsTheAlignOption() {
    QFETCH(bool, deskew);
    TempTree tree;
    MakeScans(tree);

    QVERIFY(!Choices().AlignBox->isEnabled());
    // setChecked() works on a disabled box too. Deskewing still stays disabled, since there is no
    // sample page to align to.
    Choices().AlignBox->setChecked(true);
    QVERIFY(!Choices().DeskewBox->isEnabled());
    chooser_.answer = QString::fromStdString(tree.Path("reference.jpg"));
    form_->TabSheet3->OpenButton->click();
    // Checked without waiting for the page to load: opening a sample page enables both boxes at
    // once.
    QVERIFY(Choices().AlignBox->isEnabled());
    QVERIFY(Choices().DeskewBox->isEnabled());
    Choices().DeskewBox->setChecked(deskew);
    SplitInWindow(tree, tree.Path("r.csv"));

    QStringList flags{"--align", QString::fromStdString(tree.Path("reference.jpg"))};
    if (deskew) flags << "--deskew";
    const Files written = tree.Contents("out");
    QCOMPARE(written.size(), std::size_t{2});
    QVERIFY(written == SplitOnCommandLine(tree, tree.Path("r.csv"), flags));
    // Not what an unaligned cut gives.
    QVERIFY(written != SplitOnCommandLine(tree, tree.Path("r.csv"), {}));
    // Only the start is compared, because the measured shift follows. It reads: splitting
    // complete, 1 page aligned to the reference page, largest shift.
    const QString message = boxes_.messages.last();
    QVERIFY2(message.startsWith(QStringLiteral("切割處理完成\n1 頁已對齊參考頁，最大位移 ")),
             qPrintable(message));
  }

  // The editor's aligned preview shows the page as a deskewing run cuts it: each region of the
  // preview is the lossless output of such a run, but for a level of rounding (the run steps
  // along each row from the region's left edge, the preview from the page's).
  void theAlignedPreviewShowsWhatADeskewingRunCuts() {
    TempTree tree;
    MakeScans(tree);
    orvandel::RegionEditorPage& editor = *form_->TabSheet3;
    QVERIFY(!editor.AlignPreviewButton->isEnabled());
    chooser_.answer = QString::fromStdString(tree.Path("reference.jpg"));
    editor.OpenButton->click();
    chooser_.answer = QString::fromStdString(tree.Path("in/p2.jpg"));
    editor.AlignPreviewButton->click();
    // The page loads while the event loop runs; QTRY_VERIFY keeps the loop going until loading
    // ends or the wait times out.
    QTRY_VERIFY(!editor.PageLoading());
    QCOMPARE(editor.PreviewedPage(), *chooser_.answer);
    const QImage preview = editor.View->Page();
    // The aligned page has the reference's size, so the regions drawn on the reference apply to it
    // unchanged.
    QCOMPARE(preview.size(), QSize(827, 1170));

    Choices().AlignBox->setChecked(true);
    Choices().DeskewBox->setChecked(true);
    Choices().FormatBox->setCurrentIndex(2);
    SplitInWindow(tree, tree.Path("r.csv"));
    // A QRect made from two points includes both corners, so 400 and 150 in r.csv become 399 and
    // 149 here.
    const std::vector<QRect> regions{QRect(QPoint(50, 50), QPoint(399, 149)),
                                     QRect(QPoint(60, 900), QPoint(499, 999))};
    for (int k = 0; k < 2; ++k) {
      const QImage cut(QString::fromStdString(tree.Path("out/p200" + std::to_string(k + 1) + ".PNG")));
      const QImage expected = preview.copy(regions[k]);
      QCOMPARE(cut.size(), expected.size());
      QVERIFY(LargestDifference(cut, expected) <= 1);
    }

    // In a file of several pages the chooser picks the page aligned; the sample page's
    // chooser comes back with it.
    const std::string pages = tree.Path("pages.tif");
    // Page 1 of the file is the reference itself and page 2 the shifted scan.
    RunTool("convert " + ShellQuote(tree.Path("reference.jpg")) + " " +
            ShellQuote(tree.Path("in/p2.jpg")) + " -compress lzw " + ShellQuote(pages));
    chooser_.answer = QString::fromStdString(pages);
    editor.AlignPreviewButton->click();  // back to the sample page
    QTRY_VERIFY(!editor.PageLoading());
    editor.AlignPreviewButton->click();
    QTRY_VERIFY(!editor.PageLoading());
    // isHidden() tells whether the widget itself was hidden, whichever tab is in front;
    // isVisible() would depend on its parents too.
    QVERIFY(!editor.PageChooser->isHidden());
    // Choosing another page starts a new load, so it needs a wait of its own.
    editor.PageBox->setValue(2);
    QTRY_VERIFY(!editor.PageLoading());
    QCOMPARE(editor.View->Page(), orvandel::AlignedPage(tree.Path("reference.jpg"), pages, 2));
    // Makes sure that the comparison above could tell page 2 from page 1.
    QVERIFY(editor.View->Page() != orvandel::AlignedPage(tree.Path("reference.jpg"), pages, 1));

    // The same button goes back to the sample page.
    editor.AlignPreviewButton->click();
    QTRY_VERIFY(!editor.PageLoading());
    QVERIFY(editor.PreviewedPage().isEmpty());
    QVERIFY(editor.PageChooser->isHidden());
    QCOMPARE(editor.View->Page(), orvandel::DecodePage(tree.Path("reference.jpg")));
    QCOMPARE(boxes_.errors, QStringList());
  }

  // The aligned page has the sample page's size; at the whole-page zoom, which the sample's
  // reduced picture served, the view shows the aligned page as it shows any page, and the strip
  // shows the aligned page's cuts.
  void theAlignedPreviewShowsTheAlignedPageAtEveryZoom() {
    TempTree tree;
    MakeScans(tree);
    orvandel::RegionEditorPage& editor = *form_->TabSheet3;
    chooser_.answer = QString::fromStdString(tree.Path("r.csv"));
    form_->BitBtnLoadParamter->click();
    form_->PageControl1->setCurrentWidget(&editor);
    chooser_.answer = QString::fromStdString(tree.Path("reference.jpg"));
    editor.OpenButton->click();
    QTRY_VERIFY(!editor.PageLoading());
    chooser_.answer = QString::fromStdString(tree.Path("in/p2.jpg"));
    editor.AlignPreviewButton->click();
    QTRY_VERIFY(!editor.PageLoading());
    editor.FitButton->click();
    const QImage aligned = editor.View->Page();
    QCOMPARE(aligned, orvandel::AlignedPage(tree.Path("reference.jpg"), tree.Path("in/p2.jpg")));
    // Grabbed before the reduced picture is dropped, as this is the rendering under test.
    const QImage shown = editor.View->grab().toImage();
    // The same page, shown with no reduced picture at all.
    editor.View->DropOverview();
    editor.View->SetPage(aligned);
    // Fitted again so that both grabs are taken at the same zoom, whatever SetPage() leaves.
    editor.FitButton->click();
    QCOMPARE(shown, editor.View->grab().toImage());

    const std::vector<QRect> regions{QRect(QPoint(50, 50), QPoint(399, 149)),
                                     QRect(QPoint(60, 900), QPoint(499, 999))};
    QCOMPARE(editor.Strip->Cuts().size(), std::size_t{2});
    for (int k = 0; k < 2; ++k) {
      // QImage's comparison also counts the pixel format, so both sides are brought to one format
      // first.
      QCOMPARE(editor.Strip->Cuts()[k].convertToFormat(QImage::Format_RGB32),
               aligned.copy(regions[k]).convertToFormat(QImage::Format_RGB32));
    }
    QCOMPARE(boxes_.errors, QStringList());
  }

  // A folder of forms cuts as --forms does, and the message counts the pages per form.
  void formsCutAsTheFormsOption() {
    TempTree tree;
    MakeScans(tree);
    // The page and the region file share a stem, invoice, which names the form in the message and
    // in the output folder.
    tree.File("forms/invoice.jpg", tree.Contents("").at("reference.jpg"));
    tree.File("forms/invoice.csv", "50,50,400,150\n");
    Choices().SetFormsFolder(tree.Path("forms"));
    QVERIFY(Choices().FormsBox->isChecked());
    QVERIFY(!Choices().AlignBox->isEnabled());
    // SplitInWindow() is not used here because it loads a region file; with forms, the regions
    // come from the forms folder.
    form_->DirectoryListBox1->OpenFolder(tree.Path("in"));
    form_->DirectoryListBox2->OpenFolder(tree.Folder("out"));
    form_->BitBtnSplit->click();
    QCOMPARE(boxes_.errors, QStringList());
    const QString message = boxes_.messages.last();
    // The line says: cut by form, invoice 1 page.
    QVERIFY2(message.contains(QStringLiteral("\n依表單切割：invoice 1 頁。\n")), qPrintable(message));
    const Files written = tree.Contents("out");
    std::vector<std::string> args{ORVANDEL_SPLIT_EXE, "run", "--forms", tree.Path("forms"),
                                  tree.Path("in"), tree.Folder("cli")};
    std::string command;
    for (const std::string& arg : args) command += ShellQuote(arg) + ' ';
    RunTool(command);
    QVERIFY(written == tree.Contents("cli"));
    // Each form's outputs go to a subfolder with its name; p2001 is page p2, region 1.
    QVERIFY(written.count("invoice/p2001.JPG"));
  }

  void choicesComeBackInANewWindow() {
    // These are the defaults with empty settings; the first text means "same as source". Except
    // for the weak-match box, which is not checked here, every value set below differs from its
    // default, so a choice that was not saved would show.
    QCOMPARE(Choices().FormatBox->currentText(), QStringLiteral("與來源相同"));
    QCOMPARE(Choices().QualityBox->value(), 90);
    QVERIFY(!Choices().AlignBox->isChecked() && !Choices().GrayBox->isChecked() &&
            !Choices().KeepDpiBox->isChecked());

    Choices().AlignBox->setChecked(true);
    Choices().DeskewBox->setChecked(true);
    Choices().AcceptWeakBox->setChecked(true);
    Choices().FormatBox->setCurrentIndex(1);
    Choices().QualityBox->setValue(75);
    Choices().GrayBox->setChecked(true);
    Choices().KeepDpiBox->setChecked(true);
    form_.reset();
    NewWindow();
    QVERIFY(Choices().AlignBox->isChecked() && Choices().DeskewBox->isChecked() &&
            Choices().AcceptWeakBox->isChecked());
    QCOMPARE(Choices().FormatBox->currentText(), QStringLiteral("JPEG"));
    QCOMPARE(Choices().QualityBox->value(), 75);
    QVERIFY(Choices().GrayBox->isChecked() && Choices().KeepDpiBox->isChecked());
    // Without a sample page the run does not align, whatever was remembered.
    QVERIFY(!Choices().Align().Aligns());
  }
};

// The class is defined in this source file, so moc's output is included after it; QTest needs that
// meta-object to find the slots.
QTEST_MAIN(RunChoicesTest)
#include "run_choices_test.moc"
