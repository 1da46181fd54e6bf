#include "Tarnwick/Core/Quota/CodexQuotaSource.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

// The watchdog ends a silent app-server this long after the deadline.
constexpr double watchdogExtraSeconds = 2;
constexpr int pollIntervalMs = 50;
// An answer line longer than this is not one of the answers read here.
constexpr qsizetype maxBufferedBytes = 16 * 1024 * 1024;
constexpr qint64 maxAuthFileBytes = 1024 * 1024;

std::string severityOf(double used) { return used >= 0.95 ? "critical" : used >= 0.8 ? "warning" : "normal"; }

QProcessEnvironment childEnvironment(const std::string& configDir) {
    EnvironmentMap base;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys()) base[key.toStdString()] = system.value(key).toStdString();
    base["CODEX_HOME"] = configDir;
    QProcessEnvironment environment;
    for (const auto& [key, value] : LoginShellPath::environment(base))
        environment.insert(QString::fromStdString(key), QString::fromStdString(value));
    return environment;
}

void takeLines(QByteArray& buffer, const std::vector<std::string>& methods, std::map<std::string, json>& results) {
    for (qsizetype newline = buffer.indexOf('\n'); newline >= 0; newline = buffer.indexOf('\n')) {
        const QByteArray line = buffer.left(newline);
        buffer.remove(0, newline + 1);
        json message = json::parse(line.toStdString(), nullptr, false);
        if (!message.is_object()) continue;
        auto id = message.find("id");
        if (id == message.end() || !id->is_number_integer()) continue;
        const long long n = id->get<long long>();
        if (n < 2 || n - 2 >= static_cast<long long>(methods.size())) continue;
        const std::string& method = methods[static_cast<std::size_t>(n - 2)];
        if (auto result = message.find("result"); result != message.end())
            results[method] = *result;
        else
            results.erase(method);
    }
}

}  // namespace

AgentAuthMode CodexQuotaSource::authMode(const std::string& configDir) {
    const auto text = base::readWholeFile(configDir + "/auth.json", maxAuthFileBytes);
    if (!text) return AgentAuthMode::unknown;
    json root = json::parse(*text, nullptr, false);
    if (!root.is_object()) return AgentAuthMode::unknown;
    auto mode = root.find("auth_mode");
    if (mode == root.end() || !mode->is_string()) return AgentAuthMode::unknown;
    if (*mode == "chatgpt") return AgentAuthMode::subscription;
    if (*mode == "apikey") return AgentAuthMode::apiKey;
    return AgentAuthMode::unknown;
}

std::map<std::string, json> CodexQuotaSource::call(const std::vector<std::string>& methods,
                                                   const std::string& configDir, bool fileCredentials,
                                                   double timeoutSeconds) {
    std::map<std::string, json> results;
    auto exe = executable();
    if (!exe) return results;
    QProcess child;
    child.setProcessEnvironment(childEnvironment(configDir));
    child.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments;
    if (fileCredentials)
        arguments << "-c"
                  << R"(cli_auth_credentials_store="file")";
    arguments << "app-server";
    child.start(QString::fromStdString(*exe), arguments);
    if (!child.waitForStarted()) return results;

    std::string requests;
    requests += json{{"jsonrpc", "2.0"},
                     {"id", 1},
                     {"method", "initialize"},
                     {"params", {{"clientInfo", {{"name", "tarnwick"}, {"version", "0.1"}}}}}}
                    .dump() +
                "\n";
    requests += json{{"jsonrpc", "2.0"}, {"method", "initialized"}}.dump() + "\n";
    for (std::size_t i = 0; i < methods.size(); ++i)
        requests +=
            json{{"jsonrpc", "2.0"}, {"id", i + 2}, {"method", methods[i]}, {"params", json::object()}}.dump() + "\n";
    child.write(requests.data(), static_cast<qint64>(requests.size()));
    child.waitForBytesWritten(pollIntervalMs);

    QElapsedTimer clock;
    clock.start();
    const qint64 deadlineMs = static_cast<qint64>(timeoutSeconds * 1000);
    const qint64 watchdogMs = static_cast<qint64>((timeoutSeconds + watchdogExtraSeconds) * 1000);
    QByteArray buffer;
    while (clock.elapsed() < deadlineMs && results.size() < methods.size()) {
        // A read waits for output; only the watchdog ends a silent child.
        const int wait = static_cast<int>(std::max<qint64>(1, watchdogMs - clock.elapsed()));
        if (child.bytesAvailable() > 0 || child.waitForReadyRead(wait)) {
            buffer += child.readAllStandardOutput();
            if (buffer.size() > maxBufferedBytes) buffer.clear();
            takeLines(buffer, methods, results);
            continue;
        }
        if (child.state() == QProcess::NotRunning) break;
        if (clock.elapsed() >= watchdogMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollIntervalMs));
    }
    if (child.state() != QProcess::NotRunning) {
        child.terminate();
        // QProcess would otherwise block in its destructor; the child was
        // asked to end and is reaped here.
        if (!child.waitForFinished(1000)) {
            child.kill();
            child.waitForFinished(1000);
        }
    }
    return results;
}

