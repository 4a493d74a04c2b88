#pragma once

#include <QImage>
#include <QPushButton>

namespace orvandel {

/// A push button that draws a glyph above its caption, the two centred together. The glyph
/// bitmap holds two square images side by side: the first for the enabled button, the second
/// for the disabled one. The caption is drawn in the palette's button text colour.
class GlyphButton : public QPushButton {
  Q_OBJECT

 public:
  GlyphButton(const QString& caption, QImage glyphs, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage glyphs_;
};

}  // namespace orvandel
