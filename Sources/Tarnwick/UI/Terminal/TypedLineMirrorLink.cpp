// The typed-line mirror's hooks into its view, its checks against the grid
// once output settles and its recovery from the grid. The grid is read
// as text (wide characters' second halves skipped, clusters spelled out), as
// the mirror holds what was typed. The prompt marks
// that start it arrive in SuggestingTerminalViewMarks.cpp.
#include "Tarnwick/UI/Terminal/TypedLineMirrorLink.h"

#include <QTimer>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/Grid/AgentGridReads.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/TypedLine/PasteNormalizer.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"
#include "Tarnwick/UI/Terminal/ViewFeatureOf.h"

namespace tarnwick {

TypedLineMirrorLink::TypedLineMirrorLink(SuggestingTerminalView& view, CommandOutcomeRecorder& recorder)
    : view_(view), mirror_(mirrorHost(), recorder) {}

CommandLineMirror::Host TypedLineMirrorLink::mirrorHost() {
    CommandLineMirror::Host host;
    host.shellForeground = [this] { return view_.isShellForeground(); };
    host.secretInput = [this] { return view_.isSecretInput(); };
    host.probeSecretNow = [this] { view_.d_->probeSecretNow(); };
    host.recordHistory = [this](const std::string& command) {
        HistoryStore::shared().record(command, view_.paneCwd());
    };
    host.suggestNext = [](const std::string& command) { return HistoryStore::shared().suggestNext(command); };
    host.commandExecuted = [this](const std::string& command) {
        if (view_.callbacks().onCommandExecuted) view_.callbacks().onCommandExecuted(command);
    };
    host.gridCommand = [this] { return gridLineFromPromptEnd(false); };
    host.hideGhost = [this] { featuresOf(view_).lineReset(); };
    host.log = [this](const std::string& line) { view_.gdlog(line); };
    return host;
}

void TypedLineMirrorLink::notePastedString(const std::string& text) {
    std::optional<std::string> collapsed;
    if (text.find_first_of("\r\n") != std::string::npos) collapsed = PasteNormalizer::collapseContinuations(text);
    mirror_.notePastedString(text, collapsed);
    if (!collapsed && !text.empty() && text.find_first_of("\r\n") == std::string::npos) featuresOf(view_).lineChanged();
}

void TypedLineMirrorLink::noteInjectedIntoShell(const std::string& text, bool endedWithEnter) {
    mirror_.noteInjected(text, endedWithEnter);
    featuresOf(view_).lineChanged();
}

bool TypedLineMirrorLink::cursorRowEndsInPrompt() {
    return view_.withTerminalState([&] {
        ansiloom::Terminal& t = view_.getTerminal();
        const ansiloom::BufferLine* line = t.getLine(t.buffer().y());
        if (!line) return false;
        const std::string head = GridText::text(t, *line, false, 0, t.buffer().x());
        for (const std::string_view suffix : {"% ", "$ ", "❯ ", "> "})
            if (head.ends_with(suffix)) return true;
        return false;
    });
}

void TypedLineMirrorLink::notePromptEndFromCursor() {
    if (!view_.isShellForeground() || view_.isSecretInput()) return;
    if (view_.withTerminalState([&] { return view_.getTerminal().isCurrentBufferAlternate(); })) return;
    const bool empty = mirror_.mirror && mirror_.mirror->empty();
    if (!empty && !(!mirror_.mirror && cursorRowEndsInPrompt())) return;
    const auto [x, y] = view_.withTerminalState(
        [&] { return std::pair(view_.getTerminal().buffer().x(), view_.getTerminal().buffer().y()); });
    mirror_.promptEndCol = x;
    mirror_.promptEndRow = y;
    view_.gdlog("promptEnd: from cursor col=" + std::to_string(x) + " row=" + std::to_string(y) +
                " mirror=" + CommandLineMirror::logText(mirror_.mirror));
}

std::optional<std::string> TypedLineMirrorLink::gridLineFromPromptEnd(bool upToCursor) {
    const std::optional<int> startCol = mirror_.promptEndCol;
    if (!startCol) return std::nullopt;
    std::optional<std::string> text = view_.withTerminalState([&]() -> std::optional<std::string> {
        ansiloom::Terminal& t = view_.getTerminal();
        if (t.isCurrentBufferAlternate()) return std::nullopt;
        const int cursorRow = t.buffer().y();
        const int cursorCol = t.buffer().x();
        int start = cursorRow;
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
                out += GridText::text(t, *line, false, row == start ? *startCol : 0, row == cursorRow ? cursorCol : -1);
            }
        } else {
            for (int row = start; row < t.rows(); ++row) {
                const ansiloom::BufferLine* line = t.getLine(row);
                if (!line || (row > start && !line->isWrapped())) break;
                out += GridText::text(t, *line, true, row == start ? *startCol : 0);
            }
        }
        return out;
    });
    if (!text) return std::nullopt;
    const std::string_view trimmed = agenttext::trimBlanksTabs(*text);
    if (trimmed.empty() || CommandLineMirror::characterCount(trimmed) >= terminalview::maxGridCommandChars ||
        !CommandSafety::isCleanSingleLine(trimmed, terminalview::maxGridCommandBytes) ||
        SecretGuard::containsSecret(trimmed))
        return std::nullopt;
    return upToCursor ? *text : std::string(trimmed);
}

