/*
 * Creates browser panes in two ways, from a saved layout and beside an existing pane, and sends
 * preview ports to one of them. An adapter body stands between the pane host and the
 * BrowserPaneView, answering for title, focus, folders and saved state. A restored view is built
 * before its pane is known, so tying it to the pane is a separate later step; an opened one gets
 * both in a single setup callback. Address text passes the URL policy before it loads, and file
 * names in it resolve against the view's reference roots, so the roots have to be set first.
 */
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/BrowserURLPolicy.h"
#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserPointing.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"

namespace tarnwick {

using cliproto::BrowserDeviceCatalog;

namespace {

// The view is a widget that something else may destroy first, so it is held by a guarded pointer
// and the methods cope with it being null.
class BrowserBody : public PaneBody {
public:
    explicit BrowserBody(BrowserPaneView* view) : view_(view) {
        // The body's handler is looked up at call time, so one assigned after construction is
        // still reached.
        view_->onStateChange = [this] {
            if (onStateChange) onStateChange();
        };
    }
    ~BrowserBody() override {
        // Deletion waits for the event loop, so a view whose own handler led here can finish that
        // handler first.
        if (view_) view_->deleteLater();
    }

    BrowserPaneView* view() const { return view_; }
    QWidget* widget() override { return view_; }
    QWidget* focusView() override { return view_ ? static_cast<QWidget*>(view_->webView()) : nullptr; }

    // Falls from page title to address to the localized pane name, so a page without a title is
    // shown by its address.
    std::string title() const override {
        if (!view_) return L10n::shared().string("browser.paneTitle");
        if (const QString t = view_->pageTitle(); !t.isEmpty()) return t.toStdString();
        if (auto url = view_->currentURLString()) return url->toStdString();
        return L10n::shared().string("browser.paneTitle");
    }

    // A page loaded from a file: its folder (the page itself when a folder).
    std::vector<std::string> referenceRoots() const override {
        if (!view_) return {};
        const auto url = view_->currentURLString();
        if (!url) return {};
        const QUrl u(*url);
        if (!u.isLocalFile()) return {};
        const QFileInfo info(u.toLocalFile());
        return {(info.isDir() ? info.absoluteFilePath() : info.absolutePath()).toStdString()};
    }

    void saveLeaf(panes::SavedLayout::Pane& leaf) const override {
        // Set before the null check, so the leaf keeps its kind even when the view is already
        // gone.
        leaf.browser = true;
        if (!view_) return;
        // Until wireBrowserCallbacks has set the callback, the view counts as the user's.
        const bool agent = view_->isAgentOwned && view_->isAgentOwned();
        const auto current = view_->currentURLString();
        leaf.browserURL =
            panes::persistableBrowserURL(current ? std::optional(current->toStdString()) : std::nullopt, agent);
        std::vector<std::string> tabs;
        for (const QString& url : view_->restorableTabURLs())
            if (auto kept = panes::persistableBrowserURL(url.toStdString(), agent)) tabs.push_back(*kept);
        leaf.browserTabs = std::move(tabs);
        leaf.browserActive = view_->activeIndex();
        // Zoom belongs to the pane, so one value is repeated per open tab: three tabs at 1.25 save
        // {1.25, 1.25, 1.25}.
        leaf.browserZooms = std::vector<double>(view_->tabs().size(), view_->paneZoom());
        // The same text form that applyDevice parses when the layout is rebuilt.
        leaf.browserDevice = BrowserDeviceCatalog::encode(view_->device(), view_->landscape());
    }

