#pragma once
// A terminal view's prompt marks at work: the marks kept from the shell's
// OSC 133 events, the failure bars and duration chips over the visible
// rows (redrawn at most once per main-loop turn), jumping between prompts,
// copying the last command's output and typing a recorded command again.
// The rules are PromptGutter's; this class reads the grid and draws. Owned
// by its view, which it reaches through the feature host; main thread.

#include <cstdint>
#include <optional>
#include <string>

#include <QPointer>

#include <nlohmann/json_fwd.hpp>

#include "Tarnwick/Core/Prompts/PromptGutter.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterLayers.h"

class QAction;

namespace tarnwick {

class TerminalFeatureHost;

class PromptGutterController {
public:
    // Copying reads at most this many rows of one command's output.
    static constexpr int maxCopyRows = 2000;

    explicit PromptGutterController(TerminalFeatureHost& host);
    ~PromptGutterController();

    const PromptMarks& marks() const { return book_.marks; }
    int marksCols() const { return book_.cols; }

    // One mark; `start` only matters for C, `endedNs` for D.
    void apply(const ansiloom::PromptEvent& event, const PromptGutter::CommandStart& start,
               std::optional<std::uint64_t> endedNs);
    // The window's clear command emptied the buffer.
    void bufferCleared();
    // Queues one redraw; any number of calls within a turn cost one.
    void updateGutter();
    // For a caller already running after the turn: redraws now, unless a
    // queued redraw is still to come.
    void redrawUnlessQueued();
    bool showsAnything() const;
    // A redraw queued or put off while the parser held the grid.
    bool redrawPending() const { return updatePending_ || retryPending_; }
    void jump(int direction);
    void copyLastOutput();
    // The context menu's rerun item: its data is the command line.
    void rerun(const QAction* item);

    FailureGutterLayer* gutter() const { return gutter_; }
    DurationChipHost* chips() const { return chips_; }
    nlohmann::json diagnostics() const;

    // When the parser met the mark, on the steady clock (now for a mark that
    // carries no time): a main thread busy after Return hands C over late,
    // and a duration taken at hand-over came out short.
    static std::uint64_t markTimeNs(const ansiloom::PromptEvent& event);

private:
    void redraw();
    void hideAll();

    TerminalFeatureHost& host_;
    PromptGutter::MarkBook book_;
    bool updatePending_ = false;
    bool retryPending_ = false;
    QPointer<FailureGutterLayer> gutter_;
    QPointer<DurationChipHost> chips_;
};

}  // namespace tarnwick
