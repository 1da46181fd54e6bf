#pragma once
// Moving colours between the engine's 16-bit Color and QColor, and the two
// colours the view derives (inverse, dimmed). All arithmetic is in sRGB.

#include <QColor>

#include "Ansiloom/Terminal/Colors.h"

namespace ansiloom::view {

// Each channel / 65535, opaque.
QColor makeColor(const Color& color);
// Each sRGB channel x 65535, truncated; an invalid colour gives the engine's
// default foreground.
Color terminalColor(const QColor& color);
// (1 - r, 1 - g, 1 - b), alpha kept; an invalid colour is returned as it is.
QColor inverseColor(const QColor& color);
// The mean of the two colours' channels with this colour's alpha; either
// colour invalid gives `color` unchanged.
QColor dimmedColor(const QColor& color, const QColor& towards);

}  // namespace ansiloom::view
