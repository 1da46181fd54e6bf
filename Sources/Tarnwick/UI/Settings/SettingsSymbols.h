#pragma once
// The symbols of the settings pages' sidebar chips, by the symbol names the
// pages carry (SettingsTab.h: "gearshape.fill", "sparkles"…), drawn as our
// own outline icons on the 24-unit grid. Main thread.

#include <string_view>

#include <QColor>
#include <QIcon>

namespace tarnwick {

// The symbol of `name` at `size`, or a null icon for a name we do not draw.
QIcon settingsSymbol(std::string_view name, double size, const QColor& colour);

}  // namespace tarnwick
