#pragma once
// One browser tab: a web view over its own page. The page holds its file
// reads to the folder its file page may read, sends the emulated device's
// user agent (Qt keeps one per profile, so each page carries its own) and
// routes new-window requests to its pane. Main thread.

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <functional>
#include <optional>

class QWebEngineProfile;

namespace tarnwick {

class BrowserWebView;

// Per page: refuses file requests the read rule refuses and sets the
// device's user agent on every request.
class BrowserRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit BrowserRequestInterceptor(QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // The folder the current file page may read; empty for a web page.
    QString readRoot;
    QByteArray userAgent;
};

class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent);

    BrowserRequestInterceptor* interceptor() const { return interceptor_; }
    void setUserAgent(const QString& agent);
    const QString& userAgent() const { return userAgent_; }

    // Set by the pane: the page asks for a new window; the answer is the
    // new tab's page, or none to load the request in this page.
    std::function<QWebEnginePage*(BrowserPage* asking)> onCreateWindow;

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void pageURLChanged(const QUrl& url);
    BrowserRequestInterceptor* interceptor_;
    QString userAgent_;
};

class BrowserWebView : public QWebEngineView {
    Q_OBJECT
public:
    BrowserWebView(QWebEngineProfile* profile, QWidget* parent = nullptr);

    BrowserPage* browserPage() const;

    std::optional<QString> pointingChoiceID;
    std::function<void()> onFocusChanged;
    std::function<void(double)> onMagnify;
    std::optional<QDateTime> contextMenuClosedAt;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void takeFocusAfterSwap(const QPointer<QWidget>& old);
};

}  // namespace tarnwick
