#pragma once

#include <QIcon>
#include <QImage>

namespace orvandel {

/// The load button's glyph: one 32 × 16 bitmap of 16 colours holding two 16 × 16 images side
/// by side (the enabled button's, then the disabled button's): a sheet with a folded corner,
/// lines of text and a shadow, with short rays around it. The olive of the bottom-left pixel is
/// transparent.
QImage LoadButtonGlyph();

/// The window's icon MAINICON: 32 × 32 in 16 colours, a page with a dashed cut rectangle
/// around a picture.
QIcon MainIcon();

}  // namespace orvandel
