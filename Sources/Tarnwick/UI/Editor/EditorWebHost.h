#pragma once
// Hosts one editor page for a document pane: owns the web view on an
// off-the-record profile, serves "tw-editor" through EditorSchemeHandler,
// refuses every http and https request from the first load on, takes the
// page's messages from the channel object "editor" (validated by the page
// contract, delivered one main-loop turn later in order), calls into the
// page's window.TWEditor, and reports to its owner through callbacks. Main
// thread only.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;

namespace tarnwick {

class EditorSchemeHandler;
class EditorWebView;
class EditorWebHost;
struct EditorPageMessage;

// The channel's "editor" object: holds its host weakly, so the registration
// never keeps a closed pane alive.
class WeakMessageProxy : public QObject {
    Q_OBJECT
public:
    explicit WeakMessageProxy(EditorWebHost* target);
    WeakMessageProxy() = delete;
    // The page's one call: a message object.
    Q_INVOKABLE void postMessage(const QVariant& body);

private:
    QPointer<EditorWebHost> target_;
};

class EditorWebHost : public QObject {
    Q_OBJECT
public:
    explicit EditorWebHost(QObject* parent = nullptr);
    ~EditorWebHost() override;

    static constexpr const char* handlerName = "editor";
    static constexpr int loadTimeoutSeconds = 60;

    EditorWebView* webView() const { return webView_; }
    EditorSchemeHandler* schemeHandler() const { return schemeHandler_; }

    std::function<void()> onReady;
    std::function<void(const std::string&)> onContentChanged;
    std::function<void(const std::string&)> onContentSettled;
    std::function<void(bool)> onComposition;
    std::function<void(const std::optional<std::string>&, const std::optional<std::string>&)> onSelectionSnapshot;
    std::function<void(const QUrl&)> onOpenLink;
    std::function<void()> onProcessDied;
    std::function<void(const std::string&, std::int64_t, const std::string&)> onFileChanged;
    std::function<void(const std::string&, std::int64_t, const std::string&)> onSaveRequested;
    std::function<void(const std::string&)> onPickAttachment;
    std::function<void(const std::string&, const std::string&, const std::vector<std::uint8_t>&)> onSaveAttachment;
    std::function<void(double)> onZoomChanged;
    std::function<void(const std::string&)> onCopyText;
    // Every delivered message, for the probe and the test driver.
    std::function<void(const nlohmann::json&)> onDelivered;

    void load(const QString& page);
    using Completion = std::function<void(const QVariant&)>;
    void call(const std::string& function, const std::optional<std::string>& argument = std::nullopt,
              Completion completion = {});
    // Dropped (completion never called) when the object cannot be encoded.
    void call(const std::string& function, const nlohmann::json& object, Completion completion = {});
    // Messages stop reaching the owner; the page stays.
    void detach();

    // Validates one message body and hands it to its callback.
    void handle(const nlohmann::json& body);
    // Message intake: queued one main-loop turn, in order.
    void receive(const QVariant& body);

    // Converts the page's value to JSON; nothing for values JSON cannot hold.
    static std::optional<nlohmann::json> toJson(const QVariant& value);

private:
    // A fresh page on the view, joined to the channel: the page of a render
    // process that died never hears from the channel again.
    void installPage();
    void deliver(const EditorPageMessage& message);
    void runScript(const QString& script, Completion completion);

    QWebEngineProfile* profile_ = nullptr;
    EditorSchemeHandler* schemeHandler_ = nullptr;
    EditorWebView* webView_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    WeakMessageProxy* proxy_ = nullptr;
};

}  // namespace tarnwick
