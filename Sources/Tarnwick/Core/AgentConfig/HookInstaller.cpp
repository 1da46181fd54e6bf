/*
 * Adds the hook tool's command to the settings of Claude, Codex and Gemini, repairs it when the
 * program it names is gone, and takes it out again. connect and disconnect record the user's
 * choice in the settings store and then edit the files; the automatic passes read that choice back
 * before they touch anything. Edits are functions given to updateFile, which may run them twice,
 * so they compute from the text they are handed and reset their outer flags. An entry counts as
 * ours when its command contains the tool's name, wherever the program lies.
 */
#include "Tarnwick/Core/AgentConfig/HookInstaller.h"

#include "Tarnwick/Core/AgentConfig/AgentFolderWatcher.h"
#include "Tarnwick/Core/AgentConfig/ConfigFile.h"
#include "Tarnwick/Core/AgentConfig/ConfigJson.h"
#include "Tarnwick/Core/AgentConfig/QuotedText.h"
#include "Tarnwick/Core/AgentConfig/TextLines.h"

#include <QTimer>

#include <array>

namespace tarnwick {

namespace {

// The tables give the events to hook, in the order they are added, and the number written to each
// new hook's `timeout` key. The number goes out unconverted, so each table has to use the unit its
// agent expects.
constexpr std::array<HookInstaller::Event, 11> claudeTable{{
    {"SessionStart", 5},
    {"SessionEnd", 5},
    {"UserPromptSubmit", 5},
    {"PreToolUse", 5},
    {"PostToolUse", 5},
    {"PermissionRequest", 5},
    {"Notification", 5},
    {"Stop", 5},
    {"SubagentStop", 5},
    {"PreCompact", 5},
    {"StopFailure", 5},
}};

// Codex ends sessions on its own deadline, hence the shorter SessionEnd.
constexpr std::array<HookInstaller::Event, 9> codexTable{{
    {"SessionStart", 5},
    {"SessionEnd", 3},
    {"UserPromptSubmit", 5},
    {"PreToolUse", 5},
    {"PostToolUse", 5},
    {"PermissionRequest", 5},
    {"Stop", 5},
    {"SubagentStop", 5},
    {"Notification", 5},
}};

constexpr std::array<HookInstaller::Event, 7> geminiTable{{
    {"SessionStart", 5000},
    {"SessionEnd", 5000},
    {"BeforeAgent", 5000},
    {"AfterAgent", 5000},
    {"BeforeTool", 5000},
    {"AfterTool", 5000},
    {"Notification", 5000},
}};

bool containsTool(std::string_view text) { return text.find(HookInstaller::toolName) != std::string_view::npos; }

// Whether an inner hook object of an entry runs our tool.
bool isOurHookObject(const OrderedJson& hook) {
    if (!hook.is_object()) return false;
    const auto it = hook.find("command");
    return it != hook.end() && it->is_string() && containsTool(it->get_ref<const std::string&>());
}

// One hook of ours is enough: an entry may also hold commands of the user's beside it, so callers
// then look at the inner hooks one by one.
bool hasOurHook(const OrderedJson& entry) {
    if (!entry.is_object()) return false;
    const auto inner = entry.find("hooks");
    if (inner == entry.end() || !inner->is_array()) return false;
    for (const auto& hook : *inner)
        if (isOurHookObject(hook)) return true;
    return false;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string_view trimmedLeft(std::string_view line) {
    const auto start = line.find_first_not_of(" \t\r\f\v");
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

// A `notify` key of the user's own, at any indentation, in any table.
bool hasNotifyKey(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        std::string_view rest = trimmedLeft(line);
        if (rest.rfind("notify", 0) != 0) continue;
        // Six is the length of "notify". With the key cut off, "notify = []" leaves "=" next and
        // matches, while "notify_x = 1" leaves "_" and does not; a commented line fails the prefix
        // test above.
        rest.remove_prefix(6);
        rest = trimmedLeft(rest);
        if (!rest.empty() && rest.front() == '=') return true;
    }
    return false;
}

bool isOurNotifyLine(std::string_view line) {
    return line.find("notify") != std::string_view::npos && containsTool(line);
}

// The program named by our notify line: the first string of its array.
std::optional<std::string> notifyProgram(std::string_view line) {
    const auto bracket = line.find('[');
    if (bracket == std::string_view::npos) return std::nullopt;
    const std::string_view rest = trimmedLeft(line.substr(bracket + 1));
    if (rest.empty()) return std::nullopt;
    if (rest.front() == '"') return tomlUnescapeString(rest);
    // A single-quoted TOML string has no escapes, so its text is taken as it stands: ['/a/tool',
    // "x"] gives /a/tool.
    if (rest.front() == '\'') {
        const auto close = rest.find('\'', 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(rest.substr(1, close - 1));
    }
    return std::nullopt;
}

}  // namespace

std::span<const HookInstaller::Event> HookInstaller::claudeEvents() { return claudeTable; }
std::span<const HookInstaller::Event> HookInstaller::codexEvents() { return codexTable; }
std::span<const HookInstaller::Event> HookInstaller::geminiEvents() { return geminiTable; }

std::string_view HookInstaller::agentName(Agent agent) {
    switch (agent) {
    case Agent::claude: return "claude";
    case Agent::codex: return "codex";
    case Agent::gemini: return "gemini";
    }
    return "claude";
}

// Searches through agentName instead of a second table, so both directions agree on the spelling.
std::optional<HookInstaller::Agent> HookInstaller::agentFromName(std::string_view name) {
    for (const Agent agent : {Agent::claude, Agent::codex, Agent::gemini})
        if (agentName(agent) == name) return agent;
    return std::nullopt;
}

// For "/opt/app/bin" the tool is looked for in that folder, and otherwise taken to be in
// /opt/app/libexec/tarnwick. The second path is returned without a look at the disk;
// autoWireNewAgents checks that the tool exists before it writes hooks.
std::string HookInstaller::locateHookTool(const std::string& executableDir) {
    const std::string beside = executableDir + "/" + std::string(toolName);
    if (pathExists(beside)) return beside;
    return folderOf(executableDir) + "/libexec/tarnwick/" + std::string(toolName);
}

// Gives one key for each agent, such as "hookOptOut.codex", so leaving one agent does not affect
// the others.
std::string HookInstaller::optOutKey(Agent agent) { return "hookOptOut." + std::string(agentName(agent)); }

HookInstaller::HookInstaller(AgentHomes homes, std::string hookBinaryPath, AgentConfigSettings& settings,
                             const AccountFolders& accounts)
    : homes_(std::move(homes)), hookPath_(std::move(hookBinaryPath)), settings_(settings), accounts_(accounts) {}

// Defined here, where AgentFolderWatcher and QTimer are complete types, since deleting them
// through their owning pointers needs that.
HookInstaller::~HookInstaller() = default;

std::string HookInstaller::claudeSettingsPath() const { return homes_.claudeConfigDir + "/settings.json"; }
std::string HookInstaller::codexHooksPath() const { return homes_.codexHome + "/hooks.json"; }
std::string HookInstaller::codexConfigPath() const { return homes_.codexHome + "/config.toml"; }
std::string HookInstaller::geminiSettingsPath() const { return homes_.geminiDir() + "/settings.json"; }

// The path is quoted for the shell, so a space in it does not split the command; mergeHooks gets
// the program back with firstShellWord. Codex and Gemini commands name their agent in an argument,
// the Claude one does not.
std::string HookInstaller::claudeCommand() const { return shellQuote(hookPath_); }
std::string HookInstaller::codexCommand() const { return shellQuote(hookPath_) + " --agent codex"; }
std::string HookInstaller::geminiCommand() const { return shellQuote(hookPath_) + " --agent gemini"; }

// Ends in a line feed so it can be inserted into the text as a whole line; a replacement inside a
// list of lines has to cut that off.
std::string HookInstaller::codexNotifyLine() const {
    return "notify = [\"" + tomlEscape(hookPath_) + "\", \"--codex-notify\"]\n";
}

// An entry of ours whose program is gone (the application moved or a build
// folder was deleted). Only then is it rewritten: Codex asks the user to
// review every changed hook again.
bool HookInstaller::isStaleOurs(std::string_view hookPath) const {
    if (hookPath.empty() || hookPath.front() != '/' || hookPath == hookPath_) return false;
    const auto slash = hookPath.rfind('/');
    // The tool's name must be in the last path component. A program of the user's that merely lies
    // in a folder of that name is not taken for ours.
    if (!containsTool(hookPath.substr(slash + 1))) return false;
    return !pathExists(std::string(hookPath));
}

// Goes through the events and makes sure each has an entry of ours, or, with addMissing false,
// repairs just the entries found. True means the settings could be read and no write failed, even
// when nothing had to change; with addMissing false it does not say that a hook is there.
bool HookInstaller::mergeHooks(const std::string& path, std::span<const Event> events, const std::string& command,
                               std::optional<std::string_view> matcher, bool addMissing) {
    bool wired = false;
    bool unreadable = false;
    const UpdateResult result = updateFile(path, [&](const EditRead& read) -> std::optional<std::string> {
        // Reset on each run: updateFile calls this again after a concurrent change, and the second
        // read may end differently from the first.
        wired = false;
        unreadable = false;
        // A missing file reads as empty text and so as an empty object, which lets a first install
        // create it. An unreadable one gives nothing and stops here.
        const std::optional<std::string> text = read.textOrEmpty();
        std::optional<OrderedJson> root = text ? parseJsonObject(*text) : std::nullopt;
        if (!root) {
            unreadable = true;
            return std::nullopt;
        }
        if (events.empty()) {
            wired = true;
            return std::nullopt;
        }
        const auto hooksIt = root->find("hooks");
        OrderedJson hooks = hooksIt != root->end() && hooksIt->is_object() ? *hooksIt : OrderedJson::object();
        bool changed = false;
        for (const Event& event : events) {
            const std::string name(event.name);
            const auto eventIt = hooks.find(name);
            // Non-array values are not hook lists the agent could read; other
            // elements of an array are kept as they are.
            OrderedJson list = eventIt != hooks.end() && eventIt->is_array() ? *eventIt : OrderedJson::array();
            bool ours = false;
            bool eventChanged = false;
            for (auto& entry : list) {
                if (!hasOurHook(entry)) continue;
                // Set for a stale entry as well, so a dead command is repaired in place and no
                // second entry is added next to it.
                ours = true;
                for (auto& hook : entry["hooks"]) {
                    if (!isOurHookObject(hook)) continue;
                    const auto program = firstShellWord(hook["command"].get_ref<const std::string&>());
                    if (program && isStaleOurs(*program)) {
                        // Replaces the command and nothing else, so a timeout or matcher the user
                        // has changed stays.
                        hook["command"] = command;
                        eventChanged = true;
                    }
                }
            }
            if (!ours && addMissing) {
                // For Claude's Stop event this builds {"matcher": "*", "hooks": [{"type":
                // "command", "command": ..., "timeout": 5}]}. Without a matcher argument, as for
                // Codex and Gemini, that key is left out. The entry goes last, after the user's
                // own.
                OrderedJson entry = OrderedJson::object();
                if (matcher) entry["matcher"] = std::string(*matcher);
                OrderedJson hook = OrderedJson::object();
                hook["type"] = "command";
                hook["command"] = command;
                hook["timeout"] = event.timeout;
                entry["hooks"] = OrderedJson::array({hook});
                list.push_back(std::move(entry));
                eventChanged = true;
            }
            if (eventChanged) {
                hooks[name] = std::move(list);
                changed = true;
            }
        }
        wired = true;
        // The text comparison in updateFile would not be enough: dumpJson lays the file out anew,
        // so an unchanged object with other indentation would still be rewritten.
        if (!changed) return std::nullopt;
        (*root)["hooks"] = std::move(hooks);
        // The temporary file is opened beside the target, so the folder has to exist before this
        // function returns. A second run finds it there and does nothing.
        if (read.isMissing()) makeFolders(folderOf(path), 0700);
        return dumpJson(*root);
    });
    // Covers text that is not a JSON object too, which updateFile itself reports as unchanged.
    if (unreadable) {
        logConfigFailure("tarnwick: hook install skipped — unreadable settings (" + path + ")");
        return false;
    }
    if (result.kind == UpdateResult::Kind::failed) {
        logConfigFailure("tarnwick: hook install failed (" + path + "): " + result.error);
        return false;
    }
    return wired;
}

// Chooses between three cases: a file that already mentions the tool gets its dead notify lines
// repaired and nothing added, a file with a notify key of the user's is left alone, and another
// file gets the line in its top-level table.
void HookInstaller::installCodexNotify() {
    const std::string path = codexConfigPath();
    const std::string line = codexNotifyLine();
    bool unreadable = false;
    updateFile(path, [&](const EditRead& read) -> std::optional<std::string> {
        unreadable = read.isUnreadable();
        if (unreadable) return std::nullopt;
        const std::string& text = read.text;
        std::vector<std::string> lines = splitLines(text);
        if (containsTool(text)) {
            bool changed = false;
            for (auto& l : lines) {
                if (!isOurNotifyLine(l)) continue;
                const auto program = notifyProgram(l);
                if (program && isStaleOurs(*program)) {
                    // Without the final line feed, as the entries of `lines` carry none.
                    l = line.substr(0, line.size() - 1);
                    changed = true;
                }
            }
            if (!changed) return std::nullopt;
            return joinLines(lines);
        }
        if (hasNotifyKey(lines)) return std::nullopt;  // the user's own notify is never replaced
        std::string next;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].empty() && lines[i].front() == '[') {
                // Before the first table header: the key lands in the top-level table.
                std::size_t offset = 0;
                for (std::size_t k = 0; k < i; ++k) offset += lines[k].size() + 1;
                next = text.substr(0, offset) + line + text.substr(offset);
                break;
            }
        }
        // Still empty when no header was found. The end of the file is then top level too, and the
        // line feed added first keeps the key off an unfinished last line.
        if (next.empty()) {
            next = text;
            if (!next.empty() && next.back() != '\n') next.push_back('\n');
            next += line;
        }
        if (read.isMissing()) makeFolders(homes_.codexHome, 0700);
        return next;
    });
    if (unreadable) logConfigFailure("tarnwick: codex notify install skipped — unreadable config (" + path + ")");
}

