/*
 * Builds the panel of choices for a split run, keeps it in QSettings between sessions, and turns
 * the state of its boxes into the values a run takes. The boxes themselves hold the state; only
 * the reference page and its page count live outside them, and these are not stored. The
 * constructor fills the boxes from the settings and then connects them, after which a change by
 * the user writes the whole set back. UpdateEnabled greys out what has no effect in the present
 * combination, and Align relies on that result, so whatever alters its inputs has to run it again.
 */
#include "app/run_choices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <optional>

#include "base/kinds.h"
#include "folders/file_list.h"

namespace orvandel {
namespace {

// The format box lists "the same as the source" first, then every output kind of the table; the
// input boxes every page kind. Both are remembered by the kinds' option names, as the command
// line names them.
constexpr const char* kSameFormat = "same";

// The kind of format box entry `index`; none for the first (the same as the source).
std::optional<OutputKind> FormatAt(int index) {
  // Also covers -1, which a combo box reports when nothing is selected. The entries after the
  // first are shifted by one against the table: index 3 is OutputKinds()[2].
  if (index <= 0) return std::nullopt;
  return OutputKinds()[static_cast<std::size_t>(index - 1)].kind;
}

// The keys under which Restore reads and Remember writes. Renaming one makes the choice stored
// under the old name fall back to its default.
const QString kInputsKey = QStringLiteral("split/inputs");
const QString kAlignKey = QStringLiteral("split/align");
const QString kDeskewKey = QStringLiteral("split/deskew");
const QString kAcceptWeakKey = QStringLiteral("split/acceptWeak");
const QString kIndexKey = QStringLiteral("split/index");
const QString kFormatKey = QStringLiteral("split/format");
const QString kQualityKey = QStringLiteral("split/quality");
const QString kGrayKey = QStringLiteral("split/gray");
const QString kKeepDpiKey = QStringLiteral("split/keepDpi");
const QString kKeepGoingKey = QStringLiteral("split/keepGoing");
const QString kResumeKey = QStringLiteral("split/resume");
const QString kFormsKey = QStringLiteral("split/forms");
const QString kFormsFolderKey = QStringLiteral("split/formsFolder");

}  // namespace

RunChoices::RunChoices(QWidget* parent) : QWidget(parent) {
  // Four rows, so that the window's narrowest width shows every caption whole.
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  auto* input_row = new QHBoxLayout();
  auto* align_row = new QHBoxLayout();
  auto* forms_row = new QHBoxLayout();
  auto* output_row = new QHBoxLayout();
  rows->addLayout(input_row);
  rows->addLayout(align_row);
  rows->addLayout(forms_row);
  rows->addLayout(output_row);
  auto* input_label = new QLabel(QStringLiteral("切割的檔案類型"), this);
  input_label->setToolTip(QStringLiteral("檔案清單與切割只包含勾選類型的檔案（依檔名副檔名）"));
  input_row->addWidget(input_label);
  // One box per page kind, appended in table order: Inputs, Restore and Remember pair
  // InputBoxes[i] with PageKinds()[i], so the two must keep the same order and length.
  for (const PageKind& input : PageKinds()) {
    auto* box = new QCheckBox(QString::fromUtf8(input.caption.data(), input.caption.size()), this);
    InputBoxes << box;
    input_row->addWidget(box);
  }
  input_row->addStretch(1);
  AlignBox = new QCheckBox(QStringLiteral("依參考頁對齊切割"), this);
  DeskewBox = new QCheckBox(QStringLiteral("校正旋轉與縮放"), this);
  DeskewBox->setToolTip(QStringLiteral("對齊時一併校正頁面的旋轉與縮放，輸出維持區塊原本的寬高"));
  AcceptWeakBox = new QCheckBox(QStringLiteral("接受不確定的對齊"), this);
  AcceptWeakBox->setToolTip(QStringLiteral(
      "對齊不夠確定的頁面照樣切割並提出警告（預設為不切割並列為失敗），供自行逐頁檢查"));
  FormatBox = new QComboBox(this);
  // The option name travels as the item's data, beside the translated caption. Remember stores
  // that data and Restore looks it up, so captions can change without losing the remembered
  // format.
  FormatBox->addItem(QStringLiteral("與來源相同"), QString::fromLatin1(kSameFormat));
  for (const OutputKindInfo& format : OutputKinds()) {
    FormatBox->addItem(QString::fromUtf8(format.caption.data(), format.caption.size()),
                       QString::fromLatin1(format.option.data(), format.option.size()));
  }
  FormatBox->setToolTip(QStringLiteral("與來源相同：BMP、TIFF、PNG 來源存成原類型，黑白的 PDF 頁存成 TIFF，其餘存成 JPEG"));
  QualityBox = new QSpinBox(this);
  QualityBox->setRange(1, 100);
  QualityBox->setToolTip(QStringLiteral("JPEG 輸出的品質"));
  GrayBox = new QCheckBox(QStringLiteral("灰階輸出"), this);
  KeepDpiBox = new QCheckBox(QStringLiteral("保留解析度"), this);
  KeepDpiBox->setToolTip(QStringLiteral("將來源的解析度寫入每個輸出檔（選定格式時一律寫入）"));
  IndexBox = new QCheckBox(QStringLiteral("欄位索引檔"), this);
  IndexBox->setToolTip(QStringLiteral(
      "在輸出檔案匣寫入 %1：每個切割檔一列，含欄位名稱、種類、位置、墨跡與狀態（如 --index）")
                           .arg(QString::fromLatin1(kWindowIndexName)));
  KeepGoingBox = new QCheckBox(QStringLiteral("略過錯誤檔案繼續處理"), this);
  KeepGoingBox->setToolTip(
      QStringLiteral("無法切割的影像略過不處理，其餘照常切割；完成時列出失敗的檔案"));
  ResumeBox = new QCheckBox(QStringLiteral("續傳"), this);
  ResumeBox->setToolTip(QStringLiteral(
      "略過上次以相同選擇切割完成、之後未再變更的影像，從中斷處繼續（停止或關閉視窗後再切割時使用）"));
  FormsBox = new QCheckBox(QStringLiteral("依表單分類切割"), this);
  FormsBox->setToolTip(QStringLiteral(
      "每一頁對齊至表單檔案匣中相符的表單，以該表單的座標設定檔切割，輸出放在以表單命名的子檔案匣。"
      "表單檔案匣中每個表單有一個參考頁（影像檔）與同名的 .csv 座標設定檔"));
  FormsFolder = new QLineEdit(this);
  FormsFolder->setPlaceholderText(QStringLiteral("表單檔案匣（輸入、貼上或選擇）"));
  FormsFolder->setToolTip(QStringLiteral("表單檔案匣的路徑"));
  FormsButton = new QPushButton(QStringLiteral("選擇…"), this);
  FormsButton->setToolTip(QStringLiteral("選擇表單檔案匣"));
  // Cancelling the dialog returns an empty string, which leaves the present folder as it is. A
  // chosen folder goes through SetFormsFolder, so it also ticks the forms box.
  connect(FormsButton, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("選擇表單檔案匣"), FormsFolder->text());
    if (!folder.isEmpty()) SetFormsFolder(QFile::encodeName(folder).toStdString());
  });
  auto* format_label = new QLabel(QStringLiteral("輸出格式"), this);
  format_label->setBuddy(FormatBox);
  auto* quality_label = new QLabel(QStringLiteral("品質"), this);
  quality_label->setBuddy(QualityBox);

  align_row->addWidget(AlignBox);
  align_row->addWidget(DeskewBox);
  align_row->addWidget(KeepGoingBox);
  align_row->addWidget(ResumeBox);
  align_row->addStretch(1);
  forms_row->addWidget(FormsBox);
  forms_row->addWidget(FormsFolder, 1);
  forms_row->addWidget(FormsButton);
  // With the forms, as it applies to both ways of aligning; the alignment row is full.
  forms_row->addWidget(AcceptWeakBox);
  output_row->addWidget(format_label);
  output_row->addWidget(FormatBox);
  output_row->addWidget(quality_label);
  output_row->addWidget(QualityBox);
  output_row->addWidget(GrayBox);
  output_row->addWidget(KeepDpiBox);
  output_row->addWidget(IndexBox);
  output_row->addStretch(1);

  // Restoring comes before the connections below. With the handlers already connected, the first
  // box restored would make Remember store the boxes not yet restored, overwriting the settings
  // still to be read. As no handler runs yet, UpdateEnabled has to be called by hand afterwards.
  Restore();
  UpdateEnabled();
  for (QCheckBox* box :
       {AlignBox, DeskewBox, AcceptWeakBox, GrayBox, KeepDpiBox, IndexBox, KeepGoingBox, ResumeBox,
        FormsBox}) {
    // UpdateEnabled only enables and disables boxes and sets a tooltip, which does not emit
    // toggled, so this handler does not trigger itself.
    connect(box, &QCheckBox::toggled, this, [this] {
      UpdateEnabled();
      Remember();
    });
  }
  for (QCheckBox* box : InputBoxes) {
    connect(box, &QCheckBox::toggled, this, [this] {
      UpdateEnabled();
      Remember();
      // Emitted last, so that a receiver asking for Inputs() finds the boxes and the stored
      // settings already up to date.
      emit InputsChanged();
    });
  }
  connect(FormatBox, &QComboBox::currentIndexChanged, this, [this] {
    UpdateEnabled();
    Remember();
  });
  // The quality decides nothing about which boxes are enabled, so storing it is enough.
  connect(QualityBox, &QSpinBox::valueChanged, this, [this] { Remember(); });
  connect(FormsFolder, &QLineEdit::textChanged, this, [this] {
    UpdateEnabled();
    Remember();
  });
}

