// The typed-line mirror: its hooks into the view, its checks against the
// grid once output settles and its recovery from the grid. The grid is read
// as text (wide characters' second halves skipped, clusters spelled out), as
// the mirror holds what was typed. The prompt marks
// that start it arrive in SuggestingTerminalViewMarks.cpp.
#include <QPointer>
#include <QTimer>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/TypedLine/PasteNormalizer.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"

namespace tarnwick {

// The mirror reaches the view only through these callbacks. They hold a bare this, so the host
// must not be called once the view is gone.
CommandLineMirror::Host SuggestingTerminalView::mirrorHost() {
    CommandLineMirror::Host host;
    host.shellForeground = [this] { return isShellForeground(); };
    host.secretInput = [this] { return isSecretInput(); };
    host.probeSecretNow = [this] { probeSecretNow(); };
    host.recordHistory = [this](const std::string& command) { HistoryStore::shared().record(command, d_->paneCwd); };
    host.suggestNext = [](const std::string& command) { return HistoryStore::shared().suggestNext(command); };
    host.commandExecuted = [this](const std::string& command) {
        if (callbacks_.onCommandExecuted) callbacks_.onCommandExecuted(command);
    };
    // Passing false reads the whole wrapped line, past the cursor, so a command run with the
    // cursor in its middle still comes back complete.
    host.gridCommand = [this] { return gridLineFromPromptEnd(false); };
    host.hideGhost = [this] { features_.lineReset(); };
    host.log = [this](const std::string& line) { gdlog(line); };
    return host;
}

void SuggestingTerminalView::notePastedString(const std::string& text) {
    std::optional<std::string> collapsed;
    if (text.find_first_of("\r\n") != std::string::npos) collapsed = PasteNormalizer::collapseContinuations(text);
    mirror_.notePastedString(text, collapsed);
    // Only a non-empty paste on one line is reported here as a line change; one with a line break
    // is left to the mirror, collapsed or not.
    if (!collapsed && !text.empty() && text.find_first_of("\r\n") == std::string::npos) features_.lineChanged();
}

void SuggestingTerminalView::noteInjectedIntoShell(const std::string& text, bool endedWithEnter) {
    mirror_.noteInjected(text, endedWithEnter);
    features_.lineChanged();
}

// Looks only at the text left of the cursor on its own row. With "~/src $ " and the cursor at
// column 8 it answers true; once "ls" is typed the text ends in "ls" and it answers false.
bool SuggestingTerminalView::cursorRowEndsInPrompt() {
    return withTerminalState([&] {
        ansiloom::Terminal& t = getTerminal();
        const ansiloom::BufferLine* line = t.getLine(t.buffer().y());
        if (!line) return false;
        const std::string head = GridText::text(t, *line, false, 0, t.buffer().x());
        for (const std::string_view suffix : {"% ", "$ ", "❯ ", "> "})
            if (head.ends_with(suffix)) return true;
        return false;
    });
}

void SuggestingTerminalView::notePromptEndFromCursor() {
    if (!isShellForeground() || isSecretInput()) return;
    if (withTerminalState([&] { return getTerminal().isCurrentBufferAlternate(); })) return;
    const bool empty = mirror_.mirror && mirror_.mirror->empty();
    // Goes on in two cases: the mirror is an empty string, or it is unset and the cursor sits
    // right after a prompt. With "ls" in the mirror the cursor is already past the prompt's end,
    // and storing it would cut off typed text.
    if (!empty && !(!mirror_.mirror && cursorRowEndsInPrompt())) return;
    const auto [x, y] =
        withTerminalState([&] { return std::pair(getTerminal().buffer().x(), getTerminal().buffer().y()); });
    mirror_.promptEndCol = x;
    mirror_.promptEndRow = y;
    gdlog("promptEnd: from cursor col=" + std::to_string(x) + " row=" + std::to_string(y) +
          " mirror=" + CommandLineMirror::logText(mirror_.mirror));
}

// Reads the typed line from the stored prompt column, finding its first row from the cursor rather
// than from promptEndRow. Gives nullopt without a stored column, on the alternate screen, or when
// the text fails the checks at the end.
std::optional<std::string> SuggestingTerminalView::gridLineFromPromptEnd(bool upToCursor) {
    const std::optional<int> startCol = mirror_.promptEndCol;
    if (!startCol) return std::nullopt;
    std::optional<std::string> text = withTerminalState([&]() -> std::optional<std::string> {
        ansiloom::Terminal& t = getTerminal();
        if (t.isCurrentBufferAlternate()) return std::nullopt;
        const int cursorRow = t.buffer().y();
        const int cursorCol = t.buffer().x();
        int start = cursorRow;
        // A wrapped row continues the one above it. With the cursor on row 7 and rows 6 and 7
        // wrapped, start goes from 7 to 6 to 5 and stops there, as row 5 is not wrapped.
        while (start > 0) {
            const ansiloom::BufferLine* line = t.getLine(start);
            if (!line || !line->isWrapped()) break;
            --start;
        }
        std::string out;
        if (upToCursor) {
            if (cursorRow == start && cursorCol < *startCol) return std::nullopt;
            for (int row = start; row <= cursorRow; ++row) {
                const ansiloom::BufferLine* line = t.getLine(row);
                if (!line) return std::nullopt;
                // Only the first row skips the prompt and only the last stops at the cursor. With
                // start 5, prompt column 10 and the cursor at row 6, column 4, row 5 is read from
                // column 10 and row 6 from 0 to 4.
                out += GridText::text(t, *line, false, row == start ? *startCol : 0, row == cursorRow ? cursorCol : -1);
            }
        } else {
            for (int row = start; row < t.rows(); ++row) {
                const ansiloom::BufferLine* line = t.getLine(row);
                // The first row that is not a continuation ends the command, so output below it is
                // not taken in.
                if (!line || (row > start && !line->isWrapped())) break;
                out += GridText::text(t, *line, true, row == start ? *startCol : 0);
            }
        }
        return out;
    });
    if (!text) return std::nullopt;
    const std::string_view trimmed = agenttext::trimBlanksTabs(*text);
    // Blank text, 500 characters or more, and anything holding a secret give nullopt, so they
    // reach neither the mirror nor the gridCommand caller.
    if (trimmed.empty() || CommandLineMirror::characterCount(trimmed) >= terminalview::maxGridCommandChars ||
        !CommandSafety::isCleanSingleLine(trimmed, terminalview::maxGridCommandBytes) ||
        SecretGuard::containsSecret(trimmed))
        return std::nullopt;
    // The limits are measured on the trimmed text, but a read up to the cursor returns it
    // untrimmed: the space typed after "git " is part of the line the mirror must match.
    return upToCursor ? *text : std::string(trimmed);
}

void SuggestingTerminalView::tryRecoverFromPrompt() {
    if (mirror_.mirror || !isShellForeground() || hasMarkedText() || isSecretInput()) return;
    // A timer never waits for the parser: while it holds the lock (a slice,
    // a picture being placed) the look is put off.
    bool alternate = false;
    if (!host().tryWithTerminalState([&] { alternate = getTerminal().isCurrentBufferAlternate(); })) {
        // The retry runs only if recoverGen is still the same when the timer fires; a newer
        // generation makes this look stale.
        const std::int64_t generation = d_->recoverGen;
        QPointer<SuggestingTerminalView> self(this);
        QTimer::singleShot(terminalview::gridRetryMs, this, [self, generation] {
            if (self && self->d_->recoverGen == generation) self->tryRecoverFromPrompt();
        });
        return;
    }
    if (alternate) return;
    if (cursorRowEndsInPrompt()) {
        gdlog("recover: prompt detected — mirror \"\"");
        // Set before the call below, which then takes its empty-mirror branch and need not read
        // the row for a prompt again.
        mirror_.mirror = std::string();
        notePromptEndFromCursor();
        return;
    }
    tryRecoverMirrorFromGrid();
}

// Rebuilds an unset mirror from the text up to the cursor, so it first makes sure nothing follows
// the cursor. In "git status" with the cursor after "st", the mirror would otherwise become "git
// st".
void SuggestingTerminalView::tryRecoverMirrorFromGrid() {
    if (mirror_.mirror || mirror_.secretTurn || !mirror_.promptEndCol) return;
    const bool cursorAtEnd = withTerminalState([&] {
        ansiloom::Terminal& t = getTerminal();
        const ansiloom::BufferLine* line = t.getLine(t.buffer().y());
        if (!line || !agenttext::trimBlanksTabs(GridText::text(t, *line, true, t.buffer().x())).empty()) return false;
        // At a row's end the rest of the line may go on in a wrapped row below; a missing row
        // counts as no continuation.
        const ansiloom::BufferLine* below = t.getLine(t.buffer().y() + 1);
        return !(below && below->isWrapped());
    });
    if (!cursorAtEnd) return;
    if (std::optional<std::string> text = gridLineFromPromptEnd(true)) {
        gdlog("recover: mirror from grid " + CommandLineMirror::logText(text));
        mirror_.mirror = std::move(text);
        features_.lineRecovered();
    }
}

bool SuggestingTerminalView::mirrorVerifyPending() const { return d_->verifyArmed; }

int SuggestingTerminalView::mirrorVerifiesRun() const { return d_->verifiesRun; }

void SuggestingTerminalView::armMirrorVerify(int delayMs) {
    const std::int64_t generation = d_->verifyGen;
    QPointer<SuggestingTerminalView> self(this);
    QTimer::singleShot(delayMs, this, [self, generation] {
        if (self) self->runMirrorVerify(generation);
    });
}

void SuggestingTerminalView::runMirrorVerify(std::int64_t generation) {
    if (generation != d_->verifyGen) {
        // More output came: check once it has been quiet for the full time.
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now() - activity_.lastChunkAt);
        // If the last chunk came 120 ms ago, the next look is in 180 ms; at 290 ms the remaining
        // 10 is raised to 50. The new timer takes the current generation, and verifyArmed stays
        // set.
        armMirrorVerify(std::max<int>(50, terminalview::mirrorVerifyMs - static_cast<int>(quiet.count())));
        return;
    }
    if (!mirror_.mirror || !mirror_.promptEndCol || !mirror_.promptEndRow || !isShellForeground() || hasMarkedText() ||
        isSecretInput()) {
        d_->verifyArmed = false;
        ++d_->verifiesRun;
        return;
    }
    const int col = *mirror_.promptEndCol;
    const int row = *mirror_.promptEndRow;
    std::optional<std::string> grid;
    const bool read = host().tryWithTerminalState([&] {
        ansiloom::Terminal& t = getTerminal();
        // Leaves grid unset when the cursor has left the prompt's row, so a line that has wrapped
        // onto another row is not compared.
        if (t.isCurrentBufferAlternate() || t.buffer().y() != row || t.buffer().x() < col) return;
        if (const ansiloom::BufferLine* line = t.getLine(row))
            grid = GridText::text(t, *line, false, col, t.buffer().x());
    });
    // The parser holds the lock: checked again shortly, still armed.
    if (!read) return armMirrorVerify(terminalview::gridRetryMs);
    d_->verifyArmed = false;
    ++d_->verifiesRun;
    if (!grid) return;
    // The recovery returns at once while the mirror is set, so it rebuilds only if verify has
    // cleared it.
    if (mirror_.verify(*grid) == CommandLineMirror::Verify::recover) tryRecoverMirrorFromGrid();
}

}  // namespace tarnwick