// Builds a new hooks object without our commands. An entry with our command and one of the user's
// keeps the user's; an event whose list ends up empty loses its key. A missing, unreadable or
// unparsable file is left as it is.
void HookInstaller::removeOurHooks(const std::string& path) {
    updateFile(path, [&](const EditRead& read) -> std::optional<std::string> {
        if (read.kind != EditRead::Kind::text) return std::nullopt;
        std::optional<OrderedJson> root = parseJsonObject(read.text);
        if (!root) return std::nullopt;
        const auto hooksIt = root->find("hooks");
        if (hooksIt == root->end() || !hooksIt->is_object()) return std::nullopt;
        OrderedJson hooks = OrderedJson::object();
        bool changed = false;
        for (auto it = hooksIt->begin(); it != hooksIt->end(); ++it) {
            if (!it->is_array()) {
                // A value that is no list cannot hold an entry of ours, so it is carried over as
                // it is, in its old position.
                hooks[it.key()] = *it;
                continue;
            }
            OrderedJson list = OrderedJson::array();
            for (const auto& entry : *it) {
                const auto inner = entry.is_object() ? entry.find("hooks") : entry.end();
                if (!entry.is_object() || inner == entry.end() || !inner->is_array()) {
                    list.push_back(entry);
                    continue;
                }
                OrderedJson kept = OrderedJson::array();
                for (const auto& hook : *inner) {
                    if (isOurHookObject(hook)) changed = true;
                    else kept.push_back(hook);
                }
                if (kept.empty()) {
                    changed = true;  // an entry with nothing left to run is dropped, ours or not
                    continue;
                }
                OrderedJson copy = entry;
                copy["hooks"] = std::move(kept);
                list.push_back(std::move(copy));
            }
            if (list.empty()) changed = true;
            else hooks[it.key()] = std::move(list);
        }
        // With nothing of ours found the file is not written, which also spares it a change of
        // layout.
        if (!changed) return std::nullopt;
        (*root)["hooks"] = std::move(hooks);
        return dumpJson(*root);
    });
}

