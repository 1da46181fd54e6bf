/*
 * Builds the whole environment of an editor page and carries traffic both ways. A page's message
 * goes through the injected bridge script, the web channel and the proxy to receive, which
 * converts it to JSON and queues it; handle then validates it and deliver picks the owner's
 * callback. Calls to the page go the other way, as script text through runScript. The profile,
 * channel and proxy are made once and outlive a page, so installPage can put a new page on the
 * same view after a render process dies.
 */
#include "Tarnwick/UI/Editor/EditorWebHost.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>

#include <utility>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/EditorPageContract.h"
#include "Tarnwick/UI/Browser/WebEngineRendering.h"
#include "Tarnwick/UI/Editor/EditorSchemeHandler.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"

namespace tarnwick {

namespace {

// Every http and https load of the page is refused, from the first request.
class RemoteBlocker : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        // Web sockets are blocked along with plain loads. Other schemes pass, which the page's own
        // "tw-editor" loads depend on.
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ws") ||
            scheme == QLatin1String("wss"))
            info.block(true);
    }
};

// The page posts through window.twEditorHost.postMessage(object); messages
// posted before the channel is up wait in order.
QString bridgeScript() {
    // The channel library and the bridge are joined into one source because the bridge creates a
    // QWebChannel at once and needs the library defined before it. The early return keeps an
    // existing queue and target if the script meets a page that already has the object.
    QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channelJs.open(QIODevice::ReadOnly);
    return QString::fromUtf8(channelJs.readAll()) + QStringLiteral(R"JS(
;(function () {
  if (window.twEditorHost) return;
  var queue = [], target = null;
  window.twEditorHost = {
    postMessage: function (m) { if (target) target.postMessage(m); else queue.push(m); }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.editor;
    while (queue.length) target.postMessage(queue.shift());
  });
})();
)JS");
}

}  // namespace

WeakMessageProxy::WeakMessageProxy(EditorWebHost* target) : QObject(target), target_(target) {}

// The pointer clears itself when the host is destroyed, so a late call from the channel ends here.
void WeakMessageProxy::postMessage(const QVariant& body) {
    if (target_) target_->receive(body);
}

EditorWebHost::EditorWebHost(QObject* parent) : QObject(parent) {
    // A profile without a storage name keeps nothing on disk. Its views draw
    // in the process's shared OpenGL context, unless they draw in software.
    webengine::prepareProfile();
    profile_ = new QWebEngineProfile(this);
    schemeHandler_ = new EditorSchemeHandler(this);
    profile_->installUrlSchemeHandler(EditorSchemeHandler::scheme, schemeHandler_);
    profile_->setUrlRequestInterceptor(new RemoteBlocker(this));

    // The bridge is injected at document creation so that twEditorHost exists before the page's
    // own scripts post to it, and in the main world because those scripts could not see it from an
    // isolated one. It belongs to the profile, not to a page, so replacement pages get it too.
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("tw-editor-bridge"));
    bridge.setSourceCode(bridgeScript());
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    profile_->scripts()->insert(bridge);

    webView_ = new EditorWebView();
    channel_ = new QWebChannel(this);
    proxy_ = new WeakMessageProxy(this);
    channel_->registerObject(QString::fromLatin1(handlerName), proxy_);
    installPage();
}

// Runs once from the constructor, with no old page, and again after each render process death. The
// view already shows the new page when the old one is cut off. The new page is blank until load is
// called.
void EditorWebHost::installPage() {
    QWebEnginePage* old = std::exchange(page_, nullptr);
    auto* page = new EditorWebPage(profile_, webView_);
    page_ = page;
    page->setBackgroundColor(Qt::transparent);
    page->setWebChannel(channel_);
    webView_->setPage(page);
    if (old) {
        // Drops the termination handler connected below, so the old page cannot start another
        // replacement.
        old->disconnect(this);
        old->setWebChannel(nullptr);
        old->deleteLater();
    }

    QPointer<EditorWebHost> weak(this);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [weak](auto, int) {
        // Not from inside the page's own signal: the page is replaced.
        QTimer::singleShot(0, weak, [weak] {
            // The new page is in place before the owner hears of the death, so its callback can
            // call load straight away.
            if (!weak) return;
            weak->installPage();
            if (weak->onProcessDied) weak->onProcessDied();
        });
    });
}

// The profile is a child of this object and is destroyed only after this body has run, so deleting
// the view here gives the needed order.
EditorWebHost::~EditorWebHost() {
    // The view (and its page) go before the profile they use.
    delete webView_;
}

void EditorWebHost::load(const QString& page) {
    QUrl url(QStringLiteral("tw-editor://local/editor/") + page);
    webView_->page()->load(url);
}

