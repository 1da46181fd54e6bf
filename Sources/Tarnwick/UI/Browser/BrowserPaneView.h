#pragma once
// The body of a browser pane: a two-row toolbar (back, forward, reload,
// address, external; device, zoom, rotate, inspector), a strip of up to 12
// tabs, and the clip area in which the active tab's page sits, scaled and
// centred when a phone or tablet is emulated. User panes share one
// persistent profile; an agent pane (ephemeral) has a private one. Main
// thread; every callback it installs holds it weakly.

#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "Tarnwick/Core/Browser/BrowserKeyTables.h"
#include "Tarnwick/Core/Browser/BrowserPopupGate.h"
#include "Tarnwick/Core/Browser/InspectedElement.h"
#include "TarnwickCLIProto/BrowserDeviceCatalog.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QToolButton;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;

namespace tarnwick {

class BrowserFindBar;
class BrowserPage;
class BrowserPaneFind;
class BrowserPanePointing;
class BrowserTabStrip;
class BrowserWebView;
class HoverIconButton;

class BrowserPaneView : public QWidget {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<QString> error)>;
    using InspectedElement = tarnwick::InspectedElement;
    using PointingTarget = tarnwick::PointingTarget;

    explicit BrowserPaneView(bool ephemeral, QWidget* parent = nullptr);
    ~BrowserPaneView() override;

    // Set by the window right after construction.
    std::function<void()> onStateChange;
    std::function<void()> onFocusChanged;
    std::function<void(BrowserWebView*)> onActiveWebViewChanged;
    std::function<bool()> isAgentOwned;
    QStringList referenceRoots;

    bool isEphemeral() const { return ephemeral_; }
    BrowserWebView* webView() const { return webView_; }
    const std::vector<BrowserWebView*>& tabs() const { return tabs_; }
    int activeIndex() const;
    std::optional<QString> currentURLString() const;
    QStringList restorableTabURLs() const;
    QString pageTitle() const;
    double paneZoom() const { return paneZoom_; }
    const cliproto::BrowserDevicePreset& device() const { return device_; }
    bool landscape() const { return landscape_; }
    QString zoomTitle() const;
    QLineEdit* urlField() const { return urlField_; }
    BrowserTabStrip* tabStrip() const { return tabStrip_; }
    QWidget* clipArea() const { return clipArea_; }
    QWidget* pageArea() const;

    // Tabs.
    void appendTab(BrowserWebView* view, bool select);
    void selectTab(int index);
    void closeTab(int index);
    void openBlankTab();
    void openLinkInNewTab(const QUrl& url, bool select);
    void restoreTabs(const QStringList& urlStrings, std::optional<long long> activeIndex,
                     const std::optional<std::vector<double>>& zooms);
    bool focusURLField(bool selectAll);
    void updateTabStrip();
    QString tabTitle(int index) const;

    // Navigation.
    void gotoURL(const QUrl& url, Completion completion = nullptr);
    void load(const QUrl& url, BrowserWebView* view);
    void urlCommitted();
    void goBack();
    void goForward();
    void reloadPage();

    // Device and zoom.
    void setDevice(const cliproto::BrowserDevicePreset& preset, bool landscape, bool reload);
    void setPaneZoom(double zoom);
    void zoomStep(double factor);
    void layoutScaler();

    void retheme();
    void shutdown();

    // Comment mode and the send popover (BrowserPanePointing).
    BrowserPanePointing& pointing() const { return *pointing_; }
    // Find in page (BrowserPaneFind) and its bar.
    BrowserPaneFind& paneFind() const { return *find_; }
    BrowserFindBar* findBar() const { return findBar_; }
    HoverIconButton* findButton() const { return findButton_; }

    // The page generation: moves with every change of page, tab or device.
    int penEpoch() const { return penEpoch_; }
    // The pen bridges (BrowserPenBridges): the page's scroll offsets as last
    // reported, and the cursor kind laid over every frame ("crosshair" in
    // comment mode, empty for none).
    QPointF penScroll() const { return penScroll_; }
    bool penScrollSeen() const { return penScrollSeen_; }
    const QString& penCursorCSS() const { return penCursorCSS_; }
    void setPenCursorCSS(const QString& kind);
    void penScrollChanged(QPointF offsets);
    // The script that sets `kind` in a page's main frame.
    static QString penCursorScript(const QString& kind);

