/*
 * Connects a browser view's page to its pane through a web channel with two native objects and one
 * injected script. penbridges::install sets up both on the page; messages from the page then
 * arrive in the postMessage methods, which look up the pane through the web view's parents. The
 * page owns the channel and the channel owns the bridges, so they go together, while each bridge
 * holds the view only weakly.
 */
#include "Tarnwick/UI/Browser/BrowserPenBridges.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "Tarnwick/Core/Browser/BrowserPenMessages.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"

// The scripts are compiled into the static library: kept by this call.
static void initPageScriptResources() { Q_INIT_RESOURCE(pagescripts); }

namespace tarnwick {

namespace {

constexpr const char* scriptName = "twPen";

QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// The channel's library and the four scripts, each in a guard of its own so
// that one that throws leaves the others running.
const QString& pageSource() {
    // Built on the first call and reused for every later page. The resources must be registered
    // before the first read, since resourceText turns a file it cannot open into empty text.
    static const QString source = [] {
        initPageScriptResources();
        QString text = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        for (const char* name : {"pen-channel.js", "pen-cursor.js", "pen-scroll.js", "scrollbar-overlay.js"})
            text += QStringLiteral("\ntry {\n") + resourceText(QStringLiteral(":/browser/") + QLatin1String(name)) +
                    QStringLiteral("\n} catch (e) {}");
        return text;
    }();
    return source;
}

}  // namespace

BrowserPaneView* penbridges::paneOf(QWidget* webView) {
    // Walked afresh for each message, so a view moved to another pane reaches the new one. A null
    // start, as from a view already gone, skips the loop.
    for (QWidget* w = webView; w; w = w->parentWidget())
        if (auto* pane = qobject_cast<BrowserPaneView*>(w)) return pane;
    return nullptr;
}

PenScrollBridge::PenScrollBridge(QWidget* webView, QObject* parent) : QObject(parent), webView_(webView) {}

void PenScrollBridge::postMessage(const QVariant& body) {
    const auto offsets = browserpen::scrollOffsets(body);
    if (!offsets) return;
    if (BrowserPaneView* pane = penbridges::paneOf(webView_)) pane->penScrollChanged(*offsets);
}

PenCursorBridge::PenCursorBridge(QWidget* webView, QObject* parent) : QObject(parent), webView_(webView) {}

QString PenCursorBridge::postMessage(const QVariant&) {
    BrowserPaneView* pane = penbridges::paneOf(webView_);
    return pane ? pane->penCursorCSS() : QString();
}

void penbridges::install(BrowserWebView* view) {
    QWebEnginePage* page = view->page();
    // The named script also marks the page as done: a second call stops here, before it makes
    // another channel.
    if (!page->scripts().find(QLatin1String(scriptName)).isEmpty()) return;
    // Qt's channel names no sender: each page has its own handlers, which
    // know their view.
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("twPenScroll"), new PenScrollBridge(view, channel));
    channel->registerObject(QStringLiteral("twPenCursor"), new PenCursorBridge(view, channel));
    // The same world as the script below: Qt offers the channel's transport object only in the
    // world named here.
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName(QLatin1String(scriptName));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(pageSource());
    page->scripts().insert(script);
}

}  // namespace tarnwick
