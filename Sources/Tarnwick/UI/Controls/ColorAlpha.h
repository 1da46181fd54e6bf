#pragma once
// One colour with another opacity: every drawing helper of the UI needs it,
// and private copies of it collide when sources compile in batches.

#include <QColor>

namespace tarnwick {

// `color` with its alpha set to `alpha` (0 transparent … 1 opaque).
inline QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace tarnwick
