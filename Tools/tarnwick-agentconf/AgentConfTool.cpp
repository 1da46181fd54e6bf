/*
 * Runs one configuration command for the agents' hooks, settings, model routing or command line
 * tool and answers with one line of JSON. runAgentConf takes the leading options, fills a Context
 * and hands the remaining words to a Runner, whose methods fill a result object and return an exit
 * code. The code decides what follows: a usage error leaves only text in `err`, while success and
 * failure both go on to write the stored settings and print the result. The Context must be
 * complete before the Runner runs, since commands dereference its settings.
 */
#include "AgentConfTool.h"

#include "Tarnwick/Core/AgentConfig/AgentBrowserGuidance.h"
#include "Tarnwick/Core/AgentConfig/AgentCLIInstaller.h"
#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/AgentConfig/ClaudeUserSettings.h"
#include "Tarnwick/Core/AgentConfig/CodexTUISettings.h"
#include "Tarnwick/Core/AgentConfig/HookInstaller.h"
#include "Tarnwick/Core/AgentConfig/ModelRouting.h"

#include <QSettings>
#include <QString>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <memory>

#ifndef TARNWICK_BUILD_ID
// Used only when the build passes no id of its own; the value goes to the installer and comes back
// as "build" in the answer of cli-install.
#define TARNWICK_BUILD_ID "dev"
#endif

