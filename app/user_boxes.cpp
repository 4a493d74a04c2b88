#include "app/user_boxes.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTranslator>
#include <algorithm>
#include <utility>

#include "base/app_title.h"
#include "base/error_text.h"
#include "app/failure_text.h"
#include "base/exceptions.h"

namespace orvandel {
namespace {

// Room for the window manager's icon and buttons beside a box's title, in pixels.
constexpr int kTitleBarRoom = 180;

// The toolkit's own words on a box (its buttons), in Chinese.
class ChineseBoxWords : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char* source, const char*, int) const override {
    static const std::pair<const char*, const char*> kWords[] = {
        {"OK", "確定"}, {"Show Details...", "顯示詳細資料…"}, {"Hide Details...", "隱藏詳細資料…"}};
    for (const auto& [english, chinese] : kWords) {
      if (qstrcmp(source, english) == 0) return QString::fromUtf8(chinese);
    }
    return {};
  }
};

// A text of the program's own, not one of the system's English messages.
bool IsChinese(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
}

void ShowBox(QMessageBox::Icon icon, const QString& title, const QString& text,
             const QString& detail = {}) {
  // A Chinese text gets Chinese buttons; the system's messages keep the system's "OK".
  ChineseBoxWords words;
  const bool chinese = icon == QMessageBox::Critical && IsChinese(text);
  if (chinese) QCoreApplication::installTranslator(&words);
  QMessageBox box(icon, title, text, QMessageBox::Ok);
  // An empty detail adds no details button.
  box.setDetailedText(detail);
  // Wide enough for the window manager to show the title whole, as on every other box: a
  // short text ("切割處理完成") would make the box so narrow that the title shrinks to "…".
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int width = box.fontMetrics().horizontalAdvance(title) + kTitleBarRoom;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
  if (chinese) QCoreApplication::removeTranslator(&words);
}

}  // namespace

QtUserBoxes::QtUserBoxes() : title_(ApplicationTitle()) {}

void QtUserBoxes::ShowMessage(const QString& text) { ShowBox(QMessageBox::NoIcon, title_, text); }

void QtUserBoxes::ShowError(const QString& text, const QString& detail) {
  ShowBox(QMessageBox::Critical, title_, text, detail);
}

bool QtUserBoxes::Confirm(const QString& text) {
  QMessageBox box(QMessageBox::Question, title_, text, QMessageBox::Yes | QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

UserBoxes::SaveAnswer QtUserBoxes::AskToSave(const QString& text) {
  QMessageBox box(QMessageBox::Question, title_, text,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.button(QMessageBox::Save)->setText(QStringLiteral("儲存"));
  box.button(QMessageBox::Discard)->setText(QStringLiteral("不儲存"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save:
      return SaveAnswer::kSave;
    case QMessageBox::Discard:
      return SaveAnswer::kDiscard;
    default:
      return SaveAnswer::kCancel;
  }
}

std::optional<QString> QtUserBoxes::AskText(const QString& text, const QString& initial) {
  QInputDialog box;
  box.setWindowTitle(title_);
  box.setLabelText(text);
  box.setTextValue(initial);
  box.setOkButtonText(QStringLiteral("確定"));
  box.setCancelButtonText(QStringLiteral("取消"));
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.textValue();
}

QString ApplicationTitle() {
  const QByteArray program = QFile::encodeName(QCoreApplication::arguments().value(0));
  return QFile::decodeName(QByteArray::fromStdString(AppTitle(program.toStdString())));
}

void ShowErrorBox(UserBoxes& boxes, const std::exception& failure) {
  boxes.ShowError(ErrorBoxChinese(failure),
                  QFile::decodeName(QByteArray::fromStdString(FailureDetail(failure))));
}

void RunGuarded(UserBoxes& boxes, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& failure) {
    ShowErrorBox(boxes, failure);
  }
}

}  // namespace orvandel