std::optional<AgentQuota> CodexQuotaSource::fetchQuota(const std::string& configDir, bool fileCredentials) {
    if (authMode(configDir) != AgentAuthMode::subscription) return std::nullopt;
    auto results = call({"account/rateLimits/read"}, configDir, fileCredentials, quotaTimeoutSeconds);
    auto it = results.find("account/rateLimits/read");
    return parseQuota(it == results.end() ? nullptr : &it->second);
}

std::optional<AgentQuota> CodexQuotaSource::parseQuota(const json* result) {
    if (!result || !result->is_object() || result->empty()) return std::nullopt;
    auto limits = result->find("rateLimits");
    if (limits == result->end() || !limits->is_object()) return std::nullopt;
    AgentQuota quota{.agent = "codex", .auth = AgentAuthMode::subscription, .fetchedAt = quotaNow()};
    if (auto plan = limits->find("planType"); plan != limits->end() && plan->is_string())
        quota.plan = plan->get<std::string>();
    for (const char* key : {"primary", "secondary"}) {
        auto window = limits->find(key);
        if (window == limits->end() || !window->is_object()) continue;
        auto percent = window->find("usedPercent");
        if (percent == window->end() || !percent->is_number()) continue;
        QuotaLimit limit{.kind = key, .used = percent->get<double>() / 100.0};
        if (auto resets = window->find("resetsAt"); resets != window->end() && resets->is_number())
            limit.resetsAt = resets->get<double>();
        if (auto minutes = window->find("windowDurationMins"); minutes != window->end() && minutes->is_number_integer())
            limit.windowMinutes = minutes->get<int>();
        limit.severity = severityOf(limit.used);
        quota.limits.push_back(std::move(limit));
    }
    auto credits = result->find("rateLimitResetCredits");
    quota.applyResetCredits(credits == result->end() ? nullptr : &*credits);
    if (quota.limits.empty() && !quota.resetCredits) return std::nullopt;
    return quota;
}

std::optional<AgentUsage> CodexQuotaSource::parseUsage(const json* result) {
    if (!result || !result->is_object()) return std::nullopt;
    AgentUsage usage{.agent = "codex", .fetchedAt = quotaNow()};
    if (auto summary = result->find("summary"); summary != result->end() && summary->is_object()) {
        if (auto v = summary->find("lifetimeTokens"); v != summary->end() && v->is_number_integer())
            usage.lifetimeTokens = v->get<long long>();
        if (auto v = summary->find("peakDailyTokens"); v != summary->end() && v->is_number_integer())
            usage.peakDailyTokens = v->get<long long>();
    }
    auto buckets = result->find("dailyUsageBuckets");
    if (buckets == result->end() || !buckets->is_array() ||
        !std::all_of(buckets->begin(), buckets->end(), [](const json& b) { return b.is_object(); }))
        return usage;
    std::map<QDate, long long> byDay;
    for (const json& bucket : *buckets) {
        auto tokens = bucket.find("tokens");
        auto start = bucket.find("startDate");
        if (tokens == bucket.end() || !tokens->is_number_integer() || start == bucket.end() || !start->is_string())
            continue;
        const QDate day = QDate::fromString(QString::fromStdString(start->get<std::string>()), "yyyy-MM-dd");
        if (!day.isValid()) continue;
        byDay[day] = tokens->get<long long>();  // a later bucket of the day replaces the earlier
    }
    const QDate today = QDate::currentDate();
    if (auto it = byDay.find(today); it != byDay.end()) usage.todayTokens = it->second;
    for (int back = 0; back <= 6; ++back)
        if (auto it = byDay.find(today.addDays(-back)); it != byDay.end()) usage.weekTokens += it->second;
    return usage;
}

}  // namespace tarnwick
