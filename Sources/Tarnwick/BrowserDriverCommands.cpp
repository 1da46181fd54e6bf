// The browser panes' test commands: "openBrowser" {id, url?, comment?,
// stubTargets?, focus?} (second test instance only) opens one beside a
// pane; "browserState" {id} reads its tabs, zoom and device; "browserEval"
// {id, js} (second test instance only) evaluates a script in the active
// tab, running the main loop in 50 ms slices until the page answers.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLineEdit>
#include <QWebEnginePage>

#include <memory>

#include "Tarnwick/BrowserDriverCommands.h"

#include "Tarnwick/AppDelegate.h"
#include "Tarnwick/Core/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/TestDriverCommands.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/BrowserPaneContent.h"
#include "TarnwickCLIProto/BrowserDeviceCatalog.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;
using Pane = TerminalWindowController::Pane;

// Looks the pane up afresh on each request by its drag ID, among the panes in sidebar order. Null
// stands for a missing id, no delegate yet, an unknown id, or a pane for which browserViewOf
// yields no view, so callers test one pointer and answer with one error.
BrowserPaneView* browserPane(const json& request) {
    auto id = field::string(request, "id");
    auto* delegate = AppDelegate::shared();
    if (!id || !delegate) return nullptr;
    for (const auto& pane : delegate->sidebarOrderedPanes())
        if (pane->dragID() == *id) return browserViewOf(*pane);
    return nullptr;
}

// The id names the existing pane the new one is placed beside, not the browser pane itself; the
// reply's "pane" is the ID to pass to the other two commands. The cast gives null for a pool
// session that is not a Pane, and the controller is checked because it is dereferenced below.
json openBrowser(const json& request) {
    if (!AppDelegate::e2eSecondInstance()) return field::error("second instance only");
    auto id = field::string(request, "id");
    auto pane = id ? std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(*id)) : nullptr;
    if (!pane || !pane->session || !pane->session->controller) return field::error("pane not found");
    Pane* opened =
        openBrowserPane(*pane->session->controller, *pane, field::string(request, "url"), std::nullopt, false, false);
    if (!opened) return field::error("pane not found");
    json reply = {{"ok", true}, {"pane", opened->dragID()}};
    BrowserPaneView* view = browserViewOf(*opened);
    // Focus is only moved when asked for, and only once the view sits in a window, since the
    // window's focus widget is read straight afterwards.
    if (field::string(request, "focus") == std::optional<std::string>("web") && view && view->window()) {
        view->webView()->setFocus();
        QWidget* focus = view->window()->focusWidget();
        // isAncestorOf is false for the web view itself, so this is true only when a widget inside
        // it holds the focus; "firstResponder" then tells which class got it.
        reply["focused"] = focus && view->webView()->isAncestorOf(focus);
        reply["firstResponder"] = focus ? focus->metaObject()->className() : "nil";
    }
    return reply;
}

json browserState(const json& request) {
    BrowserPaneView* view = browserPane(request);
    if (!view) return field::error("browser pane not found");
    json tabs = json::array();
    // One index reads three sources, so the restorable URLs must be as many as the tabs and in the
    // same order.
    for (int i = 0; i < static_cast<int>(view->tabs().size()); ++i)
        tabs.push_back({{"url", view->restorableTabURLs()[i].toStdString()},
                        {"title", view->tabTitle(i).toStdString()},
                        {"zoom", view->tabs()[static_cast<std::size_t>(i)]->zoomFactor()}});
    const auto current = view->currentURLString();
    return {{"ok", true},
            {"tabs", tabs},
            {"active", view->activeIndex()},
            {"url", current ? json(current->toStdString()) : json(nullptr)},
            {"paneZoom", view->paneZoom()},
            {"zoomTitle", view->zoomTitle().toStdString()},
            {"device", cliproto::BrowserDeviceCatalog::encode(view->device(), view->landscape())},
            {"ephemeral", view->isEphemeral()},
            {"urlFocused", view->urlField()->hasFocus()}};
}

// QJsonDocument holds only an array or an object at the top, so the value travels inside a
// one-element list and is taken out again: 3 becomes [3], then 3. Parsing runs without exceptions;
// text that does not parse gives null, as does an invalid or null variant.
json fromVariant(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return nullptr;
    const QByteArray text = QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact);
    auto parsed = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty()) return nullptr;
    return parsed[0];
}

json browserEval(const json& request) {
    if (!AppDelegate::e2eSecondInstance()) return field::error("second instance only");
    BrowserPaneView* view = browserPane(request);
    auto js = field::string(request, "js");
    if (!view || !js) return field::error("browser pane not found");
    struct Box {
        bool done = false;
        json value = nullptr;
    };
    // Shared with the callback, because the page may answer after the deadline, when this function
    // has returned; a local captured by reference would be gone by then.
    auto box = std::make_shared<Box>();
    view->webView()->page()->runJavaScript(QString::fromStdString(*js), [box](const QVariant& result) {
        box->value = fromVariant(result);
        box->done = true;
    });
    // The answer arrives through this thread's event loop, so blocking here would keep it from
    // ever coming. After five seconds the reply has "ok" false and a null result; a script that
    // itself yields null has "ok" true.
    QDeadlineTimer deadline(5000);
    while (!box->done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return {{"ok", box->done}, {"result", box->value}};
}

}  // namespace

// The handlers keep nothing between requests: each finds its pane again from the id, so the order
// of the commands matters only in that a pane must exist before it is read.
void registerBrowserCommands(TestDriver& driver) {
    driver.registerCommand("openBrowser", openBrowser);
    driver.registerCommand("browserState", browserState);
    driver.registerCommand("browserEval", browserEval);
}

}  // namespace tarnwick
