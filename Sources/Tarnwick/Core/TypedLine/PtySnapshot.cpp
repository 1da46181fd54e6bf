/*
 * Reads the pseudo-terminal's flags and two terminal modes into a snapshot. The probe object keeps
 * the latest snapshot and the time it was taken, so that a refresh can report the step into a
 * password prompt.
 */
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"

#include <termios.h>

#include "Ansiloom/Terminal/Terminal.h"

namespace tarnwick {

PtySnapshot PtySnapshot::probe(int childfd, const ansiloom::Terminal& terminal) {
    PtySnapshot snapshot;
    termios attributes{};
    // On failure echoOff stays false and icanon true, so readsSecret gives false.
    if (childfd >= 0 && tcgetattr(childfd, &attributes) == 0) {
        snapshot.echoOff = (attributes.c_lflag & ECHO) == 0;
        snapshot.icanon = (attributes.c_lflag & ICANON) != 0;
    }
    snapshot.altBuffer = terminal.isCurrentBufferAlternate();
    snapshot.bracketedPaste = terminal.modes.bracketedPasteMode;
    return snapshot;
}

PtyStateProbe::PtyStateProbe(Clock clock) : clock_(std::move(clock)) {}

bool PtyStateProbe::due() const { return !probedAt_ || clock_() - *probedAt_ > minInterval; }

bool PtyStateProbe::refresh(int childfd, const ansiloom::Terminal& terminal) {
    if (!due()) return false;
    return refreshNow(childfd, terminal);
}

bool PtyStateProbe::refreshNow(int childfd, const ansiloom::Terminal& terminal) {
    probedAt_ = clock_();
    // Kept for the comparison below: a prompt still open at the next probe returns false.
    const PtySnapshot previous = current_;
    current_ = PtySnapshot::probe(childfd, terminal);
    return current_.readsSecret() && !previous.readsSecret();
}

}  // namespace tarnwick
