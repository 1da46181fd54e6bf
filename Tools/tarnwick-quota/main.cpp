// tarnwick-quota: the quota sources from the command line, one JSON line per
// answer, dates in seconds since 1970.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/ClaudeQuotaSource.h"
#include "Tarnwick/Core/Quota/ClaudeTokenRefresher.h"
#include "Tarnwick/Core/Quota/CodexQuotaSource.h"
#include "Tarnwick/Core/Quota/DesktopNotifier.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Quota/QuotaSharedFile.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"
#include "Tarnwick/Core/Quota/TarnwickQuotaSource.h"

using namespace tarnwick;
using json = nlohmann::json;

namespace {

constexpr const char* usage =
    "usage: tarnwick-quota claude [--service S] [--file F] [--repeat N]\n"
    "       tarnwick-quota expiry --service S [--file F]\n"
    "       tarnwick-quota mdate --service S\n"
    "       tarnwick-quota account-id\n"
    "       tarnwick-quota codex [--home H] [--file-credentials] [--timeout S] [--usage]\n"
    "       tarnwick-quota auth-mode H\n"
    "       tarnwick-quota cloud --token T\n"
    "       tarnwick-quota shared\n"
    "       tarnwick-quota settle FILE --now T\n"
    "       tarnwick-quota credits FILE --now T\n"
    "       tarnwick-quota watch [--cycles N]\n"
    "       tarnwick-quota status [--once]\n"
    "       tarnwick-quota refresh-token [--config-dir D] --service S --timeout T\n";

struct Options {
    std::vector<std::string> positional;
    std::optional<std::string> service, file, home, token, configDir;
    int repeat = 1;
    int cycles = 1;
    bool once = false;
    double timeout = CodexQuotaSource::quotaTimeoutSeconds;
    std::optional<double> now;
    bool fileCredentials = false, wantUsage = false;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        try {
            if (arg == "--service") {
                if (!(o.service = value())) return std::nullopt;
            } else if (arg == "--file") {
                if (!(o.file = value())) return std::nullopt;
            } else if (arg == "--home") {
                if (!(o.home = value())) return std::nullopt;
            } else if (arg == "--token") {
                if (!(o.token = value())) return std::nullopt;
            } else if (arg == "--repeat") {
                auto v = value();
                if (!v) return std::nullopt;
                o.repeat = std::stoi(*v);
            } else if (arg == "--timeout") {
                auto v = value();
                if (!v) return std::nullopt;
                o.timeout = std::stod(*v);
            } else if (arg == "--now") {
                auto v = value();
                if (!v) return std::nullopt;
                o.now = std::stod(*v);
            } else if (arg == "--config-dir") {
                if (!(o.configDir = value())) return std::nullopt;
            } else if (arg == "--cycles") {
                auto v = value();
                if (!v) return std::nullopt;
                o.cycles = std::stoi(*v);
            } else if (arg == "--once") {
                o.once = true;
            } else if (arg == "--file-credentials") {
                o.fileCredentials = true;
            } else if (arg == "--usage") {
                o.wantUsage = true;
            } else if (arg.rfind("--", 0) == 0) {
                return std::nullopt;
            } else {
                o.positional.push_back(arg);
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return o;
}

void printLine(const json& line) { std::cout << line.dump() << std::endl; }

json dateOrNull(const std::optional<QuotaDate>& date) { return date ? json(*date) : json(nullptr); }

json quotaOrNull(const std::optional<AgentQuota>& quota) { return quota ? toJson(*quota, epoch1970) : json(nullptr); }

std::optional<AgentQuota> readRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return agentQuotaFromJson(json::parse(text, nullptr, false), epoch1970);
}

void runClaude(const Options& o, int remaining) {
    const std::string service = o.service.value_or("Claude Code-credentials");
    ClaudeQuotaSource::fetchQuota(service, o.file, [o, remaining](ClaudeQuotaSource::FetchResult result) {
        printLine({{"quota", quotaOrNull(result.quota)},
                   {"rateLimited", result.rateLimited},
                   {"unauthorized", result.unauthorized},
                   {"signedOut", result.signedOut}});
        if (remaining > 1)
            runClaude(o, remaining - 1);
        else
            QCoreApplication::exit(0);
    });
}

class FixedTokenAccess : public CloudPlanAccess {
public:
    explicit FixedTokenAccess(std::string token) : token_(std::move(token)) {}
    bool suggestEnabled() const override { return true; }
    std::optional<std::string> token() const override { return token_; }
    QUrl baseURL() const override { return SettingsCloudPlanAccess().baseURL(); }

private:
    std::string token_;
};

// The quota service in this process: what it holds after construction
// (snapshot and companion values), then one line per update until `cycles`
// refresh cycles have ended.
int watch(QCoreApplication& app, int cycles) {
    LiveQuotaBackends backends;
    SystemQuotaClock clock;
    QuotaService service(backends, clock, true);
    printLine(service.heldJson());
    if (cycles == 0) return 0;
    int ended = 0;
    QObject::connect(&service, &QuotaService::didUpdate, [&] { printLine(service.heldJson()); });
    QObject::connect(&service, &QuotaService::cycleEnded, [&] {
        if (++ended >= cycles)
            QCoreApplication::exit(0);
        else
            service.refresh(true);
    });
    service.refresh(true);
    return app.exec();
}

// {"outage"} once both providers were checked (--once), else one line per change.
int status(QCoreApplication& app, bool once) {
    DesktopNotifier notifier;
    StatusPageService service(notifier);
    auto print = [&] {
        json list = json::array();
        for (const auto& agent : service.outage()) list.push_back(agent);
        printLine({{"outage", list}});
    };
    std::set<QString> checked;
    QObject::connect(&service, &StatusPageService::checked, [&](const QString& agent) {
        checked.insert(agent);
        if (once && checked.size() >= service.providers().size()) {
            print();
            QCoreApplication::exit(0);
        }
    });
    if (!once) QObject::connect(&service, &StatusPageService::didChange, print);
    service.start();
    return app.exec();
}

int run(QCoreApplication& app, int argc, char** argv) {
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs(usage, stderr);
        return 2;
    }
    const Options& o = *options;

