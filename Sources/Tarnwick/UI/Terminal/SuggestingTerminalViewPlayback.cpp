// A pane that plays a recording back: the recording's output is drawn, and
// keys steer the player instead of reaching any process.
#include <QKeyEvent>

#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"

namespace tarnwick {

void SuggestingTerminalView::beginPlayback() {
    // The replay guard already keeps input, bells, notices and clipboard
    // writes away from a process; a player wants exactly that.
    d_->keeperReplayActive = true;
    ++d_->ptyGeneration;
}

// Gives a key to the playback controls; always true (taken).
bool SuggestingTerminalViewPrivate::handOverToPlayback(const QKeyEvent& event) {
    const QString text = event.text();
    if (callbacks.playbackControls && !text.isEmpty()) {
        const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
                                   ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                                   : text.at(0).unicode();
        callbacks.playbackControls(first);
    }
    return true;
}

}  // namespace tarnwick
