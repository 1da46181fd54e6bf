// The web panes' side of `WebPanes`: the library's entry point keeps the
// program's host and hands the application these, after registering the
// editor pages' scheme, which must exist before the first web engine object.

#include "Tarnwick/UI/Browser/AgentBrowserHost.h"
#include "Tarnwick/UI/Browser/BrowserDragSuspension.h"
#include "Tarnwick/UI/Browser/BrowserLinkOpening.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/WebEngineRendering.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneContent.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/EditorSchemeHandler.h"
#include "Tarnwick/UI/Markdown/MarkdownPaneContent.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"
#include "Tarnwick/UI/WebPanesEntry/WebDriverCommands.h"

namespace tarnwick {

namespace {

// Borrowed, not owned: the entry point sets it on each call, and the host has to outlive every use
// of webPanesHost().
WebPanesHost* programHost = nullptr;

// Holds no state of its own: its methods forward to the free functions and classes of the web
// panes, so one object serves the whole program.
class LoadedWebPanes final : public WebPanes {
public:
    std::unique_ptr<PaneBody> makeBrowserPaneBody(const panes::SavedLayout::Pane& leaf) override {
        // The qualified name matters: unqualified, it would find this method itself and not the
        // free function. The same goes for the other forwarding methods that share a name with
        // their target.
        return tarnwick::makeBrowserPaneBody(leaf);
    }
    std::unique_ptr<PaneBody> makeCodeEditorPaneBody(const panes::SavedLayout::Pane& leaf) override {
        return tarnwick::makeCodeEditorPaneBody(leaf);
    }
    std::unique_ptr<PaneBody> makeMarkdownPaneBody(const panes::SavedLayout::Pane& leaf) override {
        return tarnwick::makeMarkdownPaneBody(leaf);
    }
    CodeEditor* makeCodeEditor(const std::string& root, QWidget* parent) override {
        // A plain pointer in Qt's manner: a parent, when given, owns the view and deletes it.
        return new CodeEditorPaneView(root, parent);
    }
    void wireBrowserCallbacks(Pane& pane) override { tarnwick::wireBrowserCallbacks(pane); }
    Pane* openBrowserPane(TabHost& window, Pane& from, std::optional<std::string> url,
                          std::optional<std::string> device, bool ephemeral, bool agentInvoked) override {
        return tarnwick::openBrowserPane(window, from, std::move(url), std::move(device), ephemeral, agentInvoked);
    }
    void focusBrowserURLField(Pane& browser) override {
        // A pane without a browser view is left alone.
        if (BrowserPaneView* view = browserViewOf(browser)) view->focusURLField(true);
    }
    void openPreviewBrowser(TabHost& window, Pane& from, std::uint16_t port) override {
        tarnwick::openPreviewBrowser(window, from, port);
    }
    // A link with a pane to start from opens in a browser pane; without one there is no place to
    // open it beside, so it goes outside.
    void openDocumentLink(Pane* from, const QUrl& url) override {
        if (from)
            openLinkInBrowserPane(*from, url);
        else
            openLinkOutside(url);
    }
    void suspendBrowsersForDrag() override { BrowserDragSuspension::suspend(); }
    void resumeBrowsersAfterDrag() override { BrowserDragSuspension::resume(); }
    std::unique_ptr<AgentBrowserHost> makeAgentBrowserHost(std::function<AgentCLIPane*(Pane&)> adapter) override {
        // The adapter is moved into the new host, which the caller owns.
        return std::make_unique<AgentBrowserHostImpl>(std::move(adapter));
    }
    void registerDriverCommands(TestDriver& driver) override {
        registerCodeCommands(driver);
        registerMarkdownCommands(driver);
        registerBrowserCommands(driver);
    }
};

}  // namespace

WebPanesHost& webPanesHost() {
    // Linked into a test, the library may be used before the program asked
    // for its panes: asking now hands it the host.
    if (!programHost) WebPanes::get();
    // Relies on the call above having reached the entry point, which sets the pointer before it
    // does anything else.
    return *programHost;
}

}  // namespace tarnwick

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name, and default
// visibility exports it even from a library built with hidden symbols. The host is stored on each
// call, ahead of the one-time setup, so a later call can change the host yet gets the same object
// back.
extern "C" __attribute__((visibility("default"))) tarnwick::WebPanes* tarnwickWebPanes(tarnwick::WebPanesHost& host) {
    tarnwick::programHost = &host;
    // The initializer runs once, on the first call, and registers the scheme before the panes
    // exist to create any web view. The object is never deleted, so no destructor of it runs while
    // the program exits.
    static tarnwick::LoadedWebPanes* panes = [] {
        tarnwick::webengine::chooseRendering();
        tarnwick::EditorSchemeHandler::registerScheme();
        return new tarnwick::LoadedWebPanes;
    }();
    return panes;
}
