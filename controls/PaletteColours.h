#pragma once
// Colours the self-painted controls take from the palette, so that light, dark and
// high-contrast themes all stay readable.

#include <QColor>
#include <QPalette>

namespace PaletteColours {

// Relative luminance, 0 (black) .. 1 (white).
double Luminance(const QColor& colour);
// Contrast of two colours, 1 (same) .. 21 (black on white).
double Contrast(const QColor& a, const QColor& b);
// A palette whose text is lighter than its background.
bool IsDark(const QPalette& palette);
// colour itself when it stands out from background by minimum; otherwise colour moved towards
// black or white (whichever is further from background) until it does.
QColor Readable(const QColor& colour, const QColor& background, double minimum);
// The text colour of rows already done: the plain grey on a light palette, the palette's
// disabled text on a dark one; readable on the palette's base either way.
QColor DoneText(const QPalette& palette);

}  // namespace PaletteColours
