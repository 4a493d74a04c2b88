#pragma once

#include <QStringList>
#include <functional>
#include <optional>

#include "app/open_dialog.h"
#include "app/user_boxes.h"

namespace orvandel {

/// Records the boxes instead of showing them; `on_message` runs while a message "is open".
class RecordingBoxes : public UserBoxes {
 public:
  void ShowMessage(const QString& text) override {
    messages << text;
    if (on_message) on_message();
  }
  void ShowError(const QString& text, const QString& detail) override {
    errors << text;
    details << detail;
  }

  bool Confirm(const QString& text) override {
    questions << text;
    if (on_question) on_question();
    return confirm_answer;
  }
  SaveAnswer AskToSave(const QString& text) override {
    questions << text;
    if (on_question) on_question();
    return save_answer;
  }

  std::optional<QString> AskText(const QString& text, const QString&) override {
    questions << text;
    return text_answer;
  }

  QStringList messages;
  QStringList questions;
  std::optional<QString> text_answer;
  bool confirm_answer = true;
  SaveAnswer save_answer = SaveAnswer::kCancel;
  std::function<void()> on_question;
  QStringList errors;
  QStringList details;  ///< one per error, "" where it has none
  std::function<void()> on_message;
};

/// Answers the open-file dialog with `answer` (nothing: the operator cancels) and records what
/// the dialog offered.
class ScriptedChooser : public FileChooser {
 public:
  std::optional<QString> ChooseOpenFile(QWidget*, const QString& filter,
                                        const QString& file_name) override {
    filters << filter;
    offered << file_name;
    return answer;
  }
  std::optional<QString> ChooseSaveFile(QWidget*, const QString&,
                                        const QString& file_name) override {
    offered_save << file_name;
    return save_answer;
  }

  std::optional<QString> answer;
  std::optional<QString> save_answer;
  QStringList offered_save;
  QStringList filters;
  QStringList offered;
};

}  // namespace orvandel
