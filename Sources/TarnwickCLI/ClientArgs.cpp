/*
 * Turns the words of a command line into an Invocation: a request to send, a text to print, the
 * MCP mode or a usage complaint. A static table built once holds a row per command, and each row's
 * options carry both their description and a setter that writes into the request. The parser finds
 * the row, checks each value against its option's rule before storing it, and then checks that the
 * needed options were given. The same table, stripped of its setters, is handed to other front
 * ends. The usage and skill texts are written by hand beside it.
 */
#include "TarnwickCLI/ClientArgs.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <utility>

#include "TarnwickCLIProto/BrowserDeviceCatalog.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick::cli {

using cliproto::CLIRequest;

namespace {

// Kind, about and rule are copied out by commands(), while the setter stays in this file and is
// called by parseArguments alone. A setter does no checking of its own, so the value must have
// passed the rule first.
struct Option {
    OptionKind kind;
    std::string about;
    std::function<void(CLIRequest&, const std::string&)> set;
    ValueRule rule{};
};

// The lambda captures the member pointer by value, so it stays usable after the table's builder
// has returned. An option that is not given leaves its field without a value.
Option textOption(std::optional<std::string> CLIRequest::*field, std::string about, ValueRule rule = {}) {
    return {OptionKind::text, std::move(about), [field](CLIRequest& r, const std::string& v) { r.*field = v; },
            std::move(rule)};
}
// A flag can only be turned on. Leaving it out keeps the field empty rather than false, and its
// setter ignores the string it is passed.
Option flagOption(std::optional<bool> CLIRequest::*field, std::string about) {
    return {OptionKind::flag, std::move(about), [field](CLIRequest& r, const std::string&) { r.*field = true; }};
}
Option numberOption(std::optional<std::int64_t> CLIRequest::*field, std::string about, ValueRule rule) {
    return {OptionKind::number, std::move(about),
            [field](CLIRequest& r, const std::string& v) {
                // The result of from_chars is not looked at, because parseArguments lets only text
                // that passed isNumber get here; other text could be cut short or stored as 0.
                std::int64_t n = 0;
                std::from_chars(v.data(), v.data() + v.size(), n);
                r.*field = n;
            },
            std::move(rule)};
}

// One command of the tool. The same rows parse the command line and describe
// the command to other front ends (the MCP tools), so both stay one set.
struct CommandForm {
    // Compared whole by findForm, so a two-word command needs exactly one space here and the words
    // must differ from every other row's.
    std::string words{};  // as typed: "list", "browser open"
    std::string cmd{};    // the request's command; empty for a local listing
    std::string about{};
    std::vector<std::pair<std::string, Option>> options{};
    // Names as they stand in options, dashes included. They are compared with the words given, so
    // a name absent from options could never be satisfied.
    std::vector<std::string> required{};   // options that must be given
    // Also the switch for "--": when this is empty parseArguments refuses "--", and when it is set
    // a command line must follow the options.
    std::string commandLineAbout{};        // "run": the words after "--"
    // When set, parseArguments calls it and answers with its text instead of a request.
    std::function<std::string()> local{};  // the text of a local listing
    std::vector<std::string> anyOf{};      // options of which one at least must be given
};

// Built on the first call and never changed afterwards, so pointers into it stay good for the rest
// of the run. The order of the rows is the order commands() reports.
const std::vector<CommandForm>& forms() {
    static const auto table = [] {
        const auto pane = [](std::string about) { return textOption(&CLIRequest::pane, std::move(about)); };
        // The two pane texts differ only in what they tell the user. Neither option has a rule, so
        // the parser passes a prefix or a full id on alike.
        const std::string ownPane = "id of a pane you opened with split (6+ character prefix allowed)";
        const std::string exactPane = "exact id of a pane you opened with split";
        const std::string browserPane = "id of the browser pane, as browser open answers it";
        // The rule enforces the range that the description names. The default is only mentioned:
        // without the option timeoutMs stays empty in the request.
        const auto waitMs = [] {
            return numberOption(&CLIRequest::timeoutMs,
                                "how long to wait in milliseconds (default 30000, at most 600000)",
                                {.minimum = 1, .maximum = 600000});
        };
        std::vector<CommandForm> t;
        t.push_back(
            {.words = "list",
             .cmd = "list",
             .about = "List the panes: id, title, working folder, kind (when not a terminal), agent and busy marks."});
        // The two rules act while parsing: --dir takes one of four words, and --cwd must name an
        // absolute folder that exists at that moment. Without --from the request leaves that field
        // empty.
        t.push_back(
            {.words = "split",
             .cmd = "split",
             .about = "Open a new terminal pane beside yours (or a tab) and answer its id once its shell is ready.",
             .options = {{"--from", textOption(&CLIRequest::from, "pane to split (default: your own)")},
                         {"--dir", textOption(&CLIRequest::dir, "where: right, down, tab or auto (default auto)",
                                              {.choices = {"right", "down", "tab", "auto"}})},
                         {"--cwd",
                          textOption(&CLIRequest::cwd, "working folder of the new shell (absolute)", {.folder = true})},
                         {"--focus", flagOption(&CLIRequest::focus, "bring the new pane to the front")}}});
        // Neither wait option is needed here, unlike in "wait": "run --pane ID -- make" is a
        // complete command. The pane and the words after "--" are.
        t.push_back(
            {.words = "run",
             .cmd = "run",
             .about = "Type a shell command into a pane you opened; with done or match, wait for it.",
             .options = {{"--pane", pane(exactPane)},
                         {"--done",
                          flagOption(&CLIRequest::done, "wait until the command finishes and answer its exit status")},
                         {"--match", textOption(&CLIRequest::match, "wait until the output contains this text")},
                         {"--timeout-ms", waitMs()}},
             .required = {"--pane"},
             .commandLineAbout = "the shell command line to type"});
        t.push_back({.words = "read",
                     .cmd = "read",
                     .about = "Read the recent output of a pane you opened.",
                     .options = {{"--pane", pane(ownPane)},
                                 {"--lines", numberOption(&CLIRequest::lines, "how many lines (1 to 2000, default 50)",
                                                          {.minimum = 1, .maximum = 2000})},
                                 {"--last-command",
                                  flagOption(&CLIRequest::lastCommand, "only the output of the last command")}},
                     .required = {"--pane"}});
        // The anyOf row makes a bare "wait --pane ID" a usage complaint, "wait needs --done or
        // --match", as there would be nothing to wait for.
        t.push_back(
            {.words = "wait",
             .cmd = "wait",
             .about =
                 "Wait until the running command of a pane finishes (done) or its new output contains a text (match).",
             .options = {{"--pane", pane(ownPane)},
                         {"--done", flagOption(&CLIRequest::done, "wait for the running command to finish")},
                         {"--match", textOption(&CLIRequest::match, "wait for this text in new output")},
                         {"--timeout-ms", waitMs()}},
             .required = {"--pane"},
             .anyOf = {"--done", "--match"}});
        t.push_back({.words = "interrupt",
                     .cmd = "interrupt",
                     .about = "Stop the running job of a pane you opened (Ctrl-C).",
                     .options = {{"--pane", pane(exactPane)}},
                     .required = {"--pane"}});
        t.push_back({.words = "kill",
                     .cmd = "kill",
                     .about = "Close a pane you opened.",
                     .options = {{"--pane", pane(exactPane)}},
                     .required = {"--pane"}});
        const auto url = [](std::string about) { return textOption(&CLIRequest::url, std::move(about)); };
        const auto device = [](std::string about) { return textOption(&CLIRequest::device, std::move(about)); };
        // Derives both names from the verb: "open" gives the words "browser open" and the request
        // command "browser.open". It appends to t by reference, so it is usable only while the
        // table is being built. No row made with it requires --pane, so the request may carry no
        // pane.
        const auto browser = [&](std::string verb, std::string about,
                                 std::vector<std::pair<std::string, Option>> options,
                                 std::vector<std::string> required = {}) {
            t.push_back({.words = "browser " + verb,
                         .cmd = "browser." + verb,
                         .about = std::move(about),
                         .options = std::move(options),
                         .required = std::move(required)});
        };
        browser("open",
                "Open the built-in browser beside your pane (or reuse the one there), optionally at an address.",
                {{"--url", url("address to load")},
                 {"--device", device("device to emulate, as listed by browser devices (add -landscape to turn it)")}});
        browser("goto", "Load an address in a browser pane.",
                {{"--pane", pane(browserPane)}, {"--url", url("address to load")}}, {"--url"});
        browser("read", "Read the page of a browser pane as text.", {{"--pane", pane(browserPane)}});
        browser("snapshot", "List the interactive elements of the page with the refs that click and type take.",
                {{"--pane", pane(browserPane)}});
        browser("click", "Click an element of the page.",
                {{"--pane", pane(browserPane)},
                 {"--ref", textOption(&CLIRequest::ref, "element ref from browser snapshot")}},
                {"--ref"});
        // Only the text is required; a missing --ref leaves that field empty in the request.
        browser("type", "Type text into the page, into the element ref when given.",
                {{"--pane", pane(browserPane)},
                 {"--ref", textOption(&CLIRequest::ref, "element ref from browser snapshot")},
                 {"--text", textOption(&CLIRequest::text, "the text to type")}},
                {"--text"});
        browser("press", "Press a key in the page (Enter, Tab, Escape, ArrowDown, ...).",
                {{"--pane", pane(browserPane)}, {"--key", textOption(&CLIRequest::key, "the key")}}, {"--key"});
        browser("eval", "Run JavaScript in the page and answer its result.",
                {{"--pane", pane(browserPane)}, {"--js", textOption(&CLIRequest::js, "the script")}}, {"--js"});
        browser("console", "Read the page's console log.",
                {{"--pane", pane(browserPane)},
                 {"--match", textOption(&CLIRequest::match, "only lines containing this text")}});
        browser("network", "Read the page's network log.", {{"--pane", pane(browserPane)}});
        browser("screenshot", "Take a screenshot of the visible page.", {{"--pane", pane(browserPane)}});
        browser("device", "Switch the emulated device of a browser pane.",
                {{"--pane", pane(browserPane)},
                 {"--device", device("device as listed by browser devices (add -landscape to turn it)")}},
                {"--device"});
        // Pushed directly instead of through the helper, which would give it a request command.
        // With local set and cmd empty, the listing is answered here.
        t.push_back({.words = "browser devices", .about = "List the devices the browser can emulate.", .local = [] {
                         return cliproto::BrowserDeviceCatalog::listText();
                     }});
        browser("close", "Close a browser pane you opened.", {{"--pane", pane(browserPane)}});
        return t;
    }();
    return table;
}

// Returns a pointer into the static table, or null when no row has exactly these words.
const CommandForm* findForm(const std::string& words) {
    for (const auto& form : forms())
        if (form.words == words) return &form;
    return nullptr;
}

// The request is left at its defaults, so a caller must look at kind before using it.
Invocation usage(std::string complaint) {
    Invocation inv;
    inv.kind = Invocation::Kind::usage;
    inv.text = std::move(complaint);
    return inv;
}

// The whole text must be one number that fits 64 bits: "12x" stops early, "+5" is refused because
// from_chars takes no plus sign, and an overflowing number sets ec. A minus sign passes, leaving
// negative numbers to the range rule.
bool isNumber(const std::string& text) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// Works from left to right and returns at the first complaint. The index `at` points to the next
// unread word throughout, so each stage starts where the one before stopped.
Invocation parseArguments(const std::vector<std::string>& args, const Environment& env) {
    std::size_t at = 0;
    bool json = false;
    while (at < args.size() && args[at] == "--json") {
        json = true;
        ++at;
    }
    if (at >= args.size()) return usage("no command given");
    std::string name = args[at++];
    // Answered before the table is consulted, since none of these has a row. Words after them are
    // not read.
    if (name == "skill" || name == "help" || name == "--help" || name == "-h" || name == "--version") {
        Invocation inv;
        inv.kind = Invocation::Kind::localText;
        inv.text = name == "skill"       ? skillText()
                   : name == "--version" ? "tarnwick " + std::string(toolVersion()) + "\n"
                                         : usageText();
        return inv;
    }
    if (name == "mcp") {
        if (at < args.size()) return usage("mcp takes no arguments");
        Invocation inv;
        inv.kind = Invocation::Kind::mcp;
        return inv;
    }
    // The verb is joined to the name to match the table: "browser", "open" becomes "browser open".
    // A wrong verb is then reported by the lookup below as an unknown command.
    if (name == "browser") {
        if (at >= args.size()) return usage("browser needs a verb");
        name = "browser " + args[at++];
    }
    const CommandForm* found = findForm(name);
    if (!found) return usage("unknown command: " + name);
    const CommandForm& form = *found;

    Invocation inv;
    inv.kind = Invocation::Kind::request;
    // Token and thread id come from the environment passed in, not from options, and are filled in
    // before the options are read.
    inv.request.v = cliproto::version;
    inv.request.cmd = form.cmd;
    inv.request.token = env.paneToken;
    inv.request.codexThreadId = env.codexThreadId;
    std::vector<std::string> given;
    for (; at < args.size(); ++at) {
        const std::string& word = args[at];
        // Taken before the option lookup, so every command accepts it in this position without
        // listing it. After "--" it belongs to the command line instead.
        if (word == "--json") {
            json = true;
            continue;
        }
        if (word == "--") {
            if (form.commandLineAbout.empty()) return usage(name + " takes no command");
            std::string line;
            // Takes all remaining words, even ones that look like options, and joins them with
            // single spaces: "make", "test" becomes "make test". Quotes the calling shell has
            // already removed are not put back.
            for (++at; at < args.size(); ++at) line += (line.empty() ? "" : " ") + args[at];
            inv.request.command = line;
            break;
        }
        const auto option = std::find_if(form.options.begin(), form.options.end(),
                                         [&](const auto& entry) { return entry.first == word; });
        if (option == form.options.end()) return usage(name + ": unknown option " + word);
        std::string value;
        if (option->second.kind != OptionKind::flag) {
            if (at + 1 >= args.size()) return usage(name + ": " + word + " needs a value");
            // The next word is the value whatever it looks like, so in "--text --json" the text is
            // "--json" and the answer format does not change.
            value = args[++at];
            if (option->second.kind == OptionKind::number && !isNumber(value))
                return usage(name + ": " + word + " needs a whole number");
            // The argument's type picks the overload: a number is held to the range, a string to
            // the choices and the folder check. std::stoll throws on text that is no number or
            // does not fit, which the isNumber test above has excluded.
            const auto complaint = option->second.kind == OptionKind::number
                                       ? ruleComplaint(option->second.rule, std::stoll(value))
                                       : ruleComplaint(option->second.rule, value);
            if (complaint) return usage(name + ": " + word + " " + *complaint);
        }
        // Set only after the checks, so a refused value never reaches the request. An option given
        // twice is stored twice and the last value wins.
        option->second.set(inv.request, value);
        given.push_back(word);
    }
    // Checked after the loop because options may come in any order. The first missing one in the
    // row's own order is named.
    for (const auto& req : form.required)
        if (std::find(given.begin(), given.end(), req) == given.end()) return usage(name + " needs " + req);
    if (!form.commandLineAbout.empty() && !inv.request.command) return usage(name + " needs -- COMMAND");
    if (!form.anyOf.empty() && std::none_of(form.anyOf.begin(), form.anyOf.end(), [&](const std::string& flag) {
            return std::find(given.begin(), given.end(), flag) != given.end();
        })) {
        std::string flags;
        for (const auto& flag : form.anyOf) flags += (flags.empty() ? "" : " or ") + flag;
        return usage(name + " needs " + flags);
    }
    inv.json = json;
    // Comes after the option checks, so "browser devices --pane 1" is still refused as an unknown
    // option.
    if (form.local) {
        inv.kind = Invocation::Kind::localText;
        inv.text = form.local();
    }
    return inv;
}

// A copy of the table for front ends that describe the commands, made once from the same rows.
// Setters, request command names and local listing functions are left out, so a caller learns what
// a command accepts but not how it is stored.
const std::vector<CommandInfo>& commands() {
    static const auto infos = [] {
        std::vector<CommandInfo> out;
        for (const auto& form : forms()) {
            CommandInfo info{.words = form.words,
                             .about = form.about,
                             .commandLineAbout = form.commandLineAbout,
                             .anyOf = form.anyOf};
            // The row's list of required names becomes a mark on each option: for "run", --pane is
            // marked and --timeout-ms is not. A need for one of several stays in anyOf.
            for (const auto& [flag, option] : form.options)
                info.options.push_back(
                    {.flag = flag,
                     .kind = option.kind,
                     .required = std::find(form.required.begin(), form.required.end(), flag) != form.required.end(),
                     .about = option.about,
                     .rule = option.rule});
            out.push_back(std::move(info));
        }
        return out;
    }();
    return infos;
}

// An empty result means the value is accepted, which a default rule does for any text. A complaint
// is worded to follow the option name: "split: --dir must be one of right, down, tab, auto".
std::optional<std::string> ruleComplaint(const ValueRule& rule, const std::string& value) {
    if (!rule.choices.empty() && std::find(rule.choices.begin(), rule.choices.end(), value) == rule.choices.end()) {
        std::string list;
        for (const auto& choice : rule.choices) list += (list.empty() ? "" : ", ") + choice;
        return "must be one of " + list;
    }
    if (rule.folder) {
        struct stat st {};
        // The application would read a relative path against a folder of its own.
        if (value.empty() || value.front() != '/') return std::string("must be an absolute path");
        // stat follows symbolic links, so a link to a folder is accepted. A path that cannot be
        // looked up gets the same complaint as one that is not a folder.
        if (::stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string("must be an existing folder");
    }
    return std::nullopt;
}

// Both ends are allowed: with 1 to 2000, the values 1 and 2000 pass and 0 gives "must be from 1 to
// 2000". A rule with only one end checks that end, and the complaint shows the 64-bit limit for
// the other.
std::optional<std::string> ruleComplaint(const ValueRule& rule, std::int64_t value) {
    if ((rule.minimum && value < *rule.minimum) || (rule.maximum && value > *rule.maximum))
        return "must be from " + std::to_string(rule.minimum.value_or(INT64_MIN)) + " to " +
               std::to_string(rule.maximum.value_or(INT64_MAX));
    return std::nullopt;
}

std::string_view toolVersion() { return TARNWICK_PROJECT_VERSION; }

// Written by hand, not generated from forms(), so a command or option changed in the table has to
// be changed here too.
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
           "  mcp          serve these commands as MCP tools on standard input and output\n"
           "  --version\n"
           "--json prints the application's answer line as it is.\n"
           "Exit status: 0 done, 2 usage or no application to talk to, otherwise the error's status\n"
           "(1 refused, 3 unavailable, 4 timeout, 5 protocol).\n";
}

// Also independent of the table: the 30 s and 600 s named here repeat the 30000 and 600000
// milliseconds of the --timeout-ms option and must be kept in step with them.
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