namespace tarnwick {

namespace {

using Json = nlohmann::ordered_json;

constexpr int exitOk = 0;
constexpr int exitFailed = 1;
// Also steers runAgentConf: with this code the result object is dropped, so a method may return it
// after filling some fields.
constexpr int exitUsage = 2;

std::string executableDir() {
    char buffer[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    // "/opt/x/bin/tool" gives "/opt/x/bin"; when the link can't be read the current folder stands
    // in.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

Json statusJson(const HookInstaller::Status& s) {
    return Json{{"claudeDetected", s.claudeDetected}, {"claudeInstalled", s.claudeInstalled},
                {"codexDetected", s.codexDetected},   {"codexInstalled", s.codexInstalled},
                {"geminiDetected", s.geminiDetected}, {"geminiInstalled", s.geminiInstalled}};
}

struct Context {
    AgentHomes homes = AgentHomes::fromEnvironment();
    // Owns the settings object. `stored` points to the same object when a file backs it and is
    // null otherwise, so it must not be used after this pointer is reset.
    std::unique_ptr<AgentConfigSettings> settings;
    QSettingsAgentConfigSettings* stored = nullptr;  // when --settings was given
    NoAccountFolders accounts;
    std::string hookPath;
};

// Dispatches on the first word and checks the arguments of each command. It keeps references to
// the context and the error text, so both must outlive it.
class Runner {
public:
    Runner(Context& ctx, std::string& err) : ctx_(ctx), err_(err) {}

    // Fills `result`; answers the exit code.
    int run(const std::vector<std::string>& a, Json& result) {
        // Needs at least one word; runAgentConf returns before this point when there is none.
        const std::string& command = a[0];
        if (command == "hooks") return hooks(a, result);
        if (command == "claude-inbound") return claudeInbound(a, result);
        if (command == "codex-tui") return codexTui(a, result);
        if (command == "routing") return routing(a, result);
        if (command == "cli-install") return cliInstall(a, result);
        if (command == "guidance") return guidance(a, result);
        return usage("unknown command: " + command);
    }

private:
    int usage(const std::string& why) {
        err_ += "tarnwick-agentconf: " + why + "\n";
        return exitUsage;
    }

    int hooks(const std::vector<std::string>& a, Json& result) {
        HookInstaller installer(ctx_.homes, ctx_.hookPath, *ctx_.settings, ctx_.accounts);
        if (a.size() < 2) return usage("hooks: status, connect AGENT, disconnect AGENT or autowire");
        const std::string& verb = a[1];
        if (verb == "status" && a.size() == 2) {
            result["status"] = statusJson(installer.status());
            result["hook"] = installer.hookBinaryPath();
            return exitOk;
        }
        if (verb == "autowire" && a.size() == 2) {
            // Gives no outcome of its own, so the exit code is success and the status read
            // afterwards shows what is wired.
            installer.autoWireAtLaunch();
            result["status"] = statusJson(installer.status());
            return exitOk;
        }
        if ((verb == "connect" || verb == "disconnect") && a.size() == 3) {
            const auto agent = HookInstaller::agentFromName(a[2]);
            if (!agent) return usage("unknown agent: " + a[2] + " (claude, codex or gemini)");
            result["agent"] = a[2];
            if (verb == "disconnect") {
                installer.disconnect(*agent);
                result["status"] = statusJson(installer.status());
                return exitOk;
            }
            // A failed connect still fills the result: the caller gets "ok": false together with
            // the status as it is after the attempt.
            const bool connected = installer.connect(*agent);
            result["connected"] = connected;
            result["status"] = statusJson(installer.status());
            return connected ? exitOk : exitFailed;
        }
        return usage("hooks: status, connect AGENT, disconnect AGENT or autowire");
    }

    int claudeInbound(const std::vector<std::string>& a, Json& result) {
        ClaudeUserSettings claude(ctx_.homes.claudeConfigDir);
        if (a.size() == 1) {
            const auto value = claude.crossSessionInbound();
            result["value"] = value ? Json(*value) : Json(nullptr);
            result["readable"] = claude.access().readable;
            return exitOk;
        }
        if (a.size() != 2) return usage("claude-inbound [accept|hold|refuse|--clear]");
        // Stays empty for --clear, and the empty optional is what asks the setter to remove the
        // value. Other words must be among the allowed values before anything is written.
        std::optional<std::string> value;
        if (a[1] != "--clear") {
            const auto& allowed = ClaudeUserSettings::inboundValues;
            if (std::find(allowed.begin(), allowed.end(), a[1]) == allowed.end())
                return usage("claude-inbound: accept, hold, refuse or --clear");
            value = a[1];
        }
        const bool written = claude.setCrossSessionInbound(value);
        result["written"] = written;
        return written ? exitOk : exitFailed;
    }

    int codexTui(const std::vector<std::string>& a, Json& result) {
        if (a.size() != 2 || (a[1] != "on" && a[1] != "off")) return usage("codex-tui on|off");
        CodexTUISettings::sync(a[1] == "on", ctx_.homes.codexHome, ctx_.accounts);
        // Repeats the argument; it is not read back from the settings.
        result["autoCopy"] = a[1] == "on";
        return exitOk;
    }

    int routing(const std::vector<std::string>& a, Json& result) {
        // The local object shares its name with the namespace. Name lookup before "::" ignores
        // variables, so routing::current below still means the namespace, while routing.apply
        // means this object.
        ModelRouting routing(ctx_.homes, *ctx_.settings);
        if (a.size() < 2) return usage("routing plan [PRESET] | apply PRESET | revert | hand-edited");
        const std::string& verb = a[1];
        // Empty both for a missing word and for one that names no preset, so the callers need a
        // single check.
        auto presetArg = [&](std::size_t i) -> std::optional<RoutingPreset> {
            return a.size() > i ? routing::presetFromRaw(a[i]) : std::nullopt;
        };
        if (verb == "plan" && a.size() <= 3) {
            // Without a preset word the plan is made for the one in the settings. A word that is
            // given but unknown must not fall back to that, so it ends in the usage error.
            const auto preset = a.size() == 3 ? presetArg(2) : routing::current(*ctx_.settings);
            if (!preset) return usage("routing plan: off, balanced or saver");
            result["preset"] = std::string(routing::rawValue(*preset));
            Json roles = Json::array();
            for (const auto& line : ModelRouting::roleLines(*preset))
                roles.push_back(Json{{"role", line.role}, {"model", line.model}, {"saves", line.saves}});
            result["roles"] = roles;
            Json files = Json::array();
            for (const auto& file : routing.plannedFiles(*preset))
                files.push_back(Json{{"path", file.path}, {"isBlockMerge", file.isBlockMerge}});
            result["files"] = files;
            return exitOk;
        }
        if (verb == "apply" && a.size() == 3) {
            const auto preset = presetArg(2);
            if (!preset) return usage("routing apply: off, balanced or saver");
            const bool ok = routing.apply(*preset);
            result["applied"] = ok;
            // Collected after the attempt and reported on failure too.
            result["handEdited"] = routing.handEditedFiles();
            return ok ? exitOk : exitFailed;
        }
        if (verb == "revert" && a.size() == 2) {
            routing.revert();
            return exitOk;
        }
        if (verb == "hand-edited" && a.size() == 2) {
            result["handEdited"] = routing.handEditedFiles();
            return exitOk;
        }
        return usage("routing plan [PRESET] | apply PRESET | revert | hand-edited");
    }

    int cliInstall(const std::vector<std::string>& a, Json& result) {
        if (a.size() != 2) return usage("cli-install SOURCE");
        const auto path = installer_.install(a[1]);
        // A null path goes with the failure code, yet the build id is still reported.
        result["path"] = path ? Json(*path) : Json(nullptr);
        result["build"] = installer_.build();
        return path ? exitOk : exitFailed;
    }

    int guidance(const std::vector<std::string>& a, Json& result) {
        // An optional, so that "neither --on nor --off given" differs from off and can be refused
        // below. If both are given, the later one counts.
        std::optional<bool> on;
        std::string source;
        // Starts behind the command and its verb; the verb is checked after the loop, together
        // with the required options.
        for (std::size_t i = 2; i < a.size(); ++i) {
            if (a[i] == "--on") on = true;
            else if (a[i] == "--off") on = false;
            else if (a[i] == "--cli" && i + 1 < a.size()) source = a[++i];
            else return usage("guidance sync --on|--off --cli SOURCE");
        }
        if (a.size() < 2 || a[1] != "sync" || !on || source.empty())
            return usage("guidance sync --on|--off --cli SOURCE");
        // The install has to come first, because the sync takes the path the installer has cached.
        // The sync runs even if no path came back; the exit code then reports the failure.
        const auto path = installer_.install(source);
        AgentBrowserGuidance::sync(ctx_.homes.home, installer_.cached(), *on);
        result["cli"] = path ? Json(*path) : Json(nullptr);
        result["on"] = *on;
        return path ? exitOk : exitFailed;
    }

    Context& ctx_;
    std::string& err_;
    // One per process: the installed path is remembered for this run only.
    AgentCLIInstaller installer_{AgentCLIInstaller::defaultFolder(), TARNWICK_BUILD_ID};
};

}  // namespace

// Appends to `out` and `err` without clearing them. `out` gains a line only when the command was
// understood and the stored settings, if any, could be written.
int runAgentConf(const std::vector<std::string>& args, std::string& out, std::string& err) {
    Context ctx;
    std::vector<std::string> rest;
    std::string settingsFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // These options count only before the command. "--settings f hooks status" sets the file
        // and leaves {hooks, status}; in "hooks --settings f" all three words go to the command,
        // which judges them itself.
        if (args[i] == "--settings" && i + 1 < args.size() && rest.empty()) settingsFile = args[++i];
        else if (args[i] == "--hook" && i + 1 < args.size() && rest.empty()) ctx.hookPath = args[++i];
        else rest.push_back(args[i]);
    }
    if (rest.empty()) {
        err += "usage: tarnwick-agentconf [--settings FILE] [--hook PATH] hooks|claude-inbound|codex-tui|routing|"
               "cli-install|guidance ...\n";
        return exitUsage;
    }
    if (settingsFile.empty()) {
        // Without a settings file the values live in memory, so what a command stores there is
        // gone when the call returns.
        ctx.settings = std::make_unique<MemoryAgentConfigSettings>();
    } else {
        auto stored = std::make_unique<QSettingsAgentConfigSettings>(
            std::make_unique<QSettings>(QString::fromStdString(settingsFile), QSettings::IniFormat));
        // Taken before the move below empties `stored`; the object itself stays where it is on the
        // heap, so the pointer remains good.
        ctx.stored = stored.get();
        ctx.settings = std::move(stored);
    }
    if (ctx.hookPath.empty()) ctx.hookPath = HookInstaller::locateHookTool(executableDir());

    Json result = Json::object();
    Runner runner(ctx, err);
    const int code = runner.run(rest, result);
    if (code == exitUsage) return code;
    // Runs after a failed command as well, since it may have changed settings before failing. If
    // the write fails, even a successful command ends as failed and prints no JSON.
    if (ctx.stored && !ctx.stored->sync()) {
        err += "tarnwick-agentconf: cannot write " + settingsFile + "\n";
        return exitFailed;
    }
    Json answer = Json::object();
    // ordered_json keeps insertion order, so "ok" leads and the command's fields follow as they
    // were set, for example {"ok":true,"written":true}.
    answer["ok"] = code == exitOk;
    for (auto it = result.begin(); it != result.end(); ++it) answer[it.key()] = it.value();
    out += answer.dump() + "\n";
    return code;
}

}  // namespace tarnwick
