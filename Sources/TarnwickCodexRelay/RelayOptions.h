#pragma once
// The relay's command line: "--pane ID --dir LANE", later flags replacing
// earlier ones, a trailing flag leaving its value absent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::codexrelay {

struct RelayOptions {
    std::string pane;
    std::string dir;
};

inline constexpr int maxPaneCharacters = 32;
inline constexpr std::string_view usageLine = "usage: tarnwick-codex-relay --pane <id> --dir <lane dir>\n";

// Nothing when the pane or the folder is missing or empty, or the pane id is
// not 1 to 32 letters, numbers or "-" (Unicode categories, counted in
// grapheme clusters).
std::optional<RelayOptions> parseRelayOptions(const std::vector<std::string>& args);
bool isValidPaneId(std::string_view pane);

}  // namespace tarnwick::codexrelay
