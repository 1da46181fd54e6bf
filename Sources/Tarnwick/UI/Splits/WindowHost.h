#pragma once
// What panes, panels and windows may ask of the application about its
// windows, without the application delegate's header: the list, saving it,
// telling a remote viewer and the companion, tear-offs, the window the
// companion embeds from, and whether it quits. The delegate is the one host;
// there is none before its launch passed the single-instance check. Main
// thread.

#include <memory>
#include <vector>

#include <QPoint>

namespace tarnwick {

class Pane;
class Session;
class TabHost;
class TerminalWindowController;

class WindowHost {
public:
    static WindowHost* shared();

    // The open windows, in the order they were opened.
    virtual std::vector<TerminalWindowController*> controllers() const = 0;
    // The same windows, as what their tabs may ask of them.
    virtual std::vector<TabHost*> tabHosts() const = 0;
    virtual std::vector<std::shared_ptr<Pane>> sidebarOrderedPanes() const = 0;
    // Saves the windows one second after the last call.
    virtual void saveWindowsSoon() = 0;
    // A pane's look in a list changed (a code flip, its agent's
    // presentation): a remote viewer's list of panes follows.
    virtual void panesChanged() = 0;
    // A pane's agent presented something new: the companion's cards follow.
    virtual void agentPresentationChanged() = 0;
    // A new window with one tab, shown.
    virtual TerminalWindowController* newWindow() = 0;
    // A bare window for a tear-off: registered, not shown.
    virtual TerminalWindowController* makeTearOffWindow() = 0;
    // Tears a tab off and shows it with its top-left corner at `at`.
    virtual void tearOff(Session& session, QPoint at) = 0;
    // The first window, made (not shown) when there is none.
    virtual TerminalWindowController* controllerForEmbedding() = 0;
    // Quitting: panes shut down now detach from their keepers.
    virtual bool terminating() const = 0;

protected:
    static void setShared(WindowHost* host);
    ~WindowHost() = default;
};

}  // namespace tarnwick