void HookInstaller::removeCodexNotify() {
    updateFile(codexConfigPath(), [&](const EditRead& read) -> std::optional<std::string> {
        // The search for the tool's name comes first, so a config that does not mention it is not
        // split and joined again.
        if (read.kind != EditRead::Kind::text || !containsTool(read.text)) return std::nullopt;
        std::vector<std::string> lines = splitLines(read.text);
        std::erase_if(lines, [](const std::string& l) { return isOurNotifyLine(l); });
        return joinLines(lines);
    });
}

void HookInstaller::enableGeminiHooks() {
    updateFile(geminiSettingsPath(), [&](const EditRead& read) -> std::optional<std::string> {
        if (read.kind != EditRead::Kind::text) return std::nullopt;
        std::optional<OrderedJson> root = parseJsonObject(read.text);
        if (!root) return std::nullopt;
        const auto it = root->find("hooksConfig");
        OrderedJson config = it != root->end() && it->is_object() ? *it : OrderedJson::object();
        const auto enabled = config.find("enabled");
        // An explicit true needs no write. A false, a missing key or another type becomes true,
        // while the other keys of hooksConfig stay.
        if (enabled != config.end() && enabled->is_boolean() && enabled->get<bool>()) return std::nullopt;
        config["enabled"] = true;
        (*root)["hooksConfig"] = std::move(config);
        return dumpJson(*root);
    });
}

