/*
 * Builds a whole widget palette from four greys and one accent colour, picked by a single light or
 * dark flag, and installs it on the application and on tooltips. The installer runs once directly
 * and then from the theme store's change signal, so the application object must exist before the
 * first call. Calling it again reapplies the palette but adds no second connection.
 */
#include "Tarnwick/UI/Controls/AppPalette.h"

#include <QApplication>
#include <QToolTip>

#include "Tarnwick/Core/Appearance/ThemeStore.h"

namespace tarnwick {

namespace {

struct PaletteColours {
    QColor window, base, text, disabledText;
};

}  // namespace

QPalette applicationPalette(bool light) {
    const PaletteColours c =
        light ? PaletteColours{QColor(246, 246, 248), QColor(Qt::white), QColor(29, 29, 31), QColor(150, 150, 155)}
              : PaletteColours{QColor(37, 37, 40), QColor(24, 24, 27), QColor(225, 225, 230), QColor(120, 120, 125)};
    const QColor accent(10, 132, 255);
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.window);
    p.setColor(QPalette::ToolTipBase, c.base);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.window);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // These two must stay after the plain entries: setColor without a group writes every group, so
    // an earlier disabled colour would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledText);
    return p;
}

void followThemeWithApplicationPalette() {
    const auto apply = [] {
        const QPalette wanted = applicationPalette(ThemeStore::shared().theme().isLight);
        // Setting a palette makes Qt notify the widgets, so an equal one is skipped.
        if (QApplication::palette() != wanted) QApplication::setPalette(wanted);
        // Tooltips keep a palette of their own, taken once.
        QToolTip::setPalette(wanted);
    };
    apply();
    static bool connected = false;
    if (connected) return;
    connected = true;
    QObject::connect(&ThemeStore::shared(), &ThemeStore::themeChanged, qApp, apply);
}

}  // namespace tarnwick
