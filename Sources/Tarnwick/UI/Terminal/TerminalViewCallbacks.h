#pragma once
// What the terminal view tells its pane, and what it asks of it: the pane
// fills these in; each may stay empty. Main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <QKeyCombination>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"

namespace tarnwick {

struct TerminalViewCallbacks {
    std::function<void()> onFirstLayoutInWindow;  // once, first layout in a window with width
    std::function<void()> onWindowAvailable;      // once, after moving into a window
    std::function<void()> onFocusChanged;
    // The foreground program's name; absent when the shell is in front again.
    std::function<void(const std::optional<std::string>&)> onForegroundProcessChanged;
    std::function<void(const std::string&)> onCwdChanged;
    std::function<void(double seconds)> onCommandFinished;  // a command held the terminal 3 s or more
    std::function<void(const std::string&)> onCommandExecuted;
    std::function<void(std::span<const std::uint8_t>)> onUserInput;
    std::function<void()> onAgentOwnershipRevoked;
    std::function<void(const std::string& title, const std::string& body)> onOscNotification;
    std::function<void()> onBellReceived;
    std::function<void(std::span<const std::uint8_t>)> onRemotePTY;
    // The window's action for a chord, or an empty function: the chord then
    // goes to the program.
    std::function<std::function<void()>(QKeyCombination)> windowShortcut;
    // While a recording plays, every key goes here as its first character.
    std::function<void(char32_t)> playbackControls;
    // The pane's detected agent kind and its key for the Codex state bridge.
    std::function<std::optional<AgentKind>()> foregroundAgentKind;
    std::function<std::optional<std::string>()> paneIdentityForCodex;
};

}  // namespace tarnwick