bool HookInstaller::installClaude(const std::string& configDir) {
    return mergeHooks(configDir + "/settings.json", claudeEvents(), claudeCommand(), "*");
}

bool HookInstaller::installCodex() {
    const bool merged = mergeHooks(codexHooksPath(), codexEvents(), codexCommand(), std::nullopt);
    // Runs even when hooks.json could not be merged, as it edits a different file. Its outcome is
    // logged at most; the return value speaks for hooks.json alone.
    installCodexNotify();
    return merged;
}

bool HookInstaller::installGemini() {
    const bool merged = mergeHooks(geminiSettingsPath(), geminiEvents(), geminiCommand(), std::nullopt);
    // Comes after the merge, which creates the settings file where there was none:
    // enableGeminiHooks edits existing text and does nothing for a missing file.
    if (merged) enableGeminiHooks();
    return merged;
}

void HookInstaller::installClaudeAccounts() {
    for (const std::string& dir : accounts_.claudeAccountDirs()) {
        // A folder the user deleted stays deleted.
        if (isFolder(dir)) installClaude(dir);
    }
}

bool HookInstaller::connect(Agent agent) {
    settings_.setBool(consentKey, true);
    // Cleared along with giving consent, because autoWireNewAgents asks for both before it keeps
    // this agent wired.
    settings_.setBool(optOutKey(agent), false);
    switch (agent) {
        case Agent::claude: {
            const bool wired = installClaude(homes_.claudeConfigDir);
            // Disconnect cleaned the extra accounts too: connecting again must
            // not leave them without hooks until the next automatic pass.
            installClaudeAccounts();
            return wired;
        }
    case Agent::codex: return installCodex();
    case Agent::gemini: return installGemini();
    }
    return false;
}

