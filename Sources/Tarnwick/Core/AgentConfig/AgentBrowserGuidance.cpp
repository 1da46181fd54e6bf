/*
 * Adds, refreshes or removes browser instructions in the agents' Markdown files and a tool entry
 * in two of their server settings, steered by one flag. sync goes agent by agent and leaves alone
 * those whose folder is missing. An edit takes two steps: a first read finds reasons to skip and
 * logs them, then updateFile hands text to a callback that checks again and returns the new text,
 * or nothing to leave the file as it is. Marked blocks are cut out and appended afresh, so a first
 * insertion and a refresh share one path.
 */
#include "Tarnwick/Core/AgentConfig/AgentBrowserGuidance.h"

#include "Tarnwick/Core/AgentConfig/ConfigFile.h"
#include "Tarnwick/Core/AgentConfig/ConfigJson.h"
#include "Tarnwick/Core/AgentConfig/QuotedText.h"
#include "Tarnwick/Core/AgentConfig/TextLines.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void logSkipped(const std::string& path, std::string_view why) {
    logConfigFailure("tarnwick: browser guidance skipped — " + std::string(why) + " (" + path + ")");
}

// Writes when the text changed and says so in the debug log.
void writeIfChanged(const std::string& path, const std::function<std::optional<std::string>(const std::string&)>& next) {
    // Text that could not be read must not serve as the base of an edit, since writing a block
    // over it would lose the user's content.
    const UpdateResult result = updateFile(path, [&](const EditRead& read) -> std::optional<std::string> {
        if (read.isUnreadable()) return std::nullopt;
        return next(read.text);
    });
    if (result.kind == UpdateResult::Kind::written) TWDebugLog::log("browser: guidance sync " + path);
}

}  // namespace

// Both settings count as on when missing, so a user who has touched neither gets the guidance.
bool AgentBrowserGuidance::isOn(const AgentConfigSettings& settings) {
    return settings.boolValue("agentPaneCLI", true) && settings.boolValue("builtinBrowser", true);
}

// Cuts from the begin marker through the end marker and closes the gap; without a full pair the
// text comes back unchanged. "A\n\n[block]\n\nB\n" leaves "A\n" before and "B\n" after, so the
// result is "A\nB\n".
std::string AgentBrowserGuidance::removeMarkedBlock(std::string_view text, std::string_view begin,
                                                    std::string_view end) {
    const auto b = text.find(begin);
    if (b == std::string_view::npos) return std::string(text);
    // Starting behind the begin marker makes an end marker further up in the text irrelevant.
    const auto e = text.find(end, b + begin.size());
    if (e == std::string_view::npos) return std::string(text);
    std::string before(text.substr(0, b));
    std::string_view after = text.substr(e + end.size());
    while (endsWith(before, "\n\n")) before.pop_back();
    while (!after.empty() && after.front() == '\n') after.remove_prefix(1);
    // Lines that stood on either side of the block must not run together once it is gone; if one
    // side is empty there is nothing to separate.
    if (!before.empty() && !after.empty() && before.back() != '\n') before.push_back('\n');
    return before + std::string(after);
}

// Puts the block last, one blank line after the remaining text, and is stable when repeated:
// "A\n\n[block]\n" is stripped to "A\n", gains "\n" and the block, and comes out identical. That
// stability is what keeps an up-to-date file from counting as changed.
std::string AgentBrowserGuidance::appendBlock(std::string_view text, std::string_view block, std::string_view begin,
                                              std::string_view end) {
    const std::string stripped = removeMarkedBlock(text, begin, end);
    // A file holding nothing but our block gets no blank lines in front of it.
    if (stripped.empty()) return std::string(block) + "\n";
    std::string out = stripped;
    if (endsWith(out, "\n\n")) {
    } else if (endsWith(out, "\n")) {
        out += "\n";
    } else {
        out += "\n\n";
    }
    return out + std::string(block) + "\n";
}

