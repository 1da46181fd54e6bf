// tarnwick-assist: the failure-advice rules from the command line.
//   guard TEXT                      true or false
//   redact TEXT                     the plain redaction
//   redact --indexed TEXT           {"text", "secrets"}
//   rehydrate SUGGESTION --masked M --map JSON
//   classify LINE                   destructive, caution or safe
//   ghost-policy                    true or false
//   advise [--cwd DIR] [--shell zsh] -- COMMAND
//     types COMMAND into bash (or zsh) on a pseudo-terminal and prints
//     {"outcome", "advice"} at the next prompt.
//   nl [--backend auto|claude|codex] [--cwd DIR] [--limit-s N] [--stall-s N]
//      [--cancel-after-s N] QUERY
//     a request through a local agent: {"state"} lines, then {"backend", "result"}
//   nl-available NAME               true or false
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AdviseSession.h"
#include "NlCommand.h"
#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/Secrets/SecretRehydrator.h"
#include "Tarnwick/Core/Suggest/ShellGhostPolicy.h"

using namespace tarnwick;
using tarnwick::assist::AdviseSession;
using json = nlohmann::ordered_json;

namespace {

constexpr const char* usage =
    "usage: tarnwick-assist guard TEXT | redact [--indexed] TEXT | rehydrate SUGGESTION --masked M --map JSON |\n"
    "       classify LINE | ghost-policy | advise [--cwd DIR] [--shell zsh] -- COMMAND |\n"
    "       nl [--backend auto|claude|codex] [--cwd DIR] [--limit-s N] [--stall-s N] [--cancel-after-s N] QUERY |\n"
    "       nl-available NAME\n";

int fail(const std::string& message) {
    std::cerr << "tarnwick-assist: " << message << "\n";
    return 2;
}

// The marks a pane's integration gives bash: D with the status and A at each
// prompt, C when a command line is run.
constexpr const char* bashHooks =
    "unset HISTFILE\n"
    "PS1='$ '\n"
    "PS0='\\e]133;C\\a'\n"
    "PROMPT_COMMAND='__tw_status=$?; printf \"\\033]133;D;%s\\007\\033]133;A\\007\" \"$__tw_status\"'\n";

json secretsJSON(const SecretMap& map) {
    json out = json::object();
    for (const auto& [placeholder, secret] : map) out[placeholder] = secret;
    return out;
}

int advise(const std::vector<std::string>& args) {
    AdviseSession::Options options;
    char here[4096];
    options.cwd = ::getcwd(here, sizeof here) ? here : "/";
    std::size_t i = 0;
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--cwd" && i + 1 < args.size())
            options.cwd = args[++i];
        else if (args[i] == "--shell" && i + 1 < args.size())
            options.zsh = args[++i] == "zsh";
        else
            return fail(std::string("advise: unknown option ") + args[i]);
    }
    if (i + 1 >= args.size()) return fail("advise needs -- COMMAND");
    for (++i; i < args.size(); ++i) options.command += (options.command.empty() ? "" : " ") + args[i];

    QTemporaryDir folder;
    if (!folder.isValid()) return fail("no temporary folder");
    options.rcFile = folder.filePath("rc").toStdString();
    std::ofstream(options.rcFile) << bashHooks;

    // As at launch: the search path and the command index are warmed early.
    LoginShellPath::warmInBackground();
    FailureAdvisor::refreshPathIndexInBackground();

    int status = 1;
    auto session = std::make_shared<AdviseSession>(
        options, [&status](std::optional<AdviseSession::Result> result, const std::string& error) {
            if (!result) {
                std::cerr << "tarnwick-assist: " << error << "\n";
                status = 1;
            } else {
                json out = {{"outcome", nullptr}, {"advice", nullptr}};
                if (const auto& o = result->outcome)
                    out["outcome"] = {{"cmd", o->cmd},
                                      {"exit", o->exit},
                                      {"tail", o->tail},
                                      {"cwd", o->cwd ? json(*o->cwd) : json(nullptr)},
                                      {"secrets", secretsJSON(o->secretMap)}};
                if (const auto& a = result->advice)
                    out["advice"] = {{"text", a->text}, {"why", a->why}, {"confidence", a->confidence}};
                std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
                status = 0;
            }
            QCoreApplication::exit(status);
        });
    session->start();
    QCoreApplication::exec();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return fail(usage);
    const std::string command = args.front();
    args.erase(args.begin());

    if (command == "guard" && args.size() == 1) {
        std::cout << (SecretGuard::containsSecret(args[0]) ? "true" : "false") << "\n";
        return 0;
    }
    if (command == "redact" && args.size() == 1) {
        std::cout << Redactor::redact(args[0]) << "\n";
        return 0;
    }
    if (command == "redact" && args.size() == 2 && args[0] == "--indexed") {
        const auto masked = Redactor::redactIndexed(args[1]);
        std::cout << json{{"text", masked.text}, {"secrets", secretsJSON(masked.secrets)}}.dump(
                         -1, ' ', false, json::error_handler_t::replace)
                  << "\n";
        return 0;
    }
    if (command == "rehydrate" && args.size() == 5 && args[1] == "--masked" && args[3] == "--map") {
        const auto parsed = json::parse(args[4], nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return fail("--map needs a JSON object");
        SecretMap map;
        for (const auto& [key, value] : parsed.items()) {
            if (!value.is_string()) return fail("--map values must be texts");
            map[key] = value.get<std::string>();
        }
        auto text = SecretRehydrator::rehydrate(args[0], args[2], map);
        if (!text) {
            std::cerr << "tarnwick-assist: rehydration refused\n";
            return 1;
        }
        std::cout << *text << "\n";
        return 0;
    }
    if (command == "classify" && args.size() == 1) {
        switch (CommandSafety::classify(args[0])) {
            case CommandSafety::Risk::destructive: std::cout << "destructive\n"; break;
            case CommandSafety::Risk::caution: std::cout << "caution\n"; break;
            case CommandSafety::Risk::safe: std::cout << "safe\n"; break;
        }
        return 0;
    }
    if (command == "ghost-policy" && args.empty()) {
        std::cout << (ShellGhostPolicy::yieldInlineGhost() ? "true" : "false") << "\n";
        return 0;
    }
    if (command == "advise") return advise(args);
    if (command == "nl") return tarnwick::assist::runNl(args);
    if (command == "nl-available") return tarnwick::assist::runNlAvailable(args);
    return fail(usage);
}
