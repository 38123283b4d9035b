/*
 * Keeps text readable on a background. Luminance converts sRGB to relative luminance, and Contrast
 * takes the ratio of two luminances. Readable shifts a colour towards white or black just far
 * enough to reach a minimum ratio. DoneText uses these to pick a dimmed row colour.
 */
#include "controls/PaletteColours.h"

#include <algorithm>
#include <cmath>

namespace PaletteColours {

namespace {

double Linear(double channel) {
    // Undoes the sRGB curve for one channel in 0–1: 0.5 becomes about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor Mix(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF()));
}

}  // namespace

double Luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // Runs from 1 for equal luminances to 21 for black on white: (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDark(const QPalette& palette) {
    return Luminance(palette.color(QPalette::Base)) < Luminance(palette.color(QPalette::Text));
}

QColor Readable(const QColor& colour, const QColor& background, double minimum) {
    if (Contrast(colour, background) >= minimum) {
        return colour;
    }
    // Backgrounds under 0.18 luminance push towards white, others towards black.
    const QColor target = Luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // The least step towards the target that is enough, in twentieths.
    for (int step = 1; step <= 20; ++step) {
        const QColor mixed = Mix(colour, target, step / 20.0);
        if (Contrast(mixed, background) >= minimum) {
            return mixed;
        }
    }
    return target;
}

QColor DoneText(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    QColor done = IsDark(palette) ? palette.color(QPalette::Disabled, QPalette::Text)
                                  : QColor(0x80, 0x80, 0x80);
    // Still told apart from the other rows, but never lost in the background.
    if (Contrast(done, base) < 3.0 || done == text) {
        // Forty percent of the way from text to base keeps the row dimmer, and Readable restores
        // 3:1 if needed.
        done = Mix(text, base, 0.4);
    }
    return Readable(done, base, 3.0);
}

}  // namespace PaletteColours
