#pragma once
// A window's chrome described for the end-to-end tests: full-screen state,
// the application's windows and the sidebar's geometry, and what a click at
// a window point would hit in the sidebar. Read-only; main thread. Points
// and frames are Qt's (y grows downward), rectangles written "{{x, y}, {w, h}}".

#include <QObject>
#include <QPoint>

#include <nlohmann/json.hpp>

namespace tarnwick {

class TerminalWindowController;

nlohmann::json chromeDebugInfo(const TerminalWindowController& controller);
// Empty when the sidebar list has no parent.
nlohmann::json sidebarHitDebugInfo(const TerminalWindowController& controller, QPoint windowPoint);

// A class name without its namespace.
std::string unqualifiedClassName(const QObject* object);

}  // namespace tarnwick