void TypedLineMirrorLink::tryRecoverFromPrompt() {
    if (mirror_.mirror || !view_.isShellForeground() || view_.hasMarkedText() || view_.isSecretInput()) return;
    // A timer never waits for the parser: while it holds the lock (a slice,
    // a picture being placed) the look is put off.
    bool alternate = false;
    if (!view_.host().tryWithTerminalState([&] { alternate = view_.getTerminal().isCurrentBufferAlternate(); })) {
        const std::int64_t generation = recoverGen_;
        // The link lives as long as its view.
        QTimer::singleShot(terminalview::gridRetryMs, &view_, [this, generation] {
            if (recoverGen_ == generation) tryRecoverFromPrompt();
        });
        return;
    }
    if (alternate) return;
    if (cursorRowEndsInPrompt()) {
        view_.gdlog("recover: prompt detected — mirror \"\"");
        mirror_.mirror = std::string();
        notePromptEndFromCursor();
        return;
    }
    tryRecoverFromGrid();
}

void TypedLineMirrorLink::tryRecoverFromGrid() {
    if (mirror_.mirror || mirror_.secretTurn || !mirror_.promptEndCol) return;
    const bool cursorAtEnd = view_.withTerminalState([&] {
        ansiloom::Terminal& t = view_.getTerminal();
        const ansiloom::BufferLine* line = t.getLine(t.buffer().y());
        if (!line || !agenttext::trimBlanksTabs(GridText::text(t, *line, true, t.buffer().x())).empty()) return false;
        const ansiloom::BufferLine* below = t.getLine(t.buffer().y() + 1);
        return !(below && below->isWrapped());
    });
    if (!cursorAtEnd) return;
    if (std::optional<std::string> text = gridLineFromPromptEnd(true)) {
        view_.gdlog("recover: mirror from grid " + CommandLineMirror::logText(text));
        mirror_.mirror = std::move(text);
        featuresOf(view_).lineRecovered();
    }
}

bool TypedLineMirrorLink::promptLooksEmpty() {
    return view_.withTerminalState([&] {
        return AgentGridReads::promptLooksEmpty(view_.getTerminal(), mirror_.promptEndCol, mirror_.promptEndRow);
    });
}

void TypedLineMirrorLink::outputSettled() {
    if (mirror_.mirror) {
        if (mirror_.promptEndCol) {
            ++verifyGen_;
            if (!verifyArmed_) {
                verifyArmed_ = true;
                armVerify(terminalview::mirrorVerifyMs);
            }
        }
        return;
    }
    const std::int64_t generation = ++recoverGen_;
    QTimer::singleShot(terminalview::mirrorRecoverMs, &view_, [this, generation] {
        if (recoverGen_ == generation) tryRecoverFromPrompt();
    });
}

void TypedLineMirrorLink::armVerify(int delayMs) {
    const std::int64_t generation = verifyGen_;
    QTimer::singleShot(delayMs, &view_, [this, generation] { runVerify(generation); });
}

void TypedLineMirrorLink::runVerify(std::int64_t generation) {
    if (generation != verifyGen_) {
        // More output came: check once it has been quiet for the full time.
        const auto quiet =
            std::chrono::duration_cast<std::chrono::milliseconds>(view_.now() - view_.activity().lastChunkAt);
        armVerify(std::max<int>(50, terminalview::mirrorVerifyMs - static_cast<int>(quiet.count())));
        return;
    }
    if (!mirror_.mirror || !mirror_.promptEndCol || !mirror_.promptEndRow || !view_.isShellForeground() ||
        view_.hasMarkedText() || view_.isSecretInput()) {
        verifyArmed_ = false;
        ++verifiesRun_;
        return;
    }
    const int col = *mirror_.promptEndCol;
    const int row = *mirror_.promptEndRow;
    std::optional<std::string> grid;
    const bool read = view_.host().tryWithTerminalState([&] {
        ansiloom::Terminal& t = view_.getTerminal();
        if (t.isCurrentBufferAlternate() || t.buffer().y() != row || t.buffer().x() < col) return;
        if (const ansiloom::BufferLine* line = t.getLine(row))
            grid = GridText::text(t, *line, false, col, t.buffer().x());
    });
    // The parser holds the lock: checked again shortly, still armed.
    if (!read) return armVerify(terminalview::gridRetryMs);
    verifyArmed_ = false;
    ++verifiesRun_;
    if (!grid) return;
    if (mirror_.verify(*grid) == CommandLineMirror::Verify::recover) tryRecoverFromGrid();
}

}  // namespace tarnwick