// `folder` holds the path in the file system's encoding, the form Align() gives back. An empty
// folder leaves the forms box as it was, but the forms then have no effect, since a folder is
// required too. Changed text or a changed tick reaches UpdateEnabled and Remember through the
// connected signals.
void RunChoices::SetFormsFolder(const std::string& folder) {
  FormsFolder->setText(QFile::decodeName(QByteArray::fromStdString(folder)));
  if (!folder.empty()) FormsBox->setChecked(true);
}

// An empty `path` means no sample page and disables the alignment box, which keeps its tick for
// the next page. `pages` only affects the wording of the tooltip.
void RunChoices::SetReferencePage(const std::string& path, int pages) {
  reference_ = path;
  reference_pages_ = pages;
  UpdateEnabled();
}

// Forms win over the single reference page, and at most one of `forms` and `reference` is filled.
// Ticks on disabled boxes do not count: with neither way of aligning in effect, a ticked deskew
// box is ignored and the result is a default AlignChoice.
AlignChoice RunChoices::Align() const {
  AlignChoice align;
  if (FormsBox->isChecked() && !FormsFolder->text().isEmpty()) {
    align.forms = QFile::encodeName(FormsFolder->text()).toStdString();
    align.deskew = DeskewBox->isChecked();
    align.accept_weak = AcceptWeakBox->isChecked();
  } else if (AlignBox->isEnabled() && AlignBox->isChecked()) {
    align.reference = reference_;
    align.deskew = DeskewBox->isChecked();
    align.accept_weak = AcceptWeakBox->isChecked();
  }
  return align;
}

