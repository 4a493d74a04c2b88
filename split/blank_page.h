#pragma once

#include "imaging/picture.h"

namespace orvandel {

/// The share of ink below which a page counts as blank, in parts per million of the page's
/// area inside its margins: 1500 (0.15 %). A blank back or a separator sheet with a line or two
/// of print stays below it (bleed-through, specks and a short line of text come to a few hundred
/// at most), while any printed form, however lightly filled, lies far above it (its box lines
/// and labels alone are a percent or more).
inline constexpr long kBlankInkPerMillion = 1500;

/// Whether the page `picture` shows has next to no ink: the pixels whose gray level (0.299 R +
/// 0.587 G + 0.114 B) is below 128, counted inside a margin of 3 % of the width and height on
/// every side (a scanner's dark edges and the shadow of the sheet's border lie there), are fewer
/// than kBlankInkPerMillion of the pixels counted. Draws the whole page, but asks for no row
/// once the ink counted is enough (a reader may skip those); fails as the reader does.
bool IsBlankPage(Picture& picture);

}  // namespace orvandel
