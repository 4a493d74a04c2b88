#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <utility>

namespace orvandel {

/// The coordinate page's hidden multi-line text box: it holds the text of the last coordinate
/// file, which the loader reads from it. It is never shown, so it keeps the file's bytes as
/// they are rather than a laid-out text document, which for a file of millions of lines would
/// take gigabytes and most of a minute to build.
class HiddenMemo : public QWidget {
  Q_OBJECT

 public:
  explicit HiddenMemo(QWidget* parent);

  /// Replaces the text.
  void SetText(std::string bytes) { text_ = std::move(bytes); }
  /// The text as the file held it.
  const std::string& Text() const { return text_; }
  /// The text as a memo shows it: one file line per line (line ends CR LF, CR or LF), joined
  /// by "\n".
  QString PlainText() const;

 private:
  std::string text_;
};

}  // namespace orvandel
