/*
 * Answers the web panes library's questions by forwarding them to the program's panes, sessions
 * and windows. The host keeps no state, so each answer reflects the pane at the moment of the
 * call. Lookups give null, and the calls that open side or agent panes give an empty optional,
 * when there is nothing to return. Opening an agent pane is the one sequence worked out here: the
 * new pane is made and set up before its session shows and focuses it.
 */
#include "Tarnwick/UI/WebPanes/ProgramWebPanesHost.h"

#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/ViewInjectTarget.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"

namespace tarnwick {

namespace {

class ProgramWebPanesHost final : public WebPanesHost {
public:
    PaneBody* body(const Pane& pane) override { return pane.body(); }
    void setBody(Pane& pane, std::unique_ptr<PaneBody> body) override { pane.setBody(std::move(body)); }
    std::string title(const Pane& pane) override { return pane.displayTitle(); }
    QWidget* card(const Pane& pane) override { return pane.container(); }
    QWidget* focusTarget(const Pane& pane) override { return pane.focusTarget(); }
    panes::Extent extent(const Pane& pane) override { return pane.splitPixels(); }
    bool isWide(const Pane& pane) override { return panes::splitIsWide(pane.splitPixels()); }
    SuggestingTerminalView* terminal(const Pane& pane) override { return TerminalPaneBody::viewOf(pane); }
    InjectTarget* injectTarget(const Pane& pane) override { return injectTargetOf(TerminalPaneBody::viewOf(pane)); }
    void nameForAgents(Pane& pane) override { pane.ensureCliID(); }
    void markAgentOwned(Pane& pane) override { pane.markAgentOwned(); }
    // Null both for a pane that has no body yet and for a body that reports no editor.
    CodeEditor* codeEditor(const Pane& pane) override { return pane.body() ? pane.body()->codeEditor() : nullptr; }
    CodeEditor* codeFlip(const Pane& pane) override { return TerminalCodeFlip::editorOf(pane); }
    bool codeFlipShown(const Pane& pane) override { return TerminalCodeFlip::shown(pane); }
    void setCodeFlip(Pane& pane, bool on) override {
        // A pane without a code flip is left as it is.
        if (TerminalCodeFlip* flip = TerminalCodeFlip::of(pane)) flip->set(on);
    }
    Pane* pane(const std::string& id) override {
        // An unknown id, or a session that is not a Pane, gives null. The shared pointer ends with
        // this statement, so the result does not keep the pane alive.
        return std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(id)).get();
    }
    void focus(Pane& pane) override {
        // A pane that is in no session cannot be focused through one, so the call does nothing.
        if (pane.session()) pane.session()->focusPane(pane);
    }

    std::optional<Opened> openSidePane(Pane& from, PaneContent content,
                                       const std::function<void(Pane&)>& setup) override {
        auto placed = placeSidePane(from, content, setup);
        if (!placed) return std::nullopt;
        return Opened{.pane = placed->pane, .dir = placed->dir};
    }
    std::optional<Opened> openAgentPane(TabHost& window, Pane& from, PaneContent content,
                                        const std::function<void(Pane&)>& setup) override {
        // The source's own session comes first; the window's active one stands in only when the
        // source has none. With neither, no pane is made and setup never runs.
        Session* session = from.session() ? from.session().data() : window.activeSession();
        if (!session) return std::nullopt;
        // Beside a wide source, below a tall one.
        const bool sideBySide = panes::splitIsWide(from.splitPixels());
        auto pane = Pane::make(session, content);
        takeSourceFolder(*pane, from);
        // Runs before the insert, so the caller's changes, made on top of the folder taken from
        // the source, are in place when the pane joins the session.
        setup(*pane);
        session->insert(pane, sideBySide ? PaneDropEdge::right : PaneDropEdge::bottom, from);
        session->focusPane(*pane);
        window.sidebarNeedsReload();
        // The direction must agree with the edge used for the insert: a wide source gives the
        // right edge and "right", otherwise the bottom edge and "down". The pointer does not own
        // the pane.
        return Opened{.pane = pane.get(), .dir = sideBySide ? "right" : "down"};
    }
    Pane* openMarkdown(Pane& from, std::optional<std::string> path) override {
        return openMarkdownPane(from, std::move(path));
    }
    Pane* openCodeEditor(Pane& from, const std::string& root) override { return openCodeEditorPane(from, root); }
    bool openCodeFile(Pane& from, const std::string& path, std::optional<int> line) override {
        return openCodeFileFromTerminal(from, path, line);
    }

    TabHost* window(const Pane& pane) override { return pane.session() ? TabHost::of(*pane.session()) : nullptr; }
    WindowHost* windows() override { return WindowHost::shared(); }
};

}  // namespace

WebPanesHost& programWebPanesHost() {
    // Built at the first call and kept until the program exits, so the library can hold on to the
    // reference.
    static ProgramWebPanesHost host;
    return host;
}

}  // namespace tarnwick