OutputOptions RunChoices::Output() const {
  OutputOptions output;
  output.format = FormatAt(FormatBox->currentIndex());
  // Passed on even while the quality box is disabled for a format that is not lossy.
  output.quality = QualityBox->value();
  output.gray = GrayBox->isChecked();
  output.keep_dpi = KeepDpiBox->isChecked();
  return output;
}

bool RunChoices::KeepGoing() const { return KeepGoingBox->isChecked(); }

bool RunChoices::Resume() const { return ResumeBox->isChecked(); }

// Joins the options of the ticked kinds with commas, in table order, and has InputMask turn the
// list into a mask. A selection equal to the defaults takes the fixed mask instead.
std::string RunChoices::Inputs() const {
  std::string kinds;
  bool defaults = true;
  for (std::size_t i = 0; i < PageKinds().size(); ++i) {
    const bool checked = InputBoxes[static_cast<qsizetype>(i)]->isChecked();
    // Compares both ways: a default kind left out and an extra kind ticked each clear the flag,
    // and it stays cleared for the rest of the loop.
    defaults = defaults && checked == PageKinds()[i].listed_by_default;
    if (!checked) continue;
    if (!kinds.empty()) kinds += ',';
    kinds += PageKinds()[i].option;
  }
  // The default lists what the window always has (*.jpg and *.bmp), as a run without
  // `--inputs` does.
  if (defaults) return std::string(kImageMask);
  return orvandel::InputMask(kinds).value();
}

// Sets each box from the settings, with a default for a missing key. A missing input list splits
// into one empty string that matches no kind, so the defaults apply; when at least one name is
// known, unknown ones are ignored.
void RunChoices::Restore() {
  const QSettings settings;
  const QStringList inputs = settings.value(kInputsKey).toString().split(QLatin1Char(','));
  // None remembered, or none that is known: the defaults.
  const auto remembered = [&inputs](const PageKind& input) {
    return inputs.contains(QLatin1String(input.option.data(), input.option.size()));
  };
  const bool known = std::any_of(PageKinds().begin(), PageKinds().end(), remembered);
  for (std::size_t i = 0; i < PageKinds().size(); ++i) {
    InputBoxes[static_cast<qsizetype>(i)]->setChecked(
        known ? remembered(PageKinds()[i]) : PageKinds()[i].listed_by_default);
  }
  AlignBox->setChecked(settings.value(kAlignKey, false).toBool());
  DeskewBox->setChecked(settings.value(kDeskewKey, false).toBool());
  AcceptWeakBox->setChecked(settings.value(kAcceptWeakKey, false).toBool());
  const int format = FormatBox->findData(settings.value(kFormatKey).toString());
  // findData gives -1 for a missing or unknown format name, which then becomes the first entry,
  // the same as the source.
  FormatBox->setCurrentIndex(format < 0 ? 0 : format);
  // The spin box clamps to its range of 1 to 100: a stored 150 becomes 100, and text that is no
  // number reads as 0 and becomes 1.
  QualityBox->setValue(settings.value(kQualityKey, kJpegQuality).toInt());
  GrayBox->setChecked(settings.value(kGrayKey, false).toBool());
  KeepDpiBox->setChecked(settings.value(kKeepDpiKey, false).toBool());
  IndexBox->setChecked(settings.value(kIndexKey, false).toBool());
  KeepGoingBox->setChecked(settings.value(kKeepGoingKey, false).toBool());
  ResumeBox->setChecked(settings.value(kResumeKey, false).toBool());
  FormsFolder->setText(settings.value(kFormsFolderKey).toString());
  FormsBox->setChecked(settings.value(kFormsKey, false).toBool());
}

