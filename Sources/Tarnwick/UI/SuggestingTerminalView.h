#pragma once
// The pane's terminal view. Until the assisted view exists it adds only what
// a pane needs: a one-shot call at the first layout inside a window, the
// foreground program and the shell's folder sampled after output (at most
// every half second), and a way for window shortcuts to get past the view,
// which otherwise hands every chord to the program.

#include <functional>
#include <optional>
#include <string>

#include <QAction>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>

#include "Ansiloom/View/LocalProcessTerminalView.h"

namespace tarnwick {

class SuggestingTerminalView : public ansiloom::view::LocalProcessTerminalView {
    Q_OBJECT
public:
    // Samples of the foreground and the folder are this far apart at most.
    static constexpr int sampleIntervalMs = 500;

    explicit SuggestingTerminalView(QWidget* parent = nullptr);

    // Run once at the first layout in a window with a non-zero width.
    std::function<void()> onFirstLayoutInWindow;
    // The foreground program's name; absent when the shell is in front.
    std::function<void(const std::optional<std::string>&)> onForegroundProcessChanged;
    // The shell's working folder, as the system reports it.
    std::function<void(const std::string&)> onCwdChanged;
    // The window's action for a chord, or an empty function: the chord then
    // goes to the program.
    std::function<std::function<void()>(const QKeySequence&)> windowShortcut;

    // Reads the foreground program and folder now.
    void sampleProcessState();

    // While a kept session replays, the terminal's answers to replayed
    // queries and the user's keys are dropped: the shell saw those queries
    // long ago and must not get stale answers.
    bool keeperReplayActive() const { return keeperReplayActive_; }
    void beginKeeperReplay() { keeperReplayActive_ = true; }
    void endKeeperReplay() { keeperReplayActive_ = false; }
    // While a keeper starts the shell, typed input waits here (bounded) and
    // goes to the shell once it runs, so keys typed into a new pane are kept.
    void awaitProcess() { awaitingProcess_ = true; }
    void processStarted();
    void send(ansiloom::view::TerminalView& source, std::span<const std::uint8_t> data) override;

public Q_SLOTS:
    // The Edit menu's commands, reached by name.
    void copy() { LocalProcessTerminalView::copy(); }
    void paste() { LocalProcessTerminalView::paste(); }
    void selectAll() { LocalProcessTerminalView::selectAll(); }

public:

    // TerminalViewDelegate: output was drawn.
    void rangeChanged(ansiloom::view::TerminalView& source, int startY, int endY) override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTimer sampleTimer_;
    std::optional<std::string> lastForeground_;
    std::string lastCwd_;
    bool sampledOnce_ = false;
    bool keeperReplayActive_ = false;
    bool awaitingProcess_ = false;
    std::vector<std::uint8_t> pendingInput_;
    static constexpr std::size_t pendingInputLimit = 64 * 1024;
    std::function<void()> pendingShortcut_;
    QPointer<QAction> pendingMenuAction_;
};

// The name of a process from /proc/<pid>/comm; nullopt when it is gone.
std::optional<std::string> processName(pid_t pid);
// The folder of /proc/<pid>/cwd.
std::optional<std::string> processCwd(pid_t pid);

}  // namespace tarnwick
