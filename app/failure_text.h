#pragma once

#include <QString>
#include <exception>

namespace orvandel {

/// A failure as the window tells it in Chinese: the file or folder it concerns, decoded for
/// display ("" when the failure names none), and why, in words an operator can act on.
struct FailureWords {
  QString path;
  /// Whether `path` is a folder (檔案匣) rather than a file (檔案).
  bool folder = false;
  QString cause;
};

/// The Chinese words for a failure of the engine, the folder lists or the system: the cause by
/// the exception's class and message (a JPEG that does not decode, a file cut short, a folder
/// that has gone, an output folder over the input folder, ...), the system's own text kept
/// where no Chinese words fit. The path is the one the failure carries, else the one its
/// message names ("Cannot create file %s").
FailureWords WordsFor(const std::exception& failure);

/// "檔案：PATH\n原因：CAUSE" ("檔案匣：" for a folder), without the first line when the failure
/// names no path.
QString FailureLines(const FailureWords& words);

/// The error box text for a failure: its Chinese lines (FailureLines), then the system's message
/// as the error box rule gives it (ErrorBoxText), so the words of the engine stay in view. A
/// `headline` given goes first.
QString ErrorBoxChinese(const std::exception& failure, const QString& headline = {});

}  // namespace orvandel