    // Agent automation (BrowserPaneViewAutomation.cpp). Each completion is
    // called once, on the main thread, while the pane exists.
    struct PageResult {
        bool ok = false;
        QString text;  // the result, or the failure's message
    };
    using PageCompletion = std::function<void(const PageResult&)>;
    enum class ScriptWorld { page, client };
    void agentOpen(const QUrl& url, Completion completion);
    void clickRef(const QString& ref, PageCompletion completion);
    void typeText(const QString& text, PageCompletion completion);
    void pressKey(const QString& name, PageCompletion completion);
    void runJS(const QString& script, ScriptWorld world, PageCompletion completion);
    void screenshotPNG(std::function<void(std::optional<QByteArray>)> completion);
    static std::optional<QString> jsStringLiteral(const QString& text);
    bool webProcessDied() const { return webProcessDied_; }
    std::chrono::milliseconds scriptTimeout{10000};

    // The pane's keys (Ctrl+Shift for the Command of other systems);
    // true when `key` with `mods` is the pane's and was done.
    bool handlesKey(int key, Qt::KeyboardModifiers mods) const;
    bool runKey(int key, Qt::KeyboardModifiers mods);

public Q_SLOTS:
    // Find, Find Next and Find Previous from the menus (tags 1, 2, 3).
    void performFindPanelAction(int tag);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BrowserWebView* makeWebView();
    void configureWebView(BrowserWebView* view);
    void buildUI();
    void installObservers();
    void stateChanged();
    void urlDidChange();
    void updateToolbar();
    void movePenEpoch();
    void retranslate();
    void loadingChanged(BrowserWebView* view, const QWebEngineLoadingInfo& info);
    QWebEnginePage* createWindow(BrowserPage* asking);
    void finishPending(std::optional<QString> error);
    void applyZoom(BrowserWebView* view) const;
    std::optional<QString> inputRefusal() const;
    std::optional<QString> sendTrustedClick(double cssX, double cssY);
    void sendKey(bool down, const BrowserKeyStroke& stroke);
    void giveFocusBack(QWidget* before);

    bool ephemeral_;
    QWebEngineProfile* profile_;
    QWidget* toolbar_ = nullptr;
    QWidget* row1Hairline_ = nullptr;
    QWidget* row2Hairline_ = nullptr;
    QWidget* tabHairline_ = nullptr;
    QWidget* urlBox_ = nullptr;
    QLineEdit* urlField_ = nullptr;
    HoverIconButton* backButton_ = nullptr;
    HoverIconButton* forwardButton_ = nullptr;
    HoverIconButton* reloadButton_ = nullptr;
    HoverIconButton* externalButton_ = nullptr;
    HoverIconButton* inspectorButton_ = nullptr;
    HoverIconButton* sendButton_ = nullptr;
    HoverIconButton* findButton_ = nullptr;
    BrowserFindBar* findBar_ = nullptr;
    BrowserPaneFind* find_ = nullptr;
    BrowserPanePointing* pointing_ = nullptr;
    HoverIconButton* rotateButton_ = nullptr;
    QComboBox* devicePopup_ = nullptr;
    QToolButton* zoomPopup_ = nullptr;
    BrowserTabStrip* tabStrip_ = nullptr;
    QWidget* clipArea_ = nullptr;
    QWidget* scaler_ = nullptr;

    BrowserWebView* webView_ = nullptr;
    std::vector<BrowserWebView*> tabs_;
    std::vector<QMetaObject::Connection> observers_;
    double paneZoom_ = 1.0;
    double deviceScale_ = 1.0;
    cliproto::BrowserDevicePreset device_;
    bool landscape_ = false;
    BrowserPopupGate popups_;

    int navRevision_ = 0;
    struct PendingNav {
        int revision;
        Completion completion;
    };
    std::optional<PendingNav> pendingNav_;
    struct Fallback {
        int revision;
        QUrl url;
    };
    std::optional<Fallback> pendingHTTPFallback_;
    bool webProcessDied_ = false;
    std::optional<QString> lastPageKey_;
    int penEpoch_ = 0;
    QPointF penScroll_;
    bool penScrollSeen_ = false;
    QString penCursorCSS_;
    QPointer<QWidget> inspector_;
    bool shutDown_ = false;
};

}  // namespace tarnwick
