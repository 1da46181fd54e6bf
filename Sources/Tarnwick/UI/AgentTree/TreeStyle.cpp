/*
 * Supplies the agent tree's fixed accent colours, the theme-dependent inks and fills, colour
 * mixing, elapsed-time text and fonts. Functions that depend on the theme come down to light(),
 * which asks the shared ThemeStore at the call and caches nothing. Mixing goes from sRGB through
 * linear light to OKLab and back by the file-local helpers, so the two conversions must stay exact
 * inverses of each other.
 */
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

#include <cmath>
#include <cstdio>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include "Tarnwick/Core/Appearance/ThemeStore.h"

namespace tarnwick::TreeStyle {

// The static is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QColor& blue() {
    static const QColor c(10, 132, 255);
    return c;
}
const QColor& green() {
    static const QColor c(52, 199, 89);
    return c;
}
const QColor& cyan() {
    static const QColor c(87, 200, 220);
    return c;
}
const QColor& orange() {
    static const QColor c(255, 159, 10);
    return c;
}
const QColor& purple() {
    static const QColor c(191, 90, 242);
    return c;
}
const QColor& peerwait() {
    static const QColor c(180, 140, 255);
    return c;
}
const QColor& red() {
    static const QColor c(255, 69, 58);
    return c;
}

bool light() { return ThemeStore::shared().theme().isLight; }

QColor ink(double lightAlpha, double darkAlpha) { return ink(lightAlpha, darkAlpha, light()); }

QColor ink(double lightAlpha, double darkAlpha, bool isLight) {
    QColor c = isLight ? QColor(0, 0, 0) : QColor(255, 255, 255);
    c.setAlphaF(static_cast<float>(isLight ? lightAlpha : darkAlpha));
    return c;
}

QColor well() { return light() ? QColor(236, 236, 239) : QColor(19, 19, 21); }

QColor onLight(const QColor& color) { return onLight(color, light()); }

QColor onLight(const QColor& color, bool isLight) {
    // An invalid colour has to leave here: setRgbF below would turn it into a valid black.
    if (!isLight || !color.isValid()) return color;
    // Each channel keeps 66 %, so on a light theme blue (10, 132, 255) becomes about (7, 87, 168);
    // alpha is untouched.
    const double keep = 1 - 0.34;
    QColor out = color.toRgb();
    out.setRgbF(static_cast<float>(out.redF() * keep), static_cast<float>(out.greenF() * keep),
                static_cast<float>(out.blueF() * keep), out.alphaF());
    return out;
}

namespace {

struct Lab {
    double l, a, b;
};

double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// A negative channel takes the linear branch, so pow never sees a negative base and fromOklab can
// clamp the result to 0.
double toGamma(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

Lab oklab(const QColor& c) {
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), b = toLinear(c.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QColor fromOklab(Lab lab, double alpha) {
    // Cubing undoes the cube roots taken in oklab.
    const double l = std::pow(lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    // A mix of two sRGB colours can land slightly outside sRGB, so each channel is cut to 0..1
    // after gamma encoding.
    auto clamp = [](double v) { return static_cast<float>(std::clamp(toGamma(v), 0.0, 1.0)); };
    QColor out;
    out.setRgbF(clamp(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                clamp(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                clamp(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), static_cast<float>(alpha));
    return out;
}

}  // namespace

QColor mixOklab(const QColor& from, const QColor& to, double fraction) {
    const Lab a = oklab(from.toRgb()), b = oklab(to.toRgb());
    // Nothing bounds the fraction here: 0 gives `from`, 1 gives `to`. Halfway between alpha 1 and
    // 0.5 the alpha is 0.75.
    const double t = fraction;
    return fromOklab({a.l + (b.l - a.l) * t, a.a + (b.a - a.a) * t, a.b + (b.b - a.b) * t},
                     from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

std::string fmtElapsed(Time since, std::optional<Time> until, Time now) {
    // Without an end the span is still running and is measured up to `now`.
    const auto end = until.value_or(now);
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(end - since).count();
    char buffer[48];
    // 125 s gives "2:05", 3599 s "59:59" and 3600 s "1:00:00". Negative spans also take this
    // branch.
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return buffer;
}

QFont font(double pixels, QFont::Weight weight, bool mono, double spacing) {
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    // Sizes are device-independent pixels: points at the screen's logical dpi.
    double dpi = 96;
    if (auto* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
    // At 96 dpi, 16 pixels become 12 points. Without a screen, or with a dpi of 0, 96 stands in.
    f.setPointSizeF(pixels * 72.0 / (dpi > 0 ? dpi : 96));
    f.setWeight(weight);
    f.setKerning(true);
    if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

}  // namespace tarnwick::TreeStyle
