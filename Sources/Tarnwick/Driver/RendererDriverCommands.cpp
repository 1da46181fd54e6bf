// The test driver's renderer commands: "setRenderer" (store the renderer
// setting and let every pane follow), "windowshot" (a PNG of a pane's window
// as the display shows it, GL content included), "keyLatency" and
// "keyLatencyResult" (the key latency probe), "keyTraceStart" and "keyTrace"
// (when typed keys arrived, beside a pane's render trace).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "Ansiloom/Host/EchoTrace.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/DriverCapture.h"
#include "Tarnwick/Driver/KeyLatencyProbe.h"
#include "Tarnwick/Driver/KeyStampRecorder.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json setRenderer(const json& request) {
    const auto value = field::string(request, "value");
    if (!value || (*value != "auto" && *value != "gpu" && *value != "cpu"))
        return field::error("value must be auto|gpu|cpu");
    AppSettings::setRenderer(*value);
    TWDebugLog::log("testdriver: setRenderer " + *value);
    if (AppDelegate* app = AppDelegate::shared()) app->applyAppearanceSettings();
    json panes = json::array();
    for (const auto& member : SessionPool::shared().sessions()) {
        auto* pane = dynamic_cast<Pane*>(member.get());
        if (!pane || !TerminalPaneBody::viewOf(*pane)) continue;
        panes.push_back({{"id", pane->dragID()}, {"metal", TerminalPaneBody::viewOf(*pane)->isUsingGLRenderer()}});
    }
    return {{"ok", true}, {"renderer", AppSettings::readString("renderer").value_or("auto")}, {"panes", panes}};
}

// What the display shows of the window (GL surfaces as drawn); a platform
// without a screen image falls back to the widgets' own rendering.
QPixmap capture(QWidget* window) {
    QPixmap shot;
    if (QScreen* screen = window->screen()) shot = screen->grabWindow(window->winId());
    if (shot.isNull()) shot = window->grab();
    return shot;
}

json windowshot(const json& request) {
    Pane* pane = paneFor(request);
    QWidget* window = pane ? TerminalPaneBody::viewOf(*pane)->window() : nullptr;
    if (!window || !window->isWindow()) return field::error("pane/window not found");
    return drivercapture::writePng(capture(window).toImage(),
                                   "tarnwick-test-windowshot-" + *field::string(request, "id") + ".png",
                                   {{"metal", TerminalPaneBody::viewOf(*pane)->isUsingGLRenderer()}});
}

json keyLatency(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    const int count = KeyLatencyProbe::clampedCount(field::integer(request, "count"));
    KeyLatencyProbe::start(TerminalPaneBody::viewOf(*pane), count);
    return {{"ok", true}, {"started", count}};
}

json keyLatencyResult(const json&) {
    const auto probe = KeyLatencyProbe::current();
    if (!probe) return field::error("not started");
    return probe->report();
}

json keyTraceStart(const json&) {
    KeyStampRecorder::shared().start();
    ansiloom::EchoTrace::start();
    return {{"ok", true}};
}

// The render trace is the scheduler's own (its newest events); a pane
// without a render thread has none. The echo trace is the process's, every
// pane's and window's marks together.
json keyTrace(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane || !TerminalPaneBody::viewOf(*pane)) return field::error("pane not found");
    const auto diagnostics = TerminalPaneBody::viewOf(*pane)->renderThreadDiagnostics();
    const auto trace = diagnostics.find("trace");
    json render = trace == diagnostics.end() ? json::array() : json::parse(trace->second, nullptr, false);
    if (!render.is_array()) render = json::array();
    json echo = json::array();
    for (const auto& event : ansiloom::EchoTrace::events())
        echo.push_back({{"ev", std::string(ansiloom::echoStageName(event.stage))}, {"ns", event.ns}});
    return {{"ok", true},
            {"keys", KeyStampRecorder::shared().stamps()},
            {"xcbKeys", KeyStampRecorder::shared().nativeStamps()},
            {"overrideKeys", KeyStampRecorder::shared().overrideStamps()},
            {"echo", echo},
            {"render", render},
            {"metal", TerminalPaneBody::viewOf(*pane)->isUsingGLRenderer()},
            {"renderThread", TerminalPaneBody::viewOf(*pane)->usesRenderThread()}};
}

}  // namespace

void registerRendererCommands(TestDriver& driver) {
    driver.registerCommand("setRenderer", setRenderer);
    driver.registerCommand("windowshot", windowshot);
    driver.registerCommand("keyLatency", keyLatency);
    driver.registerCommand("keyLatencyResult", keyLatencyResult);
    driver.registerCommand("keyTraceStart", keyTraceStart);
    driver.registerCommand("keyTrace", keyTrace);
}

}  // namespace tarnwick
