// The test driver's settings commands: "openSettings" (show the window on a
// tab, optionally sized), "settingsshot" (a PNG of the window) and "settingsView" (what the window shows: the
// sidebar and the rows of the page, with screen rectangles a test clicks).
#include <QWidget>

#include "Tarnwick/Core/Settings/SettingsTab.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/DriverCapture.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"
#include "Tarnwick/UI/Settings/SettingsSidebar.h"
#include "Tarnwick/UI/Settings/SettingsWindowController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// The tab's name as requests and replies carry it. The copy into a std::string is what lets
// settingsshot join it into a file name.
std::string rawValue(SettingsTab tab) { return std::string(tabInfo(tab).rawValue); }

// Picks the JSON type from the variant's stored type, not from what it could convert to: an int 1
// becomes 1, never true. Maps recurse, so nested settings keep their shape. A type with no case
// here, or an invalid variant, becomes null, which in a row looks the same as having no reader.
json variantJson(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool: return v.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong: return v.toLongLong();
        case QMetaType::Double: return v.toDouble();
        case QMetaType::QString: return v.toString().toStdString();
        case QMetaType::QStringList: {
            // Started as an explicit array so that an empty list reads [] and not null; the map
            // case below does the same with an object.
            json list = json::array();
            for (const QString& s : v.toStringList()) list.push_back(s.toStdString());
            return list;
        }
        case QMetaType::QVariantMap: {
            json object = json::object();
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) object[it.key().toStdString()] = variantJson(it.value());
            return object;
        }
        default: return nullptr;
    }
}

// An unknown tab returns before anything changes: the selection stays and no window opens. Without
// a tab the window comes up on the one already selected.
json openSettings(const json& request) {
    if (const auto name = field::string(request, "tab")) {
        const auto tab = settingsTabFromRawValue(*name);
        if (!tab) return field::error("unknown tab " + *name);
        SettingsRouter::shared().setSelectedTab(*tab);
    }
    SettingsWindowController& controller = SettingsWindowController::shared();
    controller.show();
    if (QWidget* window = controller.visibleWindow()) {
        // Height is what triggers the resize. A request with only a height of 700 keeps the
        // present width; one with only a width leaves the size alone.
        if (const auto height = field::number(request, "height")) {
            const int width = static_cast<int>(field::number(request, "width").value_or(window->width()));
            window->resize(width, static_cast<int>(*height));
        }
    }
    return {{"ok", true}, {"tab", rawValue(SettingsRouter::shared().selectedTab())}};
}

// The file name holds the tab, so shots of two tabs get different names while a second shot of one
// tab asks for the same name again.
json settingsshot(const json&) {
    QWidget* window = SettingsWindowController::shared().visibleWindow();
    if (!window) return field::error("settings window not open (openSettings first)");
    return drivercapture::capture(
        *window, "tarnwick-test-settings-" + rawValue(SettingsRouter::shared().selectedTab()) + ".png");
}

// Only looks, never opens: with no visible window the reply is just visible=false and the tab, not
// an error as in settingsshot.
json settingsView(const json&) {
    SettingsWindowController& controller = SettingsWindowController::shared();
    QWidget* window = controller.visibleWindow();
    json reply{{"visible", window != nullptr}, {"tab", rawValue(SettingsRouter::shared().selectedTab())}};
    if (!window) return reply;
    // For a top-level widget Qt counts the window frame in x() and y() but not in width() and
    // height().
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
    // Both loops below report through this, so settings rows and tagged elements have the same
    // fields. The value is read at the time of the request, and a missing subtitle is null while
    // an empty one stays an empty string.
    auto add = [&rows](const RowBinding& b, const QString& title, const std::optional<QString>& subtitle, bool enabled,
                       const QWidget& target) {
        rows.push_back({{"key", b.key.toStdString()},
                        {"title", title.toStdString()},
                        {"subtitle", subtitle ? json(subtitle->toStdString()) : json(nullptr)},
                        {"kind", b.kind.toStdString()},
                        {"value", b.read ? variantJson(b.read()) : json(nullptr)},
                        {"enabled", enabled},
                        {"rect", screenRect(target)}});
    };
    if (QWidget* page = controller.page()) {
        for (const SettingsRow* row : page->findChildren<SettingsRow*>()) {
            // A row without a key is reported by its tag.
            if (!row->isVisibleTo(window) || row->binding().key.isEmpty()) continue;
            // The rectangle should be the part a click acts on, so the control is preferred and
            // the whole row stands in when it has none.
            QWidget* control = row->control() ? row->control() : const_cast<SettingsRow*>(row);
            add(row->binding(), row->title(), row->subtitle(), row->isEnabled() && control->isEnabled(), *control);
        }
        // Tagged elements: page parts that are no settings row, and the
        // sheets a page opens over the window.
        for (const RowTag* tag : page->findChildren<RowTag*>()) {
            QWidget* widget = tag->widget();
            // A sheet is a window of its own, so visibility is asked relative to the element's own
            // window, and that window must be showing too.
            if (!widget || !widget->isVisibleTo(widget->window()) || !widget->window()->isVisible()) continue;
            if (widget->window() == window && !widget->isVisibleTo(window)) continue;
            add(tag->binding(), tag->title(), tag->subtitle(), tag->target()->isEnabled(), *tag->target());
        }
    }
    reply["rows"] = rows;
    return reply;
}

}  // namespace

void registerSettingsCommands(TestDriver& driver) {
    driver.registerCommand("openSettings", openSettings);
    driver.registerCommand("settingsshot", settingsshot);
    driver.registerCommand("settingsView", settingsView);
}

}  // namespace tarnwick