void HookInstaller::disconnect(Agent agent) {
    // Without this mark the next automatic pass would put the hooks back. Consent itself stays, so
    // the other agents remain wired.
    settings_.setBool(optOutKey(agent), true);
    switch (agent) {
        case Agent::claude:
            removeOurHooks(claudeSettingsPath());
            for (const std::string& dir : accounts_.claudeAccountDirs()) removeOurHooks(dir + "/settings.json");
            // Folders taken off the list keep what was written into them, so they are cleaned here
            // as well.
            for (const std::string& dir : accounts_.claudeFormerAccountDirs()) removeOurHooks(dir + "/settings.json");
            break;
        case Agent::codex:
            removeOurHooks(codexHooksPath());
            removeCodexNotify();
            break;
        case Agent::gemini: removeOurHooks(geminiSettingsPath()); break;
    }
}

HookInstaller::Status HookInstaller::status() const {
    auto installed = [](const std::string& path) {
        const EditRead read = readForEdit(path);
        // A plain search of the text, not a parse: a file that mentions the tool counts as
        // installed even if its JSON is broken, and an unreadable one as not installed.
        return read.kind == EditRead::Kind::text && containsTool(read.text);
    };
    return Status{
        .claudeDetected = isFolder(homes_.claudeConfigDir),
        .claudeInstalled = installed(claudeSettingsPath()),
        .codexDetected = isFolder(homes_.codexHome),
        .codexInstalled = installed(codexHooksPath()),
        .geminiDetected = isFolder(homes_.geminiDir()),
        .geminiInstalled = installed(geminiSettingsPath()),
    };
}

