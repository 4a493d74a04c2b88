/*
 * Lets the style paint an empty push button, then places the glyph and caption over it as one
 * stack. Enabled and pressed states are read on each paint, so no copy of them is kept.
 */
#include "app/glyph_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace orvandel {
namespace {

constexpr int kGlyphSpacing = 4;  // between the glyph and the caption

}  // namespace

GlyphButton::GlyphButton(const QString& caption, QImage glyphs, QWidget* parent)
    : QPushButton(caption, parent), glyphs_(std::move(glyphs)) {}

void GlyphButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);

  const int side = glyphs_.height();
  // The bitmap's height is the side of one image: at height 16 the copy starts at x 0 when
  // enabled, 16 when disabled.
  const QImage glyph = glyphs_.copy(isEnabled() ? 0 : side, 0, side, side);
  const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  const int text_height = fontMetrics().height();
  // With content 60 high, side 16 and text 14, the stack starts (60 - 16 - 4 - 14) / 2 = 13 below
  // the content's top.
  const int top = content.top() + (content.height() - side - kGlyphSpacing - text_height) / 2;
  const int shift = isDown() ? 1 : 0;  // the pressed button's content moves down and right
  painter.drawImage(content.left() + (content.width() - side) / 2 + shift, top + shift, glyph);
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.drawText(QRect(content.left() + shift, top + side + kGlyphSpacing + shift,
                         content.width(), text_height),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, text());
}

}  // namespace orvandel
