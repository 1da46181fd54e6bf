#pragma once
// Seeds a new Codex home from the default one: config.toml filtered to an
// allow-list of simple top-level values, AGENTS.md copied, "skills" and
// "prompts" linked. Nothing already in the new home is overwritten. Any
// thread; the filter is a pure function.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class CodexAccountSetup {
public:
    CodexAccountSetup() = delete;

    struct Report {
        std::vector<std::string> done;
        std::vector<std::string> skipped;
        std::vector<std::string> failed;
        bool operator==(const Report&) const = default;
    };

    static constexpr std::string_view headerLine =
        "# tarnwick: 既定ホームの設定から許可リストのキーだけを写した(アカウント作成時)";

    static const std::set<std::string, std::less<>>& configAllowedKeys();
    static Report prepare(const std::string& dir, const std::string& defaultDir);
    static std::string filteredConfig(std::string_view text);
};

}  // namespace tarnwick
