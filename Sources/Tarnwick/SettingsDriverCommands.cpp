// The test driver's settings commands: "openSettings" (show the window on a
// tab, optionally sized) and "settingsView" (what the window shows: the
// sidebar and the rows of the page, with screen rectangles a test clicks).
#include <QWidget>

#include "Tarnwick/Core/Settings/SettingsTab.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/TestDriverCommands.h"
#include "Tarnwick/UI/Settings/SettingsControls.h"
#include "Tarnwick/UI/Settings/SettingsSidebar.h"
#include "Tarnwick/UI/Settings/SettingsWindowController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Gives the tab's wire name: the same raw value that openSettings parses back, so a test can feed
// a replied "tab" into its next request.
std::string rawValue(SettingsTab tab) { return std::string(tabInfo(tab).rawValue); }

// Maps the widget's own top-left corner to the screen, so the result, [x, y, width, height], does
// not depend on how deeply the widget is nested.
json screenRect(const QWidget& w) {
    const QPoint origin = w.mapToGlobal(QPoint(0, 0));
    return json::array({origin.x(), origin.y(), w.width(), w.height()});
}

// Integers are widened to 64 bits and stay JSON integers. An invalid variant, or one of a type not
// listed here, becomes null rather than an error.
json variantJson(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool: return v.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong: return v.toLongLong();
        case QMetaType::Double: return v.toDouble();
        case QMetaType::QString: return v.toString().toStdString();
        default: return nullptr;
    }
}

// Checks the tab name before anything else, so an unknown one returns an error with the selection
// and the window untouched. The tab is selected before the window is shown.
json openSettings(const json& request) {
    if (const auto name = field::string(request, "tab")) {
        const auto tab = settingsTabFromRawValue(*name);
        if (!tab) return field::error("unknown tab " + *name);
        SettingsRouter::shared().setSelectedTab(*tab);
    }
    SettingsWindowController& controller = SettingsWindowController::shared();
    controller.show();
    if (QWidget* window = controller.visibleWindow()) {
        // The height decides whether a resize happens: a width sent alone is ignored, and a height
        // of 600 sent alone keeps the current width. Fractions are cut off.
        if (const auto height = field::number(request, "height")) {
            const int width = static_cast<int>(field::number(request, "width").value_or(window->width()));
            window->resize(width, static_cast<int>(*height));
        }
    }
    // Answers with the router's tab, so a request without "tab" learns which one is selected.
    return {{"ok", true}, {"tab", rawValue(SettingsRouter::shared().selectedTab())}};
}

json settingsView(const json&) {
    SettingsWindowController& controller = SettingsWindowController::shared();
    QWidget* window = controller.visibleWindow();
    json reply{{"visible", window != nullptr}, {"tab", rawValue(SettingsRouter::shared().selectedTab())}};
    // Without a visible window the reply holds just "visible" and "tab"; the keys below are
    // absent, not empty.
    if (!window) return reply;
    reply["frame"] = json::array({window->x(), window->y(), window->width(), window->height()});
    // The native window, so a test can resize or close it from outside.
    reply["wid"] = static_cast<unsigned long long>(window->winId());
    json sidebar = json::array();
    for (const SidebarRow* row : controller.sidebar()->rows())
        sidebar.push_back({{"tab", rawValue(row->tab())},
                           {"title", row->text().toStdString()},
                           {"selected", row->isSelected()},
                           {"rect", screenRect(*row)}});
    reply["sidebar"] = sidebar;
    json rows = json::array();
    if (QWidget* page = controller.page())
        for (const SettingsRow* row : page->findChildren<SettingsRow*>()) {
            // Asks whether the row is hidden by itself or by a parent below the window. A row
            // merely scrolled out of view still counts as shown and is listed.
            if (!row->isVisibleTo(window)) continue;
            const RowBinding& b = row->binding();
            const auto subtitle = row->subtitle();
            // The rectangle is that of the control a test would click, or of the whole row when it
            // has none. The cast just lets both share one pointer type; the widget is only read.
            QWidget* control = row->control() ? row->control() : const_cast<SettingsRow*>(row);
            // The value is read through the binding at the time of the call; a row without a
            // reader reports null, as does a missing subtitle.
            rows.push_back({{"key", b.key.toStdString()},
                            {"title", row->title().toStdString()},
                            {"subtitle", subtitle ? json(subtitle->toStdString()) : json(nullptr)},
                            {"kind", b.kind.toStdString()},
                            {"value", b.read ? variantJson(b.read()) : json(nullptr)},
                            {"enabled", row->isEnabled()},
                            {"rect", screenRect(*control)}});
        }
    reply["rows"] = rows;
    return reply;
}

}  // namespace

void registerSettingsCommands(TestDriver& driver) {
    driver.registerCommand("openSettings", openSettings);
    driver.registerCommand("settingsView", settingsView);
}

}  // namespace tarnwick
