/*
 * Hides the memo and decodes its bytes on request.
 */
#include "app/hidden_memo.h"

namespace orvandel {

HiddenMemo::HiddenMemo(QWidget* parent) : QWidget(parent) { hide(); }

// CR LF is replaced before lone CR, or each pair would give two newlines.
QString HiddenMemo::PlainText() const {
  QString text = QString::fromLocal8Bit(text_);
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
}

}  // namespace orvandel