// Writes every choice at each change, including each edit of the folder's text. Ticks of disabled
// boxes are stored too, so they return once the box applies again.
void RunChoices::Remember() const {
  QSettings settings;
  QStringList inputs;
  for (std::size_t i = 0; i < PageKinds().size(); ++i) {
    const std::string_view option = PageKinds()[i].option;
    if (InputBoxes[static_cast<qsizetype>(i)]->isChecked()) {
      inputs << QLatin1String(option.data(), option.size());
    }
  }
  // Restore splits this list at the commas, so an option name must not contain one.
  settings.setValue(kInputsKey, inputs.join(QLatin1Char(',')));
  settings.setValue(kAlignKey, AlignBox->isChecked());
  settings.setValue(kDeskewKey, DeskewBox->isChecked());
  settings.setValue(kAcceptWeakKey, AcceptWeakBox->isChecked());
  settings.setValue(kFormatKey, FormatBox->currentData());
  settings.setValue(kQualityKey, QualityBox->value());
  settings.setValue(kGrayKey, GrayBox->isChecked());
  settings.setValue(kKeepDpiKey, KeepDpiBox->isChecked());
  settings.setValue(kIndexKey, IndexBox->isChecked());
  settings.setValue(kKeepGoingKey, KeepGoingBox->isChecked());
  settings.setValue(kResumeKey, ResumeBox->isChecked());
  settings.setValue(kFormsKey, FormsBox->isChecked());
  settings.setValue(kFormsFolderKey, FormsFolder->text());
}

// Derives which boxes can be used from the ticks, the folder, the reference page and the format.
// The order matters: the deskew box depends on the alignment box's new state, and the
// weak-alignment box on the deskew box's. The test for forms has to match the one in Align(), or
// the panel would show something other than what a run gets.
void RunChoices::UpdateEnabled() {
  // The last kind checked cannot be unchecked: a run that cuts no kind of file would do nothing.
  const auto checked = std::count_if(InputBoxes.begin(), InputBoxes.end(),
                                     [](const QCheckBox* box) { return box->isChecked(); });
  // With two kinds ticked all boxes are enabled; unticking one leaves a count of 1, so the
  // remaining ticked box is locked while the unticked ones stay open. Ticking another unlocks it.
  for (QCheckBox* box : InputBoxes) box->setEnabled(checked > 1 || !box->isChecked());
  const bool has_page = !reference_.empty();
  // The forms take the place of the one reference page.
  const bool forms = FormsBox->isChecked() && !FormsFolder->text().isEmpty();
  AlignBox->setEnabled(has_page && !forms);
  AlignBox->setToolTip(
      has_page ? (reference_pages_ > 1 ? QStringLiteral("切割時將每一頁對齊至樣本檔 %1 的第 1 頁再切割")
                                       : QStringLiteral("切割時將每一頁對齊至樣本頁 %1 再切割"))
                     .arg(QFile::decodeName(QByteArray::fromStdString(reference_)))
               : QStringLiteral("尚未開啟樣本頁：對齊以編輯中的樣本頁為參考頁"));
  // Deskewing applies to either way of aligning, so it needs the forms or an alignment box that is
  // both enabled and ticked.
  DeskewBox->setEnabled(forms || (AlignBox->isEnabled() && AlignBox->isChecked()));
  AcceptWeakBox->setEnabled(DeskewBox->isEnabled());
  const std::optional<OutputKind> kind = FormatAt(FormatBox->currentIndex());
  // No kind means the same format as the source, which may turn out to be JPEG, so the quality
  // stays adjustable there as well as for lossy kinds.
  QualityBox->setEnabled(!kind || KindOf(*kind).lossy);
}

}  // namespace orvandel