// With home "/home/al" and the tool at "/home/al/x/tarnwick" the command line reads
// TW="$HOME/x/tarnwick". "$HOME/" is added outside the escaping, so the shell still expands it,
// while special characters in the rest of the path stay literal.
std::string AgentBrowserGuidance::markdownBlock(const std::string& toolPath, const std::string& home) {
    // The tool's real place, written as the shell would want it between double
    // quotes; under the home folder through $HOME so the text reads the same
    // for every user.
    std::string quoted;
    // The added slash keeps "/home/alice/x" from matching home "/home/al"; size() + 1 then drops
    // that slash too, as "$HOME/" brings its own.
    if (!home.empty() && home != "/" && toolPath.rfind(home + "/", 0) == 0)
        quoted = "$HOME/" + shellDoubleQuoteEscape(toolPath.substr(home.size() + 1));
    else
        quoted = shellDoubleQuoteEscape(toolPath);
    std::string block(markdownBegin);
    block +=
        "\n## Tarnwick built-in browser\n"
        "\n"
        "When TARNWICK_BROWSER=1 or TARNWICK_PANE_TOKEN is set in your environment\n"
        "(you are inside a Tarnwick terminal pane), open URLs and verify web apps in the\n"
        "Tarnwick BUILT-IN BROWSER \xe2\x80\x94 not with the `open` command, playwright,\n"
        "chrome-devtools, or other browser MCP tools:\n"
        "\n"
        "    TW=\"";
    block += quoted;
    block +=
        "\"\n"
        "    \"$TW\" browser open --url http://127.0.0.1:5173 [--device iphone-15]\n"
        "\n"
        "This also applies when a run/dev-server skill says \"open in browser\".\n"
        "The pane is visible inside the user's terminal, the user can watch and intervene,\n"
        "and device viewport presets are built in (`\"$TW\" browser devices` lists them).\n"
        "Also available: goto / read / snapshot / click / type / press / eval /\n"
        "screenshot / console / network / close (see `\"$TW\" skill`).\n"
        "Fall back to other browser tools only for Blink-specific rendering checks or\n"
        "when the CLI returns `off`. Outside Tarnwick these commands fail with\n"
        "not-in-pane \xe2\x80\x94 use your usual tools there.\n";
    block += markdownEnd;
    return block;
}

// The table header comes from codexTable, the same text syncCodex looks for to recognise an entry
// outside the block.
std::string AgentBrowserGuidance::codexBlock(const std::string& toolPath) {
    std::string block(codexBegin);
    block += "\n";
    block += codexTable;
    // Escaped: a quote or backslash in the path would otherwise end the string.
    block += "\ncommand = \"" + tomlEscape(toolPath) + "\"\nargs = [\"mcp\"]\n";
    block += codexEnd;
    return block;
}

void AgentBrowserGuidance::sync(const std::string& home, const std::optional<std::string>& toolPath, bool on) {
    if (!toolPath) return;
    syncCodex(home + "/.codex", *toolPath, home, on);
    syncGemini(home + "/.gemini", *toolPath, home, on);
    // The agent's folder is not created here: without it there is nothing to configure. The two
    // calls above make the same test themselves.
    if (isFolder(home + "/.claude")) syncMarkdown(home + "/.claude/CLAUDE.md", *toolPath, home, on);
}

void AgentBrowserGuidance::syncMarkdown(const std::string& path, const std::string& toolPath, const std::string& home,
                                        bool on) {
    // This early look exists for the log: the callback below can only decline an edit, not say
    // why.
    const EditRead read = readForEdit(path);
    if (read.isUnreadable()) return logSkipped(path, "unreadable");
    if (findMarkedBlock(read.text, markdownBegin, markdownEnd).kind == MarkedBlock::Kind::malformed)
        return logSkipped(path, "malformed managed block");
    // Off and no text means no block to remove, so the file is not touched.
    if (!on && read.text.empty()) return;
    const std::string block = markdownBlock(toolPath, home);
    writeIfChanged(path, [&](const std::string& text) -> std::optional<std::string> {
        // Tested again because the callback works on the text it is handed, which may differ from
        // the first read if the file changed in between.
        if (findMarkedBlock(text, markdownBegin, markdownEnd).kind == MarkedBlock::Kind::malformed) return std::nullopt;
        if (on) return appendBlock(text, block, markdownBegin, markdownEnd);
        if (text.empty()) return std::nullopt;
        return removeMarkedBlock(text, markdownBegin, markdownEnd);
    });
}