    void shutdown() override {
        if (view_) view_->shutdown();
    }

private:
    QPointer<BrowserPaneView> view_;
};

// Both a missing device and a name the catalog cannot parse leave the view as it was.
void applyDevice(BrowserPaneView& view, const std::optional<std::string>& device) {
    if (!device) return;
    if (auto choice = BrowserDeviceCatalog::parse(*device)) view.setDevice(choice->preset, choice->landscape, false);
}

// Text the policy turns down starts no navigation and reports nothing to the caller.
void goTo(BrowserPaneView& view, const std::optional<std::string>& url) {
    if (!url) return;
    if (auto target = BrowserURLPolicy::normalizeURL(QString::fromStdString(*url), view.referenceRoots))
        view.gotoURL(*target);
}

QStringList rootsOf(const Pane& pane) {
    // Stays empty when the source pane has no known folder.
    QStringList roots;
    if (pane.cwd() && !pane.cwd()->empty()) roots << QString::fromStdString(*pane.cwd());
    return roots;
}

}  // namespace

std::unique_ptr<PaneBody> makeBrowserPaneBody(const panes::SavedLayout::Pane& leaf) {
    // A restored view is not ephemeral. Its ownership callback is still unset here, because no
    // Pane exists yet; wireBrowserCallbacks has to follow once the body is in one.
    auto* view = new BrowserPaneView(false);
    installPointingSend(*view);
    applyDevice(*view, leaf.browserDevice);
    // Typed file names resolve in the saved folder, as they did beside the
    // pane it was opened from.
    if (auto folder = panes::trustedFolder(leaf.cwd, {}); !folder.empty())
        view->referenceRoots = QStringList{QString::fromStdString(folder)};
    bool restored = false;
    if (leaf.browserTabs) {
        QStringList urls;
        for (const auto& u : *leaf.browserTabs) urls << QString::fromStdString(u);
        view->restoreTabs(urls, leaf.browserActive, leaf.browserZooms);
        // A single tab without an address does not count as restored, so the leaf's browserURL
        // gets its turn below. Two or more tabs count even when the active one is blank.
        restored = view->currentURLString().has_value() || view->tabs().size() > 1;
    }
    if (!restored) goTo(*view, leaf.browserURL);
    return std::make_unique<BrowserBody>(view);
}

BrowserPaneView* browserViewOf(const Pane& pane) {
    // The cast doubles as the test of pane kind: another kind of body, or no body, gives null.
    auto* body = dynamic_cast<BrowserBody*>(webPanesHost().body(pane));
    return body ? body->view() : nullptr;
}

void wireBrowserCallbacks(Pane& pane) {
    // The view is found through the pane's body, so the body must be set before this call;
    // otherwise nothing is wired.
    BrowserPaneView* view = browserViewOf(pane);
    if (!view) return;
    // Every browser pane can be named by agents; the user's own only to be
    // looked at.
    webPanesHost().nameForAgents(pane);
    // The view is deleted late and can outlive the pane. With the pane gone it answers false.
    QPointer<Pane> weak(&pane);
    view->isAgentOwned = [weak] { return weak && weak->agentOwned(); };
}

namespace {

// The source as the open line names it: its kind, its grid and its size
// in points, so a placement can be read back from the log.
std::string sourceFields(const Pane& from) {
    // Null when the source is not a terminal; the grid is then logged as 0 by 0.
    const auto* view = webPanesHost().terminal(from);
    const panes::Extent px = webPanesHost().extent(from);
    return " content=" + std::string(paneKind(from.content()).caseName) +
           " cols=" + std::to_string(view ? view->requestedCols() : 0) +
           " rows=" + std::to_string(view ? view->requestedRows() : 0) +
           " px=" + std::to_string(static_cast<long long>(px.width)) + "x" +
           std::to_string(static_cast<long long>(px.height));
}

}  // namespace

Pane* openBrowserPane(TabHost& window, Pane& from, std::optional<std::string> url, std::optional<std::string> device,
                      bool ephemeral, bool agentInvoked) {
    WebPanesHost& host = webPanesHost();
    BrowserPaneView* view = nullptr;
    // Handed to the host, which supplies the new pane. It captures locals by reference, so it is
    // valid only while this function runs.
    auto setup = [&](Pane& pane) {
        view = new BrowserPaneView(ephemeral);
        installPointingSend(*view);
        view->referenceRoots = rootsOf(from);
        applyDevice(*view, device);
        // The body goes in first, because wireBrowserCallbacks looks the view up through it.
        host.setBody(pane, std::make_unique<BrowserBody>(view));
        wireBrowserCallbacks(pane);
    };
    // The user's browsers go where every side pane goes; an agent's never
    // takes a tab.
    const std::optional<WebPanesHost::Opened> opened =
        !agentInvoked && from.session() ? host.openSidePane(from, Pane::Content::browser, setup)
                                        : host.openAgentPane(window, from, Pane::Content::browser, setup);
    if (!opened) return nullptr;
    // Loading starts after the pane has been placed and the setup has given the view its roots and
    // device.
    if (view) goTo(*view, url);
    if (auto* delegate = host.windows()) delegate->saveWindowsSoon();
    TWDebugLog::log("browser: open source=" + from.dragID() + " dir=" + opened->dir +
                    " agent=" + (agentInvoked ? "true" : "false") + sourceFields(from) + " url=" + url.value_or("-"));
    return opened->pane;
}

void openPreviewBrowser(TabHost& window, Pane& from, std::uint16_t port) {
    if (!AppSettings::builtinBrowser()) return;
    // A user's browser pane of this window already on that local port is
    // brought forward; an agent's is never taken over.
    const auto& sessions = window.sessions();
    // Sessions are searched in order and the first matching pane wins.
    for (std::size_t i = 0; i < sessions.size(); ++i)
        for (const auto& p : sessions[i]->panes) {
            if (p->content() != Pane::Content::browser || p->agentOwned() || p->isShutDown()) continue;
            BrowserPaneView* view = browserViewOf(*p);
            if (!view || !view->webView()) continue;
            // The address asked for counts while the page is still loading: a
            // second click right after the first finds the pane it opened.
            const auto url = view->currentURLString();
            if (!url || panes::localPreviewPort(url->toStdString()) != port) continue;
            // The pane's tab is selected before focus is set, so that focus goes to a pane on
            // show.
            if (static_cast<int>(i) != window.activeIndex()) window.selectSession(static_cast<int>(i));
            // The origin moves to the pane clicked last, even though another one may have opened
            // this browser.
            pointingFields(*p).pointingOriginID = from.dragID();
            if (QWidget* target = webPanesHost().focusTarget(*p); target && target->window())
                target->setFocus(Qt::OtherFocusReason);
            TWDebugLog::log("pointing: preview focus port=" + std::to_string(port) + " source=" + from.dragID() +
                            " pane=" + p->dragID());
            return;
        }
    // Opened as the user's and not ephemeral, so that a later click on the same port can find it
    // again.
    Pane* opened =
        openBrowserPane(window, from, "http://localhost:" + std::to_string(port) + "/", std::nullopt, false, false);
    if (!opened) return;
    pointingFields(*opened).pointingOriginID = from.dragID();
    TWDebugLog::log("pointing: preview open port=" + std::to_string(port) + " source=" + from.dragID());
}

}  // namespace tarnwick