void HookInstaller::autoWireAtLaunch() {
    const Status s = status();
    // Hooks of ours already on disk count as consent. Merely finding an agent's folder does not,
    // and without consent the pass below returns at once.
    if (s.claudeInstalled || s.codexInstalled || s.geminiInstalled) settings_.setBool(consentKey, true);
    autoWireNewAgents();
}

void HookInstaller::startAutoWire() {
    autoWireAtLaunch();
    // A further call runs one more pass but keeps the existing watcher and timer.
    if (timer_) return;
    // A user who installs an agent and starts it at once must not wait for
    // the hourly pass.
    folderWatcher_ = std::make_unique<AgentFolderWatcher>([this](const std::string&) { autoWireNewAgents(); });
    folderWatcher_->watch({homes_.claudeConfigDir, homes_.codexHome, homes_.geminiDir()});
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(autoWireIntervalSeconds * 1000);
    // Queued so a pass never runs inside another caller's stack.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        // The timer is also the context object, so a queued pass is dropped if the timer is
        // destroyed before it runs.
        QMetaObject::invokeMethod(timer_.get(), [this] { autoWireNewAgents(); }, Qt::QueuedConnection);
    });
    timer_->start();
}

void HookInstaller::autoWireNewAgents() {
    if (!settings_.boolValue(consentKey, false)) return;
    // Without the tool on disk the hooks would name a program that does not exist, so nothing is
    // written until it is there.
    if (!pathExists(hookPath_)) return;
    const Status s = status();
    const bool claudeOptOut = settings_.boolValue(optOutKey(Agent::claude), false);
    // Claude gets the full merge on each pass, so an event new to the table reaches settings wired
    // earlier. The extra accounts follow even when the main folder is absent.
    if (s.claudeDetected && !claudeOptOut) installClaude(homes_.claudeConfigDir);
    if (!claudeOptOut) installClaudeAccounts();
    if (s.codexDetected && !settings_.boolValue(optOutKey(Agent::codex), false)) {
        if (s.codexInstalled) {
            // Wired already: only dead commands are rewritten.
            mergeHooks(codexHooksPath(), codexEvents(), codexCommand(), std::nullopt, false);
            installCodexNotify();
        } else {
            installCodex();
        }
    }
    if (s.geminiDetected && !settings_.boolValue(optOutKey(Agent::gemini), false)) {
        // Once wired, only dead commands are replaced: an event the user removed is not added
        // again, and hooks the user switched off in hooksConfig stay off, as enableGeminiHooks is
        // not called here.
        if (s.geminiInstalled) mergeHooks(geminiSettingsPath(), geminiEvents(), geminiCommand(), std::nullopt, false);
        else installGemini();
    }
}

}  // namespace tarnwick
