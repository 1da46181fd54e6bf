// The pattern half of CommandSafety, apart so the Qt-free builds keep the
// byte checks without the regular expressions.
#include "Tarnwick/Core/Secrets/CommandSafety.h"

#include <array>

#include "Tarnwick/Core/Secrets/PatternList.h"

namespace tarnwick {

const std::vector<QRegularExpression>& CommandSafety::destructivePatterns() {
    static const auto list = compilePatterns({
        "(^|\\s)rm\\s+(-[a-zA-Z]*[rf][a-zA-Z]*\\s+)",
        "(^|\\s)dd(\\s|$)",
        "(^|\\s)mkfs",
        "(^|\\s)git\\s+push\\s+.*--force",
        // "-f" after any arguments, first ones included: "git push -f origin
        // main" is as forced as "git push origin main -f".
        "(^|\\s)git\\s+push\\s+(.*\\s)?-f(\\s|$)",
        "(^|\\s)git\\s+reset\\s+--hard",
        "(^|\\s)git\\s+clean\\s+-[a-zA-Z]*f",
        "(^|\\s)chmod\\s+-R\\s+777",
        ">\\s*/dev/(sd|disk|rdisk)",
        "curl[^|]*\\|\\s*(ba|z)?sh",
        "wget[^|]*\\|\\s*(ba|z)?sh",
        "(^|\\s)killall(\\s|$)",
        ":\\(\\)\\s*\\{.*\\|.*&.*\\}",
        "(^|\\s)sudo(\\s|$)",
    });
    return list;
}

const std::vector<QRegularExpression>& CommandSafety::cautionPatterns() {
    static const auto list = compilePatterns({
        "(^|\\s)git\\s+(checkout|switch)\\s+",
        "(^|\\s)git\\s+rebase",
        "(^|\\s)(npm|pnpm|yarn|bun)\\s+(publish|unpublish)",
        "(^|\\s)kill(\\s|$)",
        "(^|\\s)pkill(\\s|$)",
    });
    return list;
}

CommandSafety::Risk CommandSafety::classify(std::string_view line) {
    const QString text = qs(line);
    if (searchAny(destructivePatterns(), text)) return Risk::destructive;
    if (searchAny(cautionPatterns(), text)) return Risk::caution;
    return Risk::safe;
}

bool CommandSafety::isSingleCommand(std::string_view text) {
    static constexpr std::array<std::string_view, 6> chains = {"\n", ";", "&&", "||", "|", "&"};
    for (auto chain : chains)
        if (text.find(chain) != std::string_view::npos) return false;
    return true;
}

}  // namespace tarnwick
