#pragma once
// Serves "tw-editor" URLs to the editor pages from the application's page
// folders (and, for a markdown pane, media beside its document); everything
// else fails as denied. Files are replied as open files, streamed with their
// exact length. Main thread.

#include <QWebEngineUrlSchemeHandler>

#include <optional>
#include <string>

#include "Tarnwick/Core/Editor/EditorResourceResolver.h"

namespace tarnwick {

class EditorSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static constexpr const char* scheme = "tw-editor";

    // Before the application object: the scheme is secure and CORS-enabled
    // (the editor library's workers start from it) with a host part. Also
    // turns off the web engine's sandbox where it cannot run (as root).
    static void registerScheme();

    explicit EditorSchemeHandler(QObject* parent = nullptr);

    // The folder named `name` among the vendor libraries when it holds `probe`.
    static std::optional<std::string> vendorRoot(const std::string& name, const std::string& probe);

    struct Served {
        std::string file{};  // empty when refused
        std::string type{};
        qint64 length = 0;
        std::string error{};  // the refusal's text
    };
    // The answer to one URL, without a web view (the probe and the job share it).
    Served serve(const QUrl& url) const;

    EditorResourceResolver& resolver() { return resolver_; }
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    EditorResourceResolver resolver_;
};

}  // namespace tarnwick
