/*
 * Shortens text by writing the home folder as "~": the constructor normalises the folder so that
 * redact can search for it literally.
 */
#include "Tarnwick/Core/AgentCLI/TextRedactor.h"

#include <cstdlib>

namespace tarnwick {

TextRedactor::TextRedactor(std::string home) : home_(std::move(home)) {
    // "/" as home would turn every slash into "~".
    while (home_.size() > 1 && home_.back() == '/') home_.pop_back();
    if (home_ == "/") home_.clear();
}

TextRedactor TextRedactor::forCurrentUser() {
    const char* home = std::getenv("HOME");
    return TextRedactor(home ? home : "");
}

std::string TextRedactor::redact(std::string_view text) const {
    if (home_.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    // The search resumes behind the whole match, so the "~" just written is never scanned:
    // "/home/al/x" becomes "~/x" when home is "/home/al".
    for (std::size_t hit; (hit = text.find(home_, at)) != std::string_view::npos; at = hit + home_.size()) {
        out.append(text.substr(at, hit - at));
        out.push_back('~');
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace tarnwick