// An empty std::function throws when called, so without a completion the script runs with no
// result callback.
void EditorWebHost::runScript(const QString& script, Completion completion) {
    if (completion)
        webView_->page()->runJavaScript(script, [completion](const QVariant& v) { completion(v); });
    else
        webView_->page()->runJavaScript(script);
}

void EditorWebHost::call(const std::string& function, const std::optional<std::string>& argument,
                         Completion completion) {
    runScript(QString::fromStdString(EditorPageContract::callScript(function, argument)), std::move(completion));
}

void EditorWebHost::call(const std::string& function, const nlohmann::json& object, Completion completion) {
    const auto script = EditorPageContract::objectCallScript(function, object);
    if (!script) return;
    runScript(QString::fromStdString(*script), std::move(completion));
}

// A message that receive has already queued still arrives after this, which is why the callbacks
// are cleared as well as the channel object. A new callback added to the class needs its line
// here. The termination handler stays connected, so a dead page is still replaced, without telling
// the owner.
void EditorWebHost::detach() {
    channel_->deregisterObject(proxy_);
    onReady = nullptr;
    onContentChanged = nullptr;
    onContentSettled = nullptr;
    onComposition = nullptr;
    onSelectionSnapshot = nullptr;
    onOpenLink = nullptr;
    onProcessDied = nullptr;
    onFileChanged = nullptr;
    onSaveRequested = nullptr;
    onPickAttachment = nullptr;
    onSaveAttachment = nullptr;
    onZoomChanged = nullptr;
    onCopyText = nullptr;
    onDelivered = nullptr;
}

std::optional<nlohmann::json> EditorWebHost::toJson(const QVariant& value) {
    // Through Qt's JSON: what it cannot represent (a date, say) fails the
    // strict parse below and the value is dropped.
    const QJsonValue v = QJsonValue::fromVariant(value);
    // Bare strings, numbers and arrays are dropped; a message must be an object.
    if (!v.isObject()) return std::nullopt;
    const QByteArray text = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    // The last argument turns exceptions off, so bad text comes back as a discarded value.
    auto parsed = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// The conversion happens at once and only the finished JSON waits. The page's call has returned by
// the time a callback runs, so a callback may do heavy work, or destroy the host, without doing it
// inside the channel's own call.
void EditorWebHost::receive(const QVariant& body) {
    auto json = toJson(body);
    if (!json) return;
    QPointer<EditorWebHost> weak(this);
    QTimer::singleShot(0, this, [weak, body = std::move(*json)] {
        if (weak) weak->handle(body);
    });
}

void EditorWebHost::handle(const nlohmann::json& body) {
    const auto message = EditorPageContract::parse(body);
    if (message) deliver(*message);
}

// The observer runs first and sees each validated message, even one whose own callback is unset.
// The switch has no default, so a new kind needs its own case to have an effect.
void EditorWebHost::deliver(const EditorPageMessage& m) {
    using Kind = EditorPageMessage::Kind;
    if (onDelivered) onDelivered(m.describe());
    switch (m.kind) {
        case Kind::ready:
            if (onReady) onReady();
            break;
        case Kind::contentChanged:
            if (onContentChanged) onContentChanged(m.text);
            break;
        case Kind::contentSettled:
            if (onContentSettled) onContentSettled(m.text);
            break;
        case Kind::composition:
            if (onComposition) onComposition(m.active);
            break;
        case Kind::selectionSnapshot:
            // The snapshots are kept on the view, where the context menu reads them, and are set
            // before the callback runs. A part missing from the message clears the earlier one, so
            // text from an older selection is not offered.
            webView_->snapshotMarkdown = m.markdown ? std::optional(QString::fromStdString(*m.markdown)) : std::nullopt;
            webView_->snapshotPlain = m.plain ? std::optional(QString::fromStdString(*m.plain)) : std::nullopt;
            if (onSelectionSnapshot) onSelectionSnapshot(m.markdown, m.plain);
            break;
        case Kind::openLink:
            if (onOpenLink) onOpenLink(QUrl(QString::fromStdString(m.text)));
            break;
        case Kind::copyText:
            if (onCopyText) onCopyText(m.text);
            break;
        case Kind::imeDiag: TWDebugLog::log(m.text); break;
        case Kind::pickAttachment:
            if (onPickAttachment) onPickAttachment(m.text);
            break;
        case Kind::zoomChanged:
            if (onZoomChanged) onZoomChanged(m.zoom);
            break;
        case Kind::saveAttachment:
            if (onSaveAttachment) onSaveAttachment(m.id, m.name, m.data);
            break;
        case Kind::fileChanged:
            if (onFileChanged) onFileChanged(m.doc, m.version, m.text);
            break;
        case Kind::saveRequested:
            if (onSaveRequested) onSaveRequested(m.doc, m.version, m.text);
            break;
    }
}

}  // namespace tarnwick
