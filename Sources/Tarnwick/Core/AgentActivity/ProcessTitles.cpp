/*
 * Builds one-line card titles from argument vectors and recorded shell calls, and decides whether
 * a live process and a recorded tool call are the same command. The title functions fall back step
 * by step to something less specific when their preferred text is absent. For matching,
 * shellMatches checks the card's kind first, leaves the text to commandsMatch, and uses start
 * times only to reject a pair whose text already agrees. No state is kept, so calls can come in
 * any order.
 */
#include "Tarnwick/Core/AgentActivity/ProcessTitles.h"

#include <algorithm>
#include <array>

#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick {

using agenttext::prefixCharacters;
using agenttext::startsWith;

namespace {

// Programs that run a server's script: their name says nothing about the server.
constexpr std::array<std::string_view, 13> kRunners = {"node", "npm",  "npx",     "bun", "bunx", "deno", "python",
                                                        "python3", "uv", "uvx", "sh", "bash", "zsh"};

std::string_view lastPathComponent(std::string_view path) {
    // As a path's last component: trailing slashes do not count.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    // A path of nothing but slashes has shrunk to "/" by now; cutting after its slash would leave
    // an empty name, so it is returned whole.
    if (slash == std::string_view::npos || path == "/")
        return path;
    return path.substr(slash + 1);
}

// The first non-empty line of a text, split at line feeds.
std::string_view firstLineOf(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        if (end > start)
            return text.substr(start, end - start);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    return {};
}

std::string withoutQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\'' && c != '"')
            out.push_back(c);
    return out;
}

std::string joined(const std::vector<std::string>& argv) {
    std::string out;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i)
            out.push_back(' ');
        out += argv[i];
    }
    return out;
}

}  // namespace

// The first argument containing "mcp" anchors the title, and a neighbouring word is added where
// one qualifies. {"node", "/opt/x/mcp-server.js", "files"} gives "mcp-server.js files", and
// {"docs", "mcp"} gives "docs mcp".
std::string ProcessTitles::mcpTitle(const std::vector<std::string>& argv) {
    if (argv.empty())
        return {};
    auto it = std::find_if(argv.begin(), argv.end(),
                           [](const std::string& a) { return a.find("mcp") != std::string::npos; });
    if (it == argv.end())
        return std::string(lastPathComponent(argv.front()));
    const std::string& arg = *it;
    if (startsWith(arg, "@")) {
        auto at = arg.rfind('@');
        if (at != std::string::npos && at > 0)
            return arg.substr(0, at);
        return arg;
    }
    const std::string base(lastPathComponent(arg));
    const std::size_t index = static_cast<std::size_t>(it - argv.begin());
    // Only a bare word takes the word before it. A script path skips this step, and so does a word
    // that follows a runner or an option.
    if (index > 0 && arg.find('/') == std::string::npos) {
        std::string_view previous = lastPathComponent(argv[index - 1]);
        bool runner = std::find(kRunners.begin(), kRunners.end(), previous) != kRunners.end();
        if (!runner && !startsWith(previous, "-"))
            return std::string(previous) + " " + base;
    }
    if (index + 1 < argv.size() && !startsWith(argv[index + 1], "-"))
        return base + " " + argv[index + 1];
    return base;
}

std::string ProcessTitles::codexProcessTitle(const std::vector<std::string>& argv) {
    auto dashC = std::find(argv.begin(), argv.end(), "-c");
    // A trailing "-c" has no command after it, so the whole command line becomes the title.
    if (dashC != argv.end() && dashC + 1 != argv.end())
        return prefixCharacters(*(dashC + 1), titleLimit);
    return prefixCharacters(joined(argv), titleLimit);
}

std::string ProcessTitles::toolShellTitle(const AgentTreeRecords::ToolShell& shell) {
    std::string_view line = agenttext::trimBlanksTabs(firstLineOf(shell.command));
    if (!line.empty())
        return prefixCharacters(line, titleLimit);
    if (shell.description)
        return *shell.description;
    return "bash";
}

bool ProcessTitles::commandsMatch(std::string_view procCmd, std::string_view toolCmd) {
    std::string tool = withoutQuotes(agenttext::trimBlanksTabs(firstLineOf(toolCmd)));
    // Quotes go before the cut, so they use up none of the compared characters, and before the
    // length test, so a quoted 'ls' counts as 2 and never matches.
    tool = prefixCharacters(tool, matchPrefix);
    if (agenttext::characters(tool).size() < matchMinimum)
        return false;
    // Containment, not equality, lets the live command carry a shell wrapper around the tool's
    // text or run on past the compared prefix.
    return withoutQuotes(procCmd).find(tool) != std::string::npos;
}

bool ProcessTitles::shellMatches(const AgentTreeRecords::ChildProc& card, const AgentTreeRecords::ToolShell& shell) {
    if (!card.pid || card.kind != AgentTreeRecords::ProcKind::shell)
        return false;
    if (!commandsMatch(card.command, shell.command))
        return false;
    if (card.startedAt && shell.startedAt) {
        // Subtracting the earlier from the later keeps the gap non-negative whichever was recorded
        // first. A gap of exactly matchWindow no longer matches.
        auto apart = *card.startedAt > *shell.startedAt ? *card.startedAt - *shell.startedAt
                                                        : *shell.startedAt - *card.startedAt;
        return apart < matchWindow;
    }
    // With either start time absent, the text match alone decides.
    return true;
}

}  // namespace tarnwick
