#pragma once
// Tells the coding agents they can drive the application's built-in browser:
// a managed block in CLAUDE.md, AGENTS.md and GEMINI.md, a managed MCP server
// block in Codex's config.toml and an MCP server entry "tarnwick" in Gemini
// CLI's settings.json. Written or refreshed when on, removed when off, and
// files are only rewritten when their text changes. Main thread.

#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class AgentBrowserGuidance {
public:
    static constexpr std::string_view markdownBegin =
        "<!-- tarnwick:builtin-browser:begin (managed by Tarnwick - do not edit inside) -->";
    static constexpr std::string_view markdownEnd = "<!-- tarnwick:builtin-browser:end -->";
    static constexpr std::string_view codexBegin =
        "# >>> tarnwick:builtin-browser (managed by Tarnwick - do not edit inside)";
    static constexpr std::string_view codexEnd = "# <<< tarnwick:builtin-browser";
    static constexpr std::string_view codexTable = "[mcp_servers.tarnwick]";

    // On when both the agent pane CLI and the built-in browser settings are.
    static bool isOn(const AgentConfigSettings& settings);

    // `home` is the user's home folder; `toolPath` the installed tool's link
    // (nothing: not installed yet, and then nothing is touched at all).
    static void sync(const std::string& home, const std::optional<std::string>& toolPath, bool on);

    static std::string removeMarkedBlock(std::string_view text, std::string_view begin, std::string_view end);
    static std::string appendBlock(std::string_view text, std::string_view block, std::string_view begin,
                                   std::string_view end);
    static std::string markdownBlock(const std::string& toolPath, const std::string& home);
    static std::string codexBlock(const std::string& toolPath);

private:
    static void syncMarkdown(const std::string& path, const std::string& toolPath, const std::string& home, bool on);
    static void syncCodex(const std::string& folder, const std::string& toolPath, const std::string& home, bool on);
    static void syncGemini(const std::string& folder, const std::string& toolPath, const std::string& home, bool on);
};

}  // namespace tarnwick
