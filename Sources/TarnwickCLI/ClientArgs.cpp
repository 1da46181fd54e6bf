#include "TarnwickCLI/ClientArgs.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "TarnwickCLIProto/BrowserDeviceCatalog.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick::cli {

using cliproto::CLIRequest;

namespace {

enum class Arg { text, number, flag };

struct Option {
    Arg arg;
    std::function<void(CLIRequest&, const std::string&)> set;
};

Option textOption(std::optional<std::string> CLIRequest::*field) {
    return {Arg::text, [field](CLIRequest& r, const std::string& v) { r.*field = v; }};
}
Option flagOption(std::optional<bool> CLIRequest::*field) {
    return {Arg::flag, [field](CLIRequest& r, const std::string&) { r.*field = true; }};
}
Option numberOption(std::optional<std::int64_t> CLIRequest::*field) {
    return {Arg::number, [field](CLIRequest& r, const std::string& v) {
                std::int64_t n = 0;
                std::from_chars(v.data(), v.data() + v.size(), n);
                r.*field = n;
            }};
}

struct CommandForm {
    std::string cmd;
    std::map<std::string, Option> options;
    std::vector<std::string> required;  // options that must be given
    bool takesCommandLine = false;      // "run": the words after "--"
};

const std::map<std::string, CommandForm>& forms() {
    static const auto table = [] {
        const auto pane = textOption(&CLIRequest::pane);
        std::map<std::string, CommandForm> t;
        t["list"] = {"list", {}, {}};
        t["split"] = {"split",
                      {{"--from", textOption(&CLIRequest::from)},
                       {"--dir", textOption(&CLIRequest::dir)},
                       {"--cwd", textOption(&CLIRequest::cwd)},
                       {"--focus", flagOption(&CLIRequest::focus)}},
                      {}};
        t["run"] = {"run",
                    {{"--pane", pane},
                     {"--done", flagOption(&CLIRequest::done)},
                     {"--match", textOption(&CLIRequest::match)},
                     {"--timeout-ms", numberOption(&CLIRequest::timeoutMs)}},
                    {"--pane"},
                    true};
        t["read"] = {"read",
                     {{"--pane", pane},
                      {"--lines", numberOption(&CLIRequest::lines)},
                      {"--last-command", flagOption(&CLIRequest::lastCommand)}},
                     {"--pane"}};
        t["wait"] = {"wait",
                     {{"--pane", pane},
                      {"--done", flagOption(&CLIRequest::done)},
                      {"--match", textOption(&CLIRequest::match)},
                      {"--timeout-ms", numberOption(&CLIRequest::timeoutMs)}},
                     {"--pane"}};
        t["interrupt"] = {"interrupt", {{"--pane", pane}}, {"--pane"}};
        t["kill"] = {"kill", {{"--pane", pane}}, {"--pane"}};
        const auto url = textOption(&CLIRequest::url);
        const auto device = textOption(&CLIRequest::device);
        t["browser open"] = {"browser.open", {{"--url", url}, {"--device", device}}, {}};
        t["browser goto"] = {"browser.goto", {{"--pane", pane}, {"--url", url}}, {"--url"}};
        for (const char* verb : {"read", "snapshot", "network", "screenshot", "close"})
            t[std::string("browser ") + verb] = {std::string("browser.") + verb, {{"--pane", pane}}, {}};
        t["browser eval"] = {"browser.eval", {{"--pane", pane}, {"--js", textOption(&CLIRequest::js)}}, {"--js"}};
        t["browser click"] = {"browser.click", {{"--pane", pane}, {"--ref", textOption(&CLIRequest::ref)}}, {"--ref"}};
        t["browser type"] = {"browser.type",
                             {{"--pane", pane},
                              {"--ref", textOption(&CLIRequest::ref)},
                              {"--text", textOption(&CLIRequest::text)}},
                             {"--text"}};
        t["browser press"] = {"browser.press", {{"--pane", pane}, {"--key", textOption(&CLIRequest::key)}}, {"--key"}};
        t["browser console"] = {"browser.console",
                                {{"--pane", pane}, {"--match", textOption(&CLIRequest::match)}},
                                {}};
        t["browser device"] = {"browser.device", {{"--pane", pane}, {"--device", device}}, {"--device"}};
        return t;
    }();
    return table;
}

Invocation usage(std::string complaint) {
    Invocation inv;
    inv.kind = Invocation::Kind::usage;
    inv.text = std::move(complaint);
    return inv;
}

bool isNumber(const std::string& text) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

Invocation parseArguments(const std::vector<std::string>& args, const Environment& env) {
    std::size_t at = 0;
    bool json = false;
    while (at < args.size() && args[at] == "--json") {
        json = true;
        ++at;
    }
    if (at >= args.size()) return usage("no command given");
    std::string name = args[at++];
    if (name == "skill" || name == "help" || name == "--help" || name == "-h") {
        Invocation inv;
        inv.kind = Invocation::Kind::localText;
        inv.text = name == "skill" ? skillText() : usageText();
        return inv;
    }
    if (name == "browser") {
        if (at >= args.size()) return usage("browser needs a verb");
        const std::string verb = args[at++];
        if (verb == "devices") {
            Invocation inv;
            inv.kind = Invocation::Kind::localText;
            inv.text = cliproto::BrowserDeviceCatalog::listText();
            return inv;
        }
        name = "browser " + verb;
    }
    const auto found = forms().find(name);
    if (found == forms().end()) return usage("unknown command: " + name);
    const CommandForm& form = found->second;

    Invocation inv;
    inv.kind = Invocation::Kind::request;
    inv.request.v = cliproto::version;
    inv.request.cmd = form.cmd;
    inv.request.token = env.paneToken;
    inv.request.codexThreadId = env.codexThreadId;
    std::vector<std::string> given;
    for (; at < args.size(); ++at) {
        const std::string& word = args[at];
        if (word == "--json") {
            json = true;
            continue;
        }
        if (word == "--") {
            if (!form.takesCommandLine) return usage(name + " takes no command");
            std::string line;
            for (++at; at < args.size(); ++at) line += (line.empty() ? "" : " ") + args[at];
            inv.request.command = line;
            break;
        }
        const auto option = form.options.find(word);
        if (option == form.options.end()) return usage(name + ": unknown option " + word);
        std::string value;
        if (option->second.arg != Arg::flag) {
            if (at + 1 >= args.size()) return usage(name + ": " + word + " needs a value");
            value = args[++at];
            if (option->second.arg == Arg::number && !isNumber(value))
                return usage(name + ": " + word + " needs a whole number");
        }
        option->second.set(inv.request, value);
        given.push_back(word);
    }
    for (const auto& req : form.required)
        if (std::find(given.begin(), given.end(), req) == given.end()) return usage(name + " needs " + req);
    if (form.takesCommandLine && !inv.request.command) return usage(name + " needs -- COMMAND");
    if (name == "wait" && !inv.request.done && !inv.request.match) return usage("wait needs --done or --match");
    inv.json = json;
    return inv;
}

std::string usageText() {
    return "usage: tarnwick [--json] COMMAND\n"
           "  list\n"
           "  split [--from PANE] [--dir right|down|tab|auto] [--cwd DIR] [--focus]\n"
           "  run --pane PANE [--done | --match TEXT] [--timeout-ms N] -- COMMAND...\n"
           "  read --pane PANE [--lines N] [--last-command]\n"
           "  wait --pane PANE (--done | --match TEXT) [--timeout-ms N]\n"
           "  interrupt --pane PANE\n"
           "  kill --pane PANE\n"
           "  browser open [--url URL] [--device DEVICE]\n"
           "  browser goto --url URL [--pane PANE]\n"
           "  browser read|snapshot|network|screenshot|close [--pane PANE]\n"
           "  browser eval --js CODE | click --ref REF | type --text TEXT [--ref REF] | press --key KEY\n"
           "  browser console [--match TEXT] | device --device DEVICE | devices\n"
           "  skill\n"
           "--json prints the application's answer line as it is.\n"
           "Exit status: 0 done, 2 usage or no application to talk to, otherwise the error's status\n"
           "(1 refused, 3 unavailable, 4 timeout, 5 protocol).\n";
}

std::string skillText() {
    return "# Driving terminal panes with tarnwick\n"
           "\n"
           "You run inside a tarnwick pane. Use the `tarnwick` command to work in panes of your own:\n"
           "\n"
           "1. `tarnwick split` opens a new pane beside yours and prints its id.\n"
           "2. `tarnwick run --pane ID --done -- make test` types the command and waits until it ends;\n"
           "   the answer carries its exit status (`--match TEXT` instead waits for TEXT in the output).\n"
           "3. `tarnwick read --pane ID --last-command` prints what the last command printed.\n"
           "4. `tarnwick wait --pane ID --match READY --timeout-ms 60000` waits for new output.\n"
           "5. `tarnwick interrupt --pane ID` stops the running job; `tarnwick kill --pane ID` closes the pane.\n"
           "\n"
           "Only panes you opened can be driven, never your own. One run per pane at a time.\n"
           "Waits end after --timeout-ms (default 30 s, at most 600 s) with exit status 4.\n"
           "\n"
           "Browser: `tarnwick browser open --url URL [--device DEVICE]` opens the built-in browser;\n"
           "`tarnwick browser devices` lists the devices; `tarnwick browser snapshot`, `click --ref`,\n"
           "`type --text`, `press --key`, `read` and `screenshot` work on it.\n"
           "Add --json before the command to get the raw answer.\n";
}

}  // namespace tarnwick::cli