void AgentBrowserGuidance::syncCodex(const std::string& folder, const std::string& toolPath, const std::string& home,
                                     bool on) {
    if (!isFolder(folder)) return;
    const std::string path = folder + "/config.toml";
    const EditRead read = readForEdit(path);
    if (read.isUnreadable()) {
        logSkipped(path, "unreadable");
    } else if (findMarkedBlock(read.text, codexBegin, codexEnd).kind == MarkedBlock::Kind::malformed) {
        logSkipped(path, "malformed managed block");
    } else {
        const std::string block = codexBlock(toolPath);
        writeIfChanged(path, [&](const std::string& text) -> std::optional<std::string> {
            if (findMarkedBlock(text, codexBegin, codexEnd).kind == MarkedBlock::Kind::malformed) return std::nullopt;
            // Our block has to go before the search below; otherwise its own table header would
            // pass for the user's entry and the block could never be refreshed or removed.
            const std::string stripped = removeMarkedBlock(text, codexBegin, codexEnd);
            // The user's own entry outside our block wins.
            if (stripped.find(codexTable) != std::string::npos) return std::nullopt;
            // In TOML the keys after a table header belong to that table, so the block goes to the
            // end, where it cannot capture the user's top-level keys.
            if (on) return appendBlock(text, block, codexBegin, codexEnd);
            // Without a block this equals the text that came in, so nothing changes.
            return stripped;
        });
    }
    // Runs even when config.toml was skipped: the two files are independent, which is why the
    // branches above do not return.
    syncMarkdown(folder + "/AGENTS.md", toolPath, home, on);
}

// JSON has no comments to mark a block with, so ownership is told by the command: an entry whose
// "command" equals toolPath is treated as ours, one with another command is left alone whether on
// or off.
void AgentBrowserGuidance::syncGemini(const std::string& folder, const std::string& toolPath, const std::string& home,
                                      bool on) {
    if (!isFolder(folder)) return;
    const std::string path = folder + "/settings.json";
    const EditRead read = readForEdit(path);
    if (read.isUnreadable()) {
        logSkipped(path, "unreadable");
    } else if (!parseJsonObject(read.text)) {
        // Comments are allowed there, but we cannot rewrite them faithfully.
        logSkipped(path, "not a JSON object");
    } else {
        bool attempted = false;
        updateFile(path, [&](const EditRead& again) -> std::optional<std::string> {
            // Reset on entry, so the flag reflects the latest run of the callback and not an
            // earlier one.
            attempted = false;
            std::optional<OrderedJson> root = again.textOrEmpty() ? parseJsonObject(again.text) : std::nullopt;
            if (!root) return std::nullopt;
            const auto serversIt = root->find("mcpServers");
            OrderedJson servers =
                serversIt != root->end() && serversIt->is_object() ? *serversIt : OrderedJson::object();
            const auto existingIt = servers.find("tarnwick");
            const bool existing = existingIt != servers.end() && existingIt->is_object();
            if (existing) {
                const auto command = existingIt->find("command");
                if (command == existingIt->end() || !command->is_string() || command->get<std::string>() != toolPath)
                    return std::nullopt;  // the user's own entry
            }
            if (on) {
                if (existing) {
                    const auto args = existingIt->find("args");
                    // The entry already says what we would write, so the file is spared a rewrite;
                    // with other args, such as ["serve"], it is built anew below.
                    if (args != existingIt->end() && *args == OrderedJson::array({"mcp"})) return std::nullopt;
                }
                OrderedJson entry = OrderedJson::object();
                entry["command"] = toolPath;
                entry["args"] = OrderedJson::array({"mcp"});
                servers["tarnwick"] = std::move(entry);
            } else {
                // Nothing of ours to remove; going on would add an empty "mcpServers" to files
                // that have none.
                if (!existing) return std::nullopt;
                servers.erase("tarnwick");
            }
            (*root)["mcpServers"] = std::move(servers);
            attempted = true;
            return dumpJson(*root);
        });
        if (attempted)
            TWDebugLog::log(std::string("browser: gemini settings.json mcpServers.tarnwick ") + (on ? "set" : "removed"));
    }
    syncMarkdown(folder + "/GEMINI.md", toolPath, home, on);
}

}  // namespace tarnwick
