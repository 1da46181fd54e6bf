#pragma once
// The web panes (browser, code editor, markdown) as the rest of the
// application reaches them. They render through the web engine, which is
// large to load, so they live in a library of their own that the first call
// of `get()` loads: a launch with only terminals never loads the engine. The
// library reaches the program back through the host it is handed then
// (WebPanesHost.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/Core/Panes/SavedLayout.h"

class QUrl;
class QWidget;

namespace tarnwick {

class AgentBrowserHost;
class AgentCLIPane;
class CodeEditor;
class Pane;
class PaneBody;
class TabHost;
class TestDriver;

class WebPanes {
public:
    virtual ~WebPanes() = default;

    // The library's panes, loaded at the first call. When it cannot be
    // loaded, a stand-in whose panes say why (and keep their saved state).
    static WebPanes& get();
    // Null until something needed the library: what only acts on existing
    // web panes asks this instead of loading it.
    static WebPanes* loaded();

    virtual std::unique_ptr<PaneBody> makeBrowserPaneBody(const panes::SavedLayout::Pane& leaf) = 0;
    virtual std::unique_ptr<PaneBody> makeCodeEditorPaneBody(const panes::SavedLayout::Pane& leaf) = 0;
    virtual std::unique_ptr<PaneBody> makeMarkdownPaneBody(const panes::SavedLayout::Pane& leaf) = 0;
    // A terminal's code flip: an editor of `root`, a child of `parent`.
    virtual CodeEditor* makeCodeEditor(const std::string& root, QWidget* parent) = 0;

    // Every browser pane, the restored ones too, is tied to its pane.
    virtual void wireBrowserCallbacks(Pane& pane) = 0;
    virtual Pane* openBrowserPane(TabHost& window, Pane& from, std::optional<std::string> url,
                                  std::optional<std::string> device, bool ephemeral, bool agentInvoked) = 0;
    virtual void focusBrowserURLField(Pane& browser) = 0;
    virtual void openPreviewBrowser(TabHost& window, Pane& from, std::uint16_t port) = 0;
    // A document's link: into a browser pane beside `from`, or, with the pane
    // gone, to the desktop when it may go there.
    virtual void openDocumentLink(Pane* from, const QUrl& url) = 0;
    // A drag over the window: the browsers' pages stop taking the pointer.
    virtual void suspendBrowsersForDrag() = 0;
    virtual void resumeBrowsersAfterDrag() = 0;

    virtual std::unique_ptr<AgentBrowserHost> makeAgentBrowserHost(std::function<AgentCLIPane*(Pane&)> adapter) = 0;
    // The test driver's code, markdown and browser commands.
    virtual void registerDriverCommands(TestDriver& driver) = 0;
};

}  // namespace tarnwick
