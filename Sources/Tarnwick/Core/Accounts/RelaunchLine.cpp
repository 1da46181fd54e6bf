/*
 * Splits flags, cuts text by scalar value and checks a whole line before it is typed. The line
 * check runs its tests in a fixed order and reports the first that fails, using the two helpers
 * above it for composition and C1 controls. No function changes its input or keeps state.
 */
#include "Tarnwick/Core/Accounts/RelaunchLine.h"

#include <cstdlib>
#include <memory>

#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "TarnwickBase/Utf8.h"

#include <utf8proc.h>

namespace tarnwick::accounts {

namespace {

// Whether the line is already in canonical composition. Bytes that are not
// UTF-8 cannot be composed and count as a change: the line would not reach
// the shell as it was checked.
bool isNFC(std::string_view line) {
    if (line.empty()) return true;
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(line.data()), static_cast<utf8proc_ssize_t>(line.size()),
                     &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc_map allocates the result with malloc, so it is released with free on every return
    // path. After a failure the pointer may still be null, which free accepts.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
    if (n < 0) return false;
    // An "e" followed by U+0301 composes to a single "é", so the bytes differ and the line is
    // refused.
    return std::string_view(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n)) == line;
}

// Decodes whole sequences because bytes 0x80 to 0x9F are also ordinary continuation bytes: "À" is
// C3 80 and passes, while U+0085 is C2 85 and is caught.
bool holdsC1Control(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        char32_t c = 0;
        const std::size_t n = base::utf8SequenceAt(line, i, &c);
        if (n == 0) {
            ++i;
            continue;
        }
        if (c >= 0x80 && c <= 0x9F) return true;
        i += n;
    }
    return false;
}

}  // namespace

// Both parts are views into the argument, which must outlive them. "--model=a=b" gives "--model"
// and "a=b"; "--model=" gives an empty value, not an absent one.
FlagName splitFlag(std::string_view argument) {
    if (argument.starts_with("--"))
        if (const auto eq = argument.find('='); eq != std::string_view::npos)
            return {argument.substr(0, eq), argument.substr(eq + 1)};
    return {argument, std::nullopt};
}

std::optional<std::string> relaunchLineProblem(std::string_view line) {
    if (!isNFC(line)) return "NFC で変わる";
    if (line.size() > maxRelaunchLineBytes) return "4KB 超";
    if (!CommandSafety::isCleanSingleLine(line, maxRelaunchLineBytes)) return "制御文字または複数行";
    if (holdsC1Control(line)) return "C1 制御文字";
    return std::nullopt;
}

std::string firstScalars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
        char32_t c = 0;
        const std::size_t n = base::utf8SequenceAt(text, i, &c);
        // A step of at least one byte keeps the loop moving past bytes that do not decode.
        i += n == 0 ? 1 : n;
    }
    return std::string(text.substr(0, i));
}

}  // namespace tarnwick::accounts
