#pragma once
// The colours and small shared functions of the agent tree's cards, chips
// and edges. Theme-dependent values read the current terminal theme at each
// call, so a theme switch shows at the next paint. Main thread.

#include <chrono>
#include <optional>
#include <string>

#include <QColor>
#include <QFont>

#include "Tarnwick/UI/Controls/ColorAlpha.h"

namespace tarnwick::TreeStyle {

using Time = std::chrono::system_clock::time_point;

const QColor& blue();
const QColor& green();
const QColor& cyan();
const QColor& orange();
const QColor& purple();
const QColor& peerwait();
const QColor& red();

// Whether the current terminal theme is light.
bool light();
// Black at `lightAlpha` on a light theme, white at `darkAlpha` on a dark one.
QColor ink(double lightAlpha, double darkAlpha);
QColor ink(double lightAlpha, double darkAlpha, bool isLight);
// `color` at `alpha` (its own alpha replaced): the UI's one helper, so files
// that use this namespace see no second candidate.
using tarnwick::withAlpha;

// The fill of diff blocks and wells: (236, 236, 239) light, (19, 19, 21) dark.
QColor well();
// Unchanged on a dark theme; 34 % of the way to black on a light one.
QColor onLight(const QColor& color);
QColor onLight(const QColor& color, bool isLight);
// `from` moved `fraction` of the way to `to` in OKLab (alpha mixed linearly).
QColor mixOklab(const QColor& from, const QColor& to, double fraction);

// "m:ss" below an hour, else "h:mm:ss"; whole seconds truncated toward
// zero, remainders keep the sign (an end 5 s before the start is "0:-5").
std::string fmtElapsed(Time since, std::optional<Time> until, Time now = std::chrono::system_clock::now());

// The application's face (or the fixed-pitch system face) at `pixels`
// device-independent pixels; `spacing` is absolute letter spacing.
QFont font(double pixels, QFont::Weight weight = QFont::Normal, bool mono = false, double spacing = 0);

}  // namespace tarnwick::TreeStyle
