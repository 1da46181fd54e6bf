#pragma once
// The named colours the editor's defaults are built from, with a light and a
// dark value each; the application palette decides which one is current.

#include <QColor>

namespace quillset {

enum class SystemColor { label, secondaryLabel, tertiaryLabel, gray, link, blue, yellow, orange, textBackground };

struct SystemColors {
    static QColor color(SystemColor c, bool dark);
    // True when the application palette's window colour is dark (light without an application).
    static bool darkAppearance();
};

}  // namespace quillset
