/*
 * Splits the trimmed suggestion and the trimmed masked line at their first space and requires
 * identical tails, so "gti push x" may become "git push x" but not "git push y". Secrets go in
 * after that check, since both sides are compared in masked form.
 */
#include "Tarnwick/Core/Secrets/SecretRehydrator.h"

#include "Tarnwick/Core/Secrets/PatternList.h"

namespace tarnwick {

namespace {

constexpr std::string_view numberedMark = "⟨token:";

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // Resuming past the inserted text keeps the loop from matching inside a secret that itself
    // holds the placeholder.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

}  // namespace

std::optional<std::string> SecretRehydrator::rehydrate(std::string_view suggestion, std::string_view originalMasked,
                                                       const SecretMap& map) {
    std::string text = trimHorizontal(suggestion);
    if (text.find(numberedMark) == std::string::npos) return text;
    if (map.empty()) return std::nullopt;
    const std::string masked = trimHorizontal(originalMasked);
    const auto textSpace = text.find(' ');
    const auto maskedSpace = masked.find(' ');
    if (textSpace == std::string::npos || maskedSpace == std::string::npos) return std::nullopt;
    // Only the command name may change: every argument, the secret-bearing
    // ones included, must be exactly what the user typed.
    if (std::string_view(text).substr(textSpace + 1) != std::string_view(masked).substr(maskedSpace + 1))
        return std::nullopt;
    if (std::string_view(text).substr(0, textSpace).find(numberedMark) != std::string_view::npos) return std::nullopt;
    for (const auto& [placeholder, secret] : map) replaceAll(text, placeholder, secret);
    // A placeholder the map does not know survives the swap, and the whole result is refused.
    if (text.find(numberedMark) != std::string::npos) return std::nullopt;
    return text;
}

}  // namespace tarnwick