    if (command == "claude") {
        runClaude(o, std::max(1, o.repeat));
        return app.exec();
    }
    if (command == "expiry" && o.service) {
        ClaudeQuotaSource::tokenExpiresAt(*o.service, o.file, [](std::optional<QuotaDate> at) {
            printLine({{"expiresAt", dateOrNull(at)}});
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    if (command == "mdate" && o.service) {
        printLine({{"modifiedAt", dateOrNull(ClaudeQuotaSource::credentialsModifiedAt(*o.service))}});
        return 0;
    }
    if (command == "account-id") {
        printLine({{"accountID", ClaudeQuotaSource::accountID()}});
        return 0;
    }
    if (command == "codex") {
        const std::string home = o.home.value_or(CodexAccountStore::defaultDir());
        std::vector<std::string> methods;
        if (CodexQuotaSource::authMode(home) == AgentAuthMode::subscription)
            methods.push_back("account/rateLimits/read");
        if (o.wantUsage) methods.push_back("account/usage/read");
        std::map<std::string, json> results;
        if (!methods.empty()) results = CodexQuotaSource::call(methods, home, o.fileCredentials, o.timeout);
        auto entry = [&](const char* method) -> const json* {
            auto it = results.find(method);
            return it == results.end() ? nullptr : &it->second;
        };
        auto usageRecord = CodexQuotaSource::parseUsage(entry("account/usage/read"));
        printLine({{"quota", quotaOrNull(CodexQuotaSource::parseQuota(entry("account/rateLimits/read")))},
                   {"usage", usageRecord ? toJson(*usageRecord, epoch1970) : json(nullptr)}});
        return 0;
    }
    if (command == "auth-mode" && o.positional.size() == 1) {
        printLine({{"authMode", rawValue(CodexQuotaSource::authMode(o.positional[0]))}});
        return 0;
    }
    if (command == "cloud" && o.token) {
        FixedTokenAccess access(*o.token);
        TarnwickQuotaSource::fetchQuota(access, [](std::optional<AgentQuota> quota) {
            printLine({{"quota", quotaOrNull(quota)}});
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    if (command == "shared") {
        json quotas = json::array();
        for (const auto& quota : QuotaSharedFile::load()) quotas.push_back(toJson(quota, epoch1970));
        printLine({{"quotas", quotas}});
        return 0;
    }
    if ((command == "settle" || command == "credits") && o.positional.size() == 1 && o.now) {
        auto record = readRecord(o.positional[0]);
        if (!record) {
            std::fprintf(stderr, "tarnwick-quota: %s is not a quota record\n", o.positional[0].c_str());
            return 1;
        }
        if (command == "settle") {
            printLine({{"quota", quotaOrNull(record->settlingExpiredWindows(*o.now))}});
        } else {
            auto summary = record->resetCreditSummary(*o.now);
            printLine(
                {{"summary", summary ? json{{"count", summary->count}, {"expiresAt", dateOrNull(summary->expiresAt)}}
                                     : json(nullptr)}});
        }
        return 0;
    }
    if (command == "watch") return watch(app, std::max(0, o.cycles));
    if (command == "status") return status(app, o.once);
    if (command == "refresh-token" && o.service) {
        ClaudeTokenRefresher::setLogger([](const std::string& line) { TWDebugLog::log(line); });
        ClaudeTokenRefresher::refresh(o.configDir, *o.service, o.timeout, [](ClaudeTokenRefresher::Outcome outcome) {
            using Kind = ClaudeTokenRefresher::Outcome::Kind;
            const char* kind = outcome.kind == Kind::refreshed  ? "refreshed"
                               : outcome.kind == Kind::timedOut ? "timedOut"
                                                                : "launchFailed";
            printLine({{"outcome", kind}, {"message", outcome.message}});
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    std::fputs(usage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int status = run(app, argc, argv);
    // The debug log writes on its own queue; nothing may be lost at exit.
    TWDebugLog::flush();
    return status;
}
