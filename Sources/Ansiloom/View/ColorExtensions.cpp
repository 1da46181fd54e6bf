/*
 * Converts between the engine's 16-bit channels and QColor's floats and derives an inverse and a
 * midpoint colour, bringing QColor input to RGB before its channels are read.
 */
#include "Ansiloom/View/ColorExtensions.h"

namespace ansiloom::view {

QColor makeColor(const Color& color) {
    return QColor::fromRgbF(color.red / 65535.0f, color.green / 65535.0f, color.blue / 65535.0f, 1.0f);
}

Color terminalColor(const QColor& color) {
    if (!color.isValid()) return Color::defaultForeground;
    const QColor rgb = color.toRgb();
    // The clamp keeps the product within what uint16_t holds, since casting a larger float is
    // undefined; 0.5 gives 32767.
    auto channel = [](float v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
    return {channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF())};
}

QColor inverseColor(const QColor& color) {
    if (!color.isValid()) return color;
    const QColor rgb = color.toRgb();
    return QColor::fromRgbF(1.0f - rgb.redF(), 1.0f - rgb.greenF(), 1.0f - rgb.blueF(), rgb.alphaF());
}

QColor dimmedColor(const QColor& color, const QColor& towards) {
    if (!color.isValid() || !towards.isValid()) return color;
    const QColor a = color.toRgb();
    const QColor b = towards.toRgb();
    // Red 1.0 towards 0.2 gives 0.6; the alpha of towards is ignored.
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2,
                            a.alphaF());
}

}  // namespace ansiloom::view
