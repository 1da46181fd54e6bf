#pragma once
// What the web panes ask of the program that loads them: the parts of a pane
// they show in or beside, the panes they open, the windows that hold them.
// The program implements it (ProgramWebPanesHost.h) and hands it to the
// library's entry point, which keeps it for the library's life: the library
// reaches the program's panes, tabs and windows through it alone, never by
// their symbols, so neither side's layout is the other's business. A pane is
// a handle here, whose parts only the program knows. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/Core/Panes/WideMode.h"
#include "Tarnwick/UI/Panes/PaneContent.h"

class QWidget;

namespace tarnwick {

class CodeEditor;
class InjectTarget;
class Pane;
class PaneBody;
class SuggestingTerminalView;
class TabHost;
class WebPanes;
class WindowHost;

class WebPanesHost {
public:
    // --- A pane
    virtual PaneBody* body(const Pane& pane) = 0;
    virtual void setBody(Pane& pane, std::unique_ptr<PaneBody> body) = 0;
    virtual std::string title(const Pane& pane) = 0;
    // The pane's card, and what takes the keyboard in it.
    virtual QWidget* card(const Pane& pane) = 0;
    virtual QWidget* focusTarget(const Pane& pane) = 0;
    // Its size in its tab's split, and whether it is wider than tall there.
    virtual panes::Extent extent(const Pane& pane) = 0;
    virtual bool isWide(const Pane& pane) = 0;
    // Its terminal view, when it has one, and what types into it.
    virtual SuggestingTerminalView* terminal(const Pane& pane) = 0;
    virtual InjectTarget* injectTarget(const Pane& pane) = 0;
    // Agents may name it from now on; it is an agent's own.
    virtual void nameForAgents(Pane& pane) = 0;
    virtual void markAgentOwned(Pane& pane) = 0;
    // A code editor pane's editor, and a terminal's code flip (its editor,
    // made on first use, and whether it shows).
    virtual CodeEditor* codeEditor(const Pane& pane) = 0;
    virtual CodeEditor* codeFlip(const Pane& pane) = 0;
    virtual bool codeFlipShown(const Pane& pane) = 0;
    virtual void setCodeFlip(Pane& pane, bool on) = 0;
    // The pane with this id, among every tab's; null when there is none.
    virtual Pane* pane(const std::string& id) = 0;
    virtual void focus(Pane& pane) = 0;

    // --- Panes opened beside `from`; `setup` makes the new pane's body
    // before it joins the tab.
    struct Opened {
        Pane* pane = nullptr;
        std::string dir;  // "right", "down" or "tab"
    };
    // Where every side pane goes: beside a source that keeps 40 × 8 on each
    // side, else a new tab after its own; none without a tab or window.
    virtual std::optional<Opened> openSidePane(Pane& from, PaneContent content,
                                               const std::function<void(Pane&)>& setup) = 0;
    // Where an agent's pane goes: never a tab, beside a wide source and
    // below a tall one; none without a tab.
    virtual std::optional<Opened> openAgentPane(TabHost& window, Pane& from, PaneContent content,
                                                const std::function<void(Pane&)>& setup) = 0;
    virtual Pane* openMarkdown(Pane& from, std::optional<std::string> path) = 0;
    virtual Pane* openCodeEditor(Pane& from, const std::string& root) = 0;
    virtual bool openCodeFile(Pane& from, const std::string& path, std::optional<int> line) = 0;

    // --- Windows
    // The window showing the pane's tab, if it is in one.
    virtual TabHost* window(const Pane& pane) = 0;
    // Every window, as the application holds them; null before the launch.
    virtual WindowHost* windows() = 0;

protected:
    ~WebPanesHost() = default;
};

// Inside the web panes library: the host its entry point was handed.
WebPanesHost& webPanesHost();

}  // namespace tarnwick

// The library's entry point: its panes, given the program's side.
extern "C" tarnwick::WebPanes* tarnwickWebPanes(tarnwick::WebPanesHost& host);
