#include "Tarnwick/UI/Browser/BrowserWebView.h"

#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cmath>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/BrowserURLPolicy.h"

namespace tarnwick {

BrowserRequestInterceptor::BrowserRequestInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

void BrowserRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!userAgent.isEmpty()) info.setHttpHeader("User-Agent", userAgent);
    const QUrl url = info.requestUrl();
    if (!url.isLocalFile()) return;
    const QString path = url.toLocalFile();
    const bool navigation = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    // A page's own reads stay in its folder; an address it goes to is
    // judged by the sensitive rule alone, as typed addresses are.
    const bool allowed =
        navigation ? !BrowserURLPolicy::isSensitivePath(path) : BrowserURLPolicy::fileRequestAllowed(path, readRoot);
    if (allowed) return;
    info.block(true);
    TWDebugLog::log("browser: file request refused " + url.fileName().toStdString());
}

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), interceptor_(new BrowserRequestInterceptor(this)) {
    setUrlRequestInterceptor(interceptor_);
    connect(this, &QWebEnginePage::urlChanged, this, &BrowserPage::pageURLChanged);
}

void BrowserPage::pageURLChanged(const QUrl& url) {
    interceptor_->readRoot =
        url.isLocalFile() ? BrowserURLPolicy::fileReadAccessRoot(url, QDir::homePath()) : QString();
}

void BrowserPage::setUserAgent(const QString& agent) {
    userAgent_ = agent;
    interceptor_->userAgent = agent.toUtf8();
    // The script side of the same agent, for the pages read afterwards.
    auto& scripts = this->scripts();
    for (const QWebEngineScript& s : scripts.find(QStringLiteral("twUserAgent"))) scripts.remove(s);
    if (agent.isEmpty()) return;
    QWebEngineScript script;
    script.setName(QStringLiteral("twUserAgent"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    QString quoted = agent;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    script.setSourceCode(QStringLiteral("Object.defineProperty(navigator,'userAgent',{get:()=>'%1'});").arg(quoted));
    scripts.insert(script);
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
    if (onCreateWindow)
        if (QWebEnginePage* page = onCreateWindow(this)) return page;
    // Loaded in place: a throwaway page hands its first request over.
    auto* relay = new QWebEnginePage(profile(), this);
    QPointer<BrowserPage> self(this);
    connect(relay, &QWebEnginePage::urlChanged, this, [self, relay](const QUrl& url) {
        if (self && !url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) self->load(url);
        relay->deleteLater();
    });
    return relay;
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (url.isLocalFile() && isMainFrame && BrowserURLPolicy::isSensitivePath(url)) return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

BrowserWebView::BrowserWebView(QWebEngineProfile* profile, QWidget* parent) : QWebEngineView(parent) {
    setPage(new BrowserPage(profile, this));
}

BrowserPage* BrowserWebView::browserPage() const { return static_cast<BrowserPage*>(page()); }

void BrowserWebView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<BrowserWebView> self(this);
    connect(menu, &QMenu::aboutToHide, this, [self] {
        if (self) self->contextMenuClosedAt = QDateTime::currentDateTime();
    });
    menu->popup(event->globalPos());
}

bool BrowserWebView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (onMagnify) onMagnify(gesture->value());
            return true;
        }
    }
    return QWebEngineView::event(event);
}

// Chromium's input widget is a child made after the view; focus changes
// arrive there.
void BrowserWebView::childEvent(QChildEvent* event) {
    if (event->added())
        if (auto* w = qobject_cast<QWidget*>(event->child())) w->installEventFilter(this);
    QWebEngineView::childEvent(event);
}

bool BrowserWebView::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && onFocusChanged) onFocusChanged();
    if (event->type() == QEvent::Hide) {
        auto* child = qobject_cast<QWidget*>(watched);
        // A navigation to another site swaps the input widget: Qt hides the
        // old one while it holds the focus and passes the focus on to the
        // next widget of the window (often a terminal pane), at once or when
        // the old widget is deleted. The new widget becomes the focus proxy
        // right after the hide, so hand the focus to it then.
        if (child && child->hasFocus()) {
            QPointer<BrowserWebView> self(this);
            QPointer<QWidget> old(child);
            QMetaObject::invokeMethod(
                this,
                [self, old] {
                    if (self) self->takeFocusAfterSwap(old);
                },
                Qt::QueuedConnection);
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

// The engine passes the focus on when a fresh page has nothing to focus
// (an error page right after a navigation) and Qt does when the focused
// input widget is hidden: either would send the user's next keys to
// another pane. The focus stays in the page instead.
bool BrowserWebView::focusNextPrevChild(bool next) {
    if (QWidget* now = QApplication::focusWidget(); now && isAncestorOf(now) && isVisible()) return false;
    return QWebEngineView::focusNextPrevChild(next);
}

void BrowserWebView::takeFocusAfterSwap(const QPointer<QWidget>& old) {
    QWidget* proxy = focusProxy();
    // Only a real swap: a tab switch or a closing pane hides the same widget.
    if (!proxy || proxy == old || !isVisible() || !proxy->isVisible()) return;
    // The hidden widget may still hold the focus until it is deleted.
    if (QWidget* now = QApplication::focusWidget(); now && now != old && isAncestorOf(now)) return;
    TWDebugLog::log("browser: focus kept after the page's input widget was replaced");
    setFocus(Qt::OtherFocusReason);
}

}  // namespace tarnwick
