/*
 * Keeps one tree view's options in memory and in the application settings. The constructor loads
 * them under a prefix, so the two shared instances don't mix; each setter announces the change,
 * updates the field, then stores it.
 */
#include "Tarnwick/Core/AgentTree/TreeSettings.h"

#include <algorithm>
#include <charconv>

#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

TreeSettings::TreeSettings(std::string prefix, QObject* parent) : QObject(parent), prefix_(std::move(prefix)) {
    zoom_ = loadedZoom(AppSettings::readNumber(key("Zoom").c_str()));
    autoCloseDone_ = AppSettings::readBool(key("AutoCloseDone").c_str(), false);
    toolbarOpen_ = AppSettings::readBool(key("ToolbarOpen").c_str(), true);
    showCheckpoints_ = AppSettings::readBool(key("ShowCheckpoints").c_str(), true);
}

// Allocated once and never deleted, so it stays usable during shutdown.
TreeSettings& TreeSettings::agent() {
    static auto* settings = new TreeSettings("tree");
    return *settings;
}

TreeSettings& TreeSettings::git() {
    static auto* settings = new TreeSettings("gitTree");
    return *settings;
}

// No value, 0, a negative number and NaN give the default; other values are clamped.
double TreeSettings::loadedZoom(std::optional<double> stored) {
    const double v = stored.value_or(0);
    // NaN compares false both ways and falls to the default.
    if (!(v > 0)) return defaultZoom;
    return std::clamp(v, minZoom, maxZoom);
}

void TreeSettings::setZoom(double zoom) {
    // Emitted before the field changes, so a directly connected slot still reads the old zoom.
    Q_EMIT willChange();
    zoom_ = zoom;
    char text[32];
    // Unlike printf, to_chars ignores the locale: the decimal sign is always a point.
    auto [end, ec] = std::to_chars(text, text + sizeof text, zoom);
    AppSettings::writeString(key("Zoom").c_str(), ec == std::errc{} ? std::string(text, end) : "0.8");
}

void TreeSettings::setAutoCloseDone(bool on) {
    Q_EMIT willChange();
    autoCloseDone_ = on;
    AppSettings::writeBool(key("AutoCloseDone").c_str(), on);
}

void TreeSettings::setToolbarOpen(bool on) {
    Q_EMIT willChange();
    toolbarOpen_ = on;
    AppSettings::writeBool(key("ToolbarOpen").c_str(), on);
}

void TreeSettings::setShowCheckpoints(bool on) {
    Q_EMIT willChange();
    showCheckpoints_ = on;
    AppSettings::writeBool(key("ShowCheckpoints").c_str(), on);
}

}  // namespace tarnwick
