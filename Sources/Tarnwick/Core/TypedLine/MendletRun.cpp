#include "Tarnwick/Core/TypedLine/MendletRun.h"

#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/Keys/KeyRoute.h"

namespace tarnwick {

namespace {

// Keeps the last `count` characters (code points) of UTF-8 text.
void keepLastCharacters(std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        if ((static_cast<unsigned char>(text[i - 1]) & 0xc0) == 0x80) continue;
        if (++seen == count) {
            text.erase(0, i - 1);
            return;
        }
    }
}

void dropLastCharacter(std::string& text) {
    std::size_t cut = text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    text.erase(cut);
}

}  // namespace

std::size_t MendletTracker::utf16Length(std::string_view text) {
    std::size_t n = 0;
    for (const char32_t c : ansiloom::utf8ToScalars(text)) n += c > 0xFFFF ? 2 : 1;
    return n;
}

void MendletTracker::track(std::string_view insert) {
    if (host_.secretInput && host_.secretInput()) {
        run_ = MendletRun{};
        return;
    }
    if (insert.find_first_of("\r\n") != std::string_view::npos) {
        clear("newline");
        return;
    }
    for (const char32_t c : ansiloom::utf8ToScalars(insert))
        if (c < 0x20 || c == 0x7f) {
            clear("control chars");
            return;
        }
    MendletRun next = run_;
    const int group = foregroundGroup();
    if (next.pgid != group) next.text.clear();
    next.text += insert;
    keepLastCharacters(next.text, maxCharacters);
    ++next.revision;
    next.pgid = group;
    next.updatedAt = now();
    run_ = std::move(next);
}

void MendletTracker::noteKey(int code, std::uint32_t flags, std::string_view chars) {
    if (host_.composing && host_.composing()) return;
    const std::uint32_t mods = flags & (keymod::control | keymod::option | keymod::command);
    if (mods != 0) {
        if (mods == keymod::command && (chars == "v" || chars == "V") && host_.pasteboardText) {
            const std::optional<std::string> text = host_.pasteboardText();
            if (text && text->find('\n') == std::string::npos) {
                track(*text);
                return;
            }
        }
        clear("modified key");
        return;
    }
    switch (code) {
        case keycode::returnKey:
        case keycode::tab:
        case keycode::escape:
        case keycode::keypadEnter:
        case keycode::home:
        case keycode::pageUp:
        case keycode::end:
        case keycode::pageDown:
        case keycode::left:
        case keycode::right:
        case keycode::down:
        case keycode::up: clear("nav key"); return;
        case keycode::deleteKey:
        case keycode::forwardDelete:
            // Forward Delete too: the run only knows what lies before the cursor.
            if (!run_.text.empty()) {
                dropLastCharacter(run_.text);
                ++run_.revision;
                run_.updatedAt = now();
            }
            return;
        default: return;
    }
}

void MendletTracker::clear(std::string_view reason) {
    if (run_.text.empty()) return;
    run_.text.clear();
    ++run_.revision;
    log("mendletRun: clear (" + std::string(reason) + ")");
}

std::optional<MendletInput> MendletTracker::precedingInput() {
    if (host_.secretInput && host_.secretInput()) return std::nullopt;
    if (host_.shellForeground && host_.shellForeground() && host_.gridLine)
        if (std::optional<std::string> line = host_.gridLine()) return MendletInput{*line, run_.revision, "grid"};
    if (run_.text.empty()) return std::nullopt;
    if (run_.pgid != foregroundGroup()) return std::nullopt;
    if (run_.updatedAt + maxAge <= now()) return std::nullopt;
    const std::optional<GridMatch> match =
        host_.gridMatch ? host_.gridMatch(static_cast<int>(utf16Length(run_.text))) : std::nullopt;
    if (!match) return MendletInput{run_.text, run_.revision, "tracked"};
    if (match->text != run_.text) {
        log("mendletRun: grid mismatch — not serving");
        return std::nullopt;
    }
    return MendletInput{run_.text, run_.revision, match->exact ? "gridVerified" : "gridChecked"};
}

}  // namespace tarnwick
