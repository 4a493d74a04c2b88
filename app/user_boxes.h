#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace orvandel {

/// The two ways texts reach the operator. The window shows everything through this seam so
/// that tests can record the boxes instead of blocking on them.
class UserBoxes {
 public:
  virtual ~UserBoxes() = default;
  /// The message box: the program's own texts, no icon, one OK button.
  virtual void ShowMessage(const QString& text) = 0;
  /// The error box: `text` is shown as given (see ShowErrorBox), with the critical icon;
  /// `detail`, when not empty, is offered under a "Show Details..." button.
  virtual void ShowError(const QString& text, const QString& detail) = 0;
  /// A question with the buttons 是 (the default) and 否; true for 是. Closing the box is 否.
  virtual bool Confirm(const QString& text) = 0;
  enum class SaveAnswer { kSave, kDiscard, kCancel };
  /// Whether to save changes first: 儲存 (the default), 不儲存, 取消. Closing the box cancels.
  virtual SaveAnswer AskToSave(const QString& text) = 0;
  /// A line of text, offered as `initial`, with 確定 and 取消; nothing when cancelled (and from
  /// boxes that ask nothing, as a recorder).
  virtual std::optional<QString> AskText(const QString& /*text*/, const QString& /*initial*/) {
    return std::nullopt;
  }
};

/// The boxes as modal QMessageBoxes centred on the screen, captioned with the application title.
class QtUserBoxes : public UserBoxes {
 public:
  QtUserBoxes();
  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text, const QString& detail) override;
  bool Confirm(const QString& text) override;
  SaveAnswer AskToSave(const QString& text) override;
  std::optional<QString> AskText(const QString& text, const QString& initial) override;

 private:
  QString title_;
};

/// The application title of the running program (from argv[0]).
QString ApplicationTitle();

/// Shows a failure in the error box: the file or folder it concerns and the cause in Chinese,
/// then the system's message with the error box text rule applied (see ErrorBoxChinese), and
/// the engine's words on the file or folder as its detail (see FailureDetail).
void ShowErrorBox(UserBoxes& boxes, const std::exception& failure);

/// Runs an event handler's body. Qt cannot carry an exception through its event loop, so a
/// failure that escapes the body ends the body there and is shown in the error box; the window
/// stays as the body left it and goes on taking input.
void RunGuarded(UserBoxes& boxes, const std::function<void()>& body);

}  // namespace orvandel
