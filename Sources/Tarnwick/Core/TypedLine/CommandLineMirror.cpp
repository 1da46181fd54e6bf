/*
 * Follows the edits made at a shell prompt and decides at Return what is kept of the line. Typed,
 * pasted and injected text changes the mirror; Return passes the command to the history and the
 * recorder, taking it from the mirror first, then from a retained paste, then from the grid. Text
 * that looks secret reaches the recorder only in masked form and skips the history. verify()
 * compares the mirror with the grid and stops tracking when they differ. An absent mirror means
 * untracked, an empty one means a known empty line, and many branches depend on that difference.
 */
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"

#include <cstdio>

#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"

namespace tarnwick {

namespace {

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// The recorder is held by reference and must outlive this object.
CommandLineMirror::CommandLineMirror(Host host, CommandOutcomeRecorder& recorder)
    : host_(std::move(host)), recorder_(recorder) {}

std::size_t CommandLineMirror::characterCount(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}

std::string CommandLineMirror::quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", u);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string CommandLineMirror::logText(const std::optional<std::string>& text) {
    if (!text) return "<nil>";
    if (SecretGuard::containsSecret(*text)) return "<" + std::to_string(characterCount(*text)) + " chars>";
    return quoted(Redactor::redact(*text));
}

void CommandLineMirror::record(const std::string& command) {
    if (SecretGuard::containsSecret(command)) {
        Redactor::Indexed masked = Redactor::redactIndexed(command);
        recorder_.pendingCmd = std::move(masked.text);
        recorder_.pendingSecretMap = std::move(masked.secrets);
        return;
    }
    if (host_.recordHistory) host_.recordHistory(command);
    recorder_.pendingCmd = command;
    // Drops the map of an earlier masked command, which would not belong to this text.
    recorder_.pendingSecretMap.clear();
}

void CommandLineMirror::probeBeforeKeeping() {
    // Probes only when a typed or pasted line is about to be kept. The probe may start a secret
    // turn, which clears the mirror, so callers test the mirror after this call, not before.
    if (secretTurn || !host_.probeSecretNow) return;
    const bool typed = mirror && !mirror->empty();
    if ((typed || pastedLogicalCmd) && shellForeground()) host_.probeSecretNow();
}

void CommandLineMirror::trackInsert(std::string_view text) {
    if (text == "\r" || text == "\n" || text == "\r\n") {
        probeBeforeKeeping();
        if (mirror && !mirror->empty() && shellForeground()) {
            if (!secretTurn) record(*mirror);
            if (host_.commandExecuted) host_.commandExecuted(*mirror);
        }
        // Runs while the mirror still holds the line, so a typed command is not replaced by the
        // grid's text; only an empty or untracked mirror falls back to the grid.
        captureGridCommand();
        log("trackInsert: CR reset mirror=" + logText(mirror));
        mirror = std::string();
        hideGhost();
        return;
    }
    if (hasLineBreak(text)) {
        // A line break inside longer text leaves no single line to follow, so tracking stops.
        resetMirror("trackInsert(_:)");
        return;
    }
    if (!mirror) return;
    if (shellForeground()) {
        *mirror += text;
        pendingNext.reset();
        ++cloudSuggestGen;
    } else {
        // The text goes to some other program, so the mirror no longer describes a shell line.
        mirror.reset();
    }
}

void CommandLineMirror::resetMirror(std::string_view caller) {
    log("resetMirror from=" + std::string(caller) + " was=" + logText(mirror));
    mirror.reset();
    hideGhost();
}

void CommandLineMirror::enterCapture() {
    probeBeforeKeeping();
    if (mirror && !mirror->empty() && shellForeground()) {
        if (!secretTurn) record(*mirror);
        if (host_.commandExecuted) host_.commandExecuted(*mirror);
        // The guess is made from the finished line and outlives the reset below; the next edit
        // discards it.
        pendingNext = host_.suggestNext ? host_.suggestNext(*mirror) : std::nullopt;
    } else {
        if (pastedLogicalCmd && shellForeground() && !secretTurn) {
            // Copied first, because the member is cleared before the command is recorded.
            const std::string command = *pastedLogicalCmd;
            pastedLogicalCmd.reset();
            record(command);
        } else {
            captureGridCommand();
        }
        pendingNext.reset();
    }
    ++cloudSuggestGen;
    log("key: Enter reset mirror=" + logText(mirror) + " pendingNext=" + logText(pendingNext));
    mirror = std::string();
    hideGhost();
}

void CommandLineMirror::lineClear() {
    pendingNext.reset();
    ++cloudSuggestGen;
    // Makes an untracked line tracked again, since its content is now known to be empty.
    mirror = std::string();
    hideGhost();
}

void CommandLineMirror::dropLast() {
    pendingNext.reset();
    // Also keeps size() - 1 below from wrapping around on an empty line.
    if (!mirror || mirror->empty()) return;
    // Drop a whole UTF-8 character.
    std::size_t cut = mirror->size() - 1;
    while (cut > 0 && (static_cast<unsigned char>((*mirror)[cut]) & 0xc0) == 0x80) --cut;
    // For "né", bytes 6e c3 a9, the cut moves from a9 back to c3 and leaves "n".
    mirror->erase(cut);
}

void CommandLineMirror::notePastedString(std::string_view text, const std::optional<std::string>& collapsed) {
    if (text.empty()) return;
    pastedLogicalCmd.reset();
    if (hasLineBreak(text)) {
        resetMirror("notePastedString(_:)");
        if (secretInput()) return;
        if (collapsed) {
            // The mirror cannot hold several lines, so the collapsed form waits here for
            // enterCapture().
            pastedLogicalCmd = collapsed;
            log("paste: multiline logical cmd retained (" + std::to_string(characterCount(*collapsed)) + " ch)");
        }
        return;
    }
    if (!mirror || secretInput()) return;
    *mirror += text;
}

void CommandLineMirror::noteInjected(std::string_view text, bool endedWithEnter) {
    if (endedWithEnter) {
        mirror = std::string();
        hideGhost();
    } else if (mirror) {
        *mirror += text;
    }
}

void CommandLineMirror::secretInputBegan() {
    log("secret: ECHO off — suspend ghost/mirror/record");
    secretTurn = true;
    mirror.reset();
    pendingNext.reset();
    ++cloudSuggestGen;
    recorder_.secretInputBegan();
    hideGhost();
}

void CommandLineMirror::promptStart() {
    // Only an untracked mirror is replaced; text already tracked stays.
    if (!mirror && !secretInput()) mirror = std::string();
    secretTurn = false;
    promptEndCol.reset();
    promptEndRow.reset();
}

void CommandLineMirror::commandStart(int col, int row) {
    promptEndCol = col;
    promptEndRow = row;
}

CommandLineMirror::Verify CommandLineMirror::verify(const std::string& grid) {
    if (mirror && grid == *mirror) return Verify::same;
    // Mirror "" with grid "ls" is a recovery and is not counted, while mirror "lx" with grid "ls"
    // is a mismatch and is.
    if (mirror && mirror->empty() && !agenttext::trimBlanksTabs(grid).empty()) {
        log("verify: empty mirror but grid=" + logText(grid) + " — recover");
        mirror.reset();
        return Verify::recover;
    }
    ++mismatchCount;
    log("verify: mismatch #" + std::to_string(mismatchCount) + " grid=" + logText(grid) + " mirror=" + logText(mirror));
    resetMirror("armMirrorVerify(after:)");
    if (mismatchCount >= mismatchLimit && !ghostDisabledForSession) {
        ghostDisabledForSession = true;
        log("verify: ghost disabled for session");
    }
    return Verify::mismatch;
}

void CommandLineMirror::captureGridCommand() {
    // A command already pending wins, and nothing is read from the grid while a secret is being
    // typed.
    if (recorder_.pendingCmd || (mirror && !mirror->empty()) || !shellForeground() || secretTurn || secretInput())
        return;
    if (!host_.gridCommand) return;
    const std::optional<std::string> text = host_.gridCommand();
    if (!text) return;
    if (SecretGuard::containsSecret(*text)) {
        Redactor::Indexed masked = Redactor::redactIndexed(*text);
        // Logs only the number of secrets, not the text.
        log("outcome: cmd from grid (masked " + std::to_string(masked.secrets.size()) + " secrets)");
        recorder_.pendingCmd = std::move(masked.text);
        recorder_.pendingSecretMap = std::move(masked.secrets);
        return;
    }
    log("outcome: cmd from grid " + logText(text));
    recorder_.pendingCmd = *text;
    recorder_.pendingSecretMap.clear();
}

}  // namespace tarnwick
