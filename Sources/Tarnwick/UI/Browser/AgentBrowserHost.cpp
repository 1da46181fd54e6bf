/*
 * Connects the agent's browser commands to the browser panes in the app's windows. A command
 * arrives with an AgentCLIPane, entry() resolves it to the window pane and its record, and the
 * record's AppAgentBrowser passes the work on to the view. Records are keyed by pane address and
 * carry the owner and epoch, which outlast a change of view. Text crosses between std::string and
 * QString in the wrapper, and asynchronous results come back through the callbacks that page() and
 * navigation() adapt.
 */
#include "Tarnwick/UI/Browser/AgentBrowserHost.h"

#include <QBuffer>
#include <QDir>

#include "Tarnwick/Core/Browser/BrowserURLPolicy.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"
#include "Tarnwick/UI/Browser/BrowserPageScripts.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPanePointing.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickCLIProto/BrowserDeviceCatalog.h"

namespace tarnwick {

using cliproto::BrowserDeviceCatalog;

// A browser pane's browser as the commands drive it.
class AppAgentBrowser final : public AgentBrowser {
public:
    explicit AppAgentBrowser(BrowserPaneView* view) : view_(view) {}
    BrowserPaneView* view() const { return view_; }

    // Empty both when the view is gone and when it has no current URL.
    std::optional<std::string> url() const override {
        if (!view_) return std::nullopt;
        const auto url = view_->currentURLString();
        return url ? std::optional(url->toStdString()) : std::nullopt;
    }
    std::string title() const override { return view_ ? view_->pageTitle().toStdString() : std::string(); }
    std::optional<std::string> normalizeURL(const std::string& text) const override {
        if (!view_) return std::nullopt;
        // The view's reference roots take part in the decision, so the same text can have
        // different results in different panes. The accepted URL is returned percent-encoded.
        const auto url = BrowserURLPolicy::normalizeURL(QString::fromStdString(text), view_->referenceRoots);
        return url ? std::optional(url->toString(QUrl::FullyEncoded).toStdString()) : std::nullopt;
    }
    std::string device() const override {
        // A closed pane reports "pc", so the caller gets a device string in either case.
        return view_ ? BrowserDeviceCatalog::encode(view_->device(), view_->landscape()) : std::string("pc");
    }
    void setDevice(const std::string& device, bool reload) override {
        // A string the catalog cannot parse changes nothing and is not reported, so callers that
        // need an error must check it beforehand.
        if (auto choice = BrowserDeviceCatalog::parse(device); choice && view_)
            view_->setDevice(choice->preset, choice->landscape, reload);
    }
    bool renderable() const override {
        // The view must sit in a window, be visible there and have a living web process. A pane in
        // a hidden tab therefore does not count as renderable.
        return view_ && view_->window() && view_->isVisible() && !view_->webProcessDied();
    }
    bool commenting() const override { return view_ && view_->pointing().commentMode(); }
    void go(const std::string& url, NavDone done) override {
        // With the view gone the callback runs at once, before this returns, so callers must be
        // ready for an answer inside the call. The other commands below do the same.
        if (!view_) return done(std::string("pane closed"));
        view_->gotoURL(QUrl(QString::fromStdString(url)), navigation(std::move(done)));
    }
    void agentOpen(const std::string& url, NavDone done) override {
        if (!view_) return done(std::string("pane closed"));
        view_->agentOpen(QUrl(QString::fromStdString(url)), navigation(std::move(done)));
    }
    void runJS(const std::string& script, bool pageWorld, Done done) override {
        if (!view_) return done(false, "pane closed");
        view_->runJS(QString::fromStdString(script),
                     pageWorld ? BrowserPaneView::ScriptWorld::page : BrowserPaneView::ScriptWorld::client,
                     page(std::move(done)));
    }
    void snapshot(Done done) override {
        if (!view_) return done(false, "pane closed");
        // The snapshot script runs in the client world and answers through the same result path as
        // runJS.
        view_->runJS(browserscripts::snapshot(), BrowserPaneView::ScriptWorld::client, page(std::move(done)));
    }
    void clickRef(const std::string& ref, Done done) override {
        if (!view_) return done(false, "pane closed");
        view_->clickRef(QString::fromStdString(ref), page(std::move(done)));
    }
    void typeText(const std::string& text, Done done) override {
        if (!view_) return done(false, "pane closed");
        view_->typeText(QString::fromStdString(text), page(std::move(done)));
    }
    void pressKey(const std::string& key, Done done) override {
        if (!view_) return done(false, "pane closed");
        view_->pressKey(QString::fromStdString(key), page(std::move(done)));
    }
    void screenshotPNG(std::function<void(std::optional<std::string>)> done) override {
        if (!view_) return done(std::nullopt);
        view_->screenshotPNG([done = std::move(done)](std::optional<QByteArray> png) {
            // The string holds raw PNG bytes, zero bytes included, so it must be handled by its
            // length. No value means there is no picture.
            done(png ? std::optional(png->toStdString()) : std::nullopt);
        });
    }

private:
    static BrowserPaneView::PageCompletion page(Done done) {
        // The callback is moved into the closure, which owns it until the view answers.
        return [done = std::move(done)](const BrowserPaneView::PageResult& r) { done(r.ok, r.text.toStdString()); };
    }
    static BrowserPaneView::Completion navigation(NavDone done) {
        return [done = std::move(done)](std::optional<QString> error) {
            // For navigation, no value means success and a string is the error text.
            done(error ? std::optional(error->toStdString()) : std::nullopt);
        };
    }
    // Becomes null when Qt destroys the view, which can happen while a command still holds this
    // wrapper; that is why the methods test it first.
    QPointer<BrowserPaneView> view_;
};

AgentBrowserHostImpl::AgentBrowserHostImpl(std::function<AgentCLIPane*(Pane&)> adapter)
    : adapter_(std::move(adapter)) {}
// Defined here because the header only forward-declares AppAgentBrowser, and destroying the
// entries' unique_ptr needs the complete type.
AgentBrowserHostImpl::~AgentBrowserHostImpl() = default;

bool AgentBrowserHostImpl::builtinBrowser() { return AppSettings::builtinBrowser(); }

// Finds or creates the pane's record and brings its browser up to date. The map does not move its
// nodes, so the pointer holds until a later call erases the record; a browser taken from it lasts
// only until the wrapper is replaced.
AgentBrowserHostImpl::Entry* AgentBrowserHostImpl::entry(AgentCLIPane& cliPane) {
    // Dead panes go first: a new pane could be allocated at an old address and would otherwise
    // inherit that pane's owner and epoch.
    std::erase_if(entries_, [](const auto& e) { return !e.second.pane; });
    // The cast is unchecked, so the panes passed in must be AppCLIPane objects.
    Pane* pane = static_cast<AppCLIPane&>(cliPane).pane();
    if (!pane) return nullptr;
    Entry& e = entries_[pane];
    e.pane = pane;
    BrowserPaneView* view = browserViewOf(*pane);
    // A different view gets a new wrapper, while owner and epoch stay with the pane.
    if (!e.browser || e.browser->view() != view) e.browser = view ? std::make_unique<AppAgentBrowser>(view) : nullptr;
    return &e;
}

AgentBrowser* AgentBrowserHostImpl::browserOf(AgentCLIPane& pane) {
    Entry* e = entry(pane);
    return e ? e->browser.get() : nullptr;
}

int AgentBrowserHostImpl::browserEpoch(AgentCLIPane& pane) {
    Entry* e = entry(pane);
    // 0 stands for a pane that is gone as well as for one openBrowser has not opened.
    return e ? e->epoch : 0;
}

std::optional<std::string> AgentBrowserHostImpl::browserOwner(AgentCLIPane& pane) {
    Entry* e = entry(pane);
    return e ? e->owner : std::nullopt;
}

void AgentBrowserHostImpl::setBrowserOwner(AgentCLIPane& pane, const std::string& owner) {
    // Without a live pane the owner is dropped silently.
    if (Entry* e = entry(pane)) e->owner = owner;
}

std::vector<AgentCLIPane*> AgentBrowserHostImpl::tabPanes(AgentCLIPane& cliPane) {
    std::vector<AgentCLIPane*> out;
    Pane* pane = static_cast<AppCLIPane&>(cliPane).pane();
    if (!pane || !pane->session()) return out;
    // The list includes the asking pane itself. A pane without a session gives an empty list.
    for (const auto& p : pane->session()->panes) out.push_back(adapter_(*p));
    return out;
}

std::optional<AgentBrowserHost::Clock::time_point> AgentBrowserHostImpl::lastUserKeyInWindow(AgentCLIPane& cliPane) {
    Pane* pane = static_cast<AppCLIPane&>(cliPane).pane();
    WebPanesHost& host = webPanesHost();
    TabHost* window = pane ? host.window(*pane) : nullptr;
    if (!window) return std::nullopt;
    std::optional<Clock::time_point> last;
    // Looks through the panes of each session in the window, not just the asking pane's tab, and
    // keeps the latest time. Panes without an inject target are skipped.
    for (const auto& session : window->sessions())
        for (const auto& p : session->panes)
            // Through the target's interface: the view's own readers are the program's.
            if (const InjectTarget* target = host.injectTarget(*p);
                target && (!last || target->lastUserKeyAt() > *last))
                last = target->lastUserKeyAt();
    return last;
}

int AgentBrowserHostImpl::browserPaneCount() {
    // Stays 0 when there is no window host.
    int count = 0;
    if (WindowHost* app = webPanesHost().windows())
        for (const auto& pane : app->sidebarOrderedPanes())
            if (pane->content() == Pane::Content::browser) ++count;
    return count;
}

// Opens a browser pane in the caller's window and records who owns it. Null means the caller has
// no window or the pane could not be opened, and in both cases nothing has been marked or saved.
AgentCLIPane* AgentBrowserHostImpl::openBrowser(AgentCLIPane& caller, const std::optional<std::string>& device,
                                                const std::string& owner) {
    Pane* from = static_cast<AppCLIPane&>(caller).pane();
    WebPanesHost& host = webPanesHost();
    TabHost* window = from ? host.window(*from) : nullptr;
    if (!window) return nullptr;
    Pane* opened = openBrowserPane(*window, *from, std::nullopt, device, true, true);
    if (!opened) return nullptr;
    host.markAgentOwned(*opened);
    AgentCLIPane* cliPane = adapter_(*opened);
    // entry() creates the new pane's record, and the epoch goes from 0 to 1, which sets it apart
    // from panes this method did not open.
    if (Entry* e = entry(*cliPane)) {
        e->owner = owner;
        ++e->epoch;
    }
    // Requested last, after the pane has been marked as the agent's.
    if (WindowHost* app = host.windows()) app->saveWindowsSoon();
    return cliPane;
}

// Only puts the path together; the folder is not created here.
std::string AgentBrowserHostImpl::shotFolder() { return base::appDataFolder() + "/browser-shots"; }

// `bytes` must not be negative, as the cast would turn it into a huge count.
std::string AgentBrowserHostImpl::randomHex(int bytes) { return panes::randomHex(static_cast<std::size_t>(bytes)); }

}  // namespace tarnwick
