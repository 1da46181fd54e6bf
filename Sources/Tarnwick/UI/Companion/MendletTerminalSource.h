#pragma once
// Answers the quick-fix companion's questions from the focused terminal
// view: the key window's focus first, else the first visible window with a
// terminal focused in it. Rectangles go out in desktop points from the
// primary screen's top-left corner. Main thread.

#include "Tarnwick/Core/Companion/MendletBridge.h"

namespace ansiloom::view {
class TerminalView;
}

namespace tarnwick {

class MendletTerminalSource final : public MendletBridge::Source {
public:
    static MendletTerminalSource& shared();

    bool focused() override;
    std::optional<nlohmann::json> precedingText() override;
    std::optional<nlohmann::json> targetPayload(long long utf16Count, long long trailing) override;

    // The terminal view found, and whether it came from the active window.
    static ansiloom::view::TerminalView* focusedTerminalView(bool* inActiveWindow = nullptr);
};

}  // namespace tarnwick
