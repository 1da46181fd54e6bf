#pragma once
// What the Claude and Codex relaunch lines share: reading a flag's name
// and the checks a line passes before it is typed
// into a pane. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::accounts {

// Longest relaunch line typed into a pane, in UTF-8 bytes.
inline constexpr std::size_t maxRelaunchLineBytes = 4096;

struct FlagName {
    std::string_view name;
    std::optional<std::string_view> inlineValue;
};
// "--name=value" splits at the first "="; a single-dash argument never does.
FlagName splitFlag(std::string_view argument);

// Why a line must not be typed: "NFC で変わる", "4KB 超",
// "制御文字または複数行" or "C1 制御文字"; nothing when it is safe.
std::optional<std::string> relaunchLineProblem(std::string_view line);

// The first `count` scalar values of UTF-8 text (bad bytes count as one).
std::string firstScalars(std::string_view text, std::size_t count);

}  // namespace tarnwick::accounts
