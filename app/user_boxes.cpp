#include "app/user_boxes.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "base/app_title.h"
#include "base/error_text.h"

namespace orvandel {
namespace {

void ShowBox(QMessageBox::Icon icon, const QString& title, const QString& text,
             const QString& detail = {}) {
  QMessageBox box(icon, title, text, QMessageBox::Ok);
  // An empty detail adds no details button.
  box.setDetailedText(detail);
  box.exec();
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

QString ApplicationTitle() {
  const QByteArray program = QFile::encodeName(QCoreApplication::arguments().value(0));
  return QFile::decodeName(QByteArray::fromStdString(AppTitle(program.toStdString())));
}

void ShowErrorBox(UserBoxes& boxes, const std::exception& failure) {
  boxes.ShowError(QString::fromStdString(ErrorBoxText(failure)),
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
