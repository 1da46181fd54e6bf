#pragma once
// The behaviour settings a pane's terminal follows: Alt as Meta, the
// scrollback size, the width of regional indicators, the cursor style, and
// whether programs may read the screen back (title reports, checksums,
// clipboard reads).
// The view follows some itself; the rest a local pane applies to its own
// engine, and a kept session whose keeper holds the terminal state hears
// them in a resize frame (TerminalKeeperSession). Main thread.

#include <cstdint>

#include "Ansiloom/Terminal/TerminalOptions.h"
#include "TarnwickKeeperProto/KeeperMessages.h"

namespace tarnwick {
class SuggestingTerminalView;
}

namespace tarnwick::panes {

struct BehaviorSettings {
    bool optionAsMeta = true;
    std::int64_t scrollback = 10000;
    bool narrowIndicators = false;
    ansiloom::CursorStyle cursorStyle = ansiloom::CursorStyle::blinkBlock;
    bool screenReads = false;

    // What the store holds now ("optionMeta", "scrollback", "riNarrow",
    // the cursor shape and blink, "screenReads").
    static BehaviorSettings stored();
    // The settings fields of a resize frame.
    void addTo(keeperproto::Size& size) const;
};

// Alt as Meta and screen reads, which the view itself follows.
void applyViewBehavior(SuggestingTerminalView& view, const BehaviorSettings& settings);
// Scrollback, cursor style and indicator width, to the view's own engine.
void applyEngineBehavior(SuggestingTerminalView& view, const BehaviorSettings& settings);

}  // namespace tarnwick::panes
