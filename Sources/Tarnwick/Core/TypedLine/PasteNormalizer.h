#pragma once
// Pasted shell text folded over lines with backslash continuations, as the
// one command line it stands for. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class PasteNormalizer {
public:
    PasteNormalizer() = delete;
    // Nothing when a line break without a backslash remains (more than one
    // command) or nothing but blanks is left.
    static std::optional<std::string> collapseContinuations(std::string_view text);
};

}  // namespace tarnwick
