#include "Tarnwick/Core/Quota/ClaudeQuotaSource.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/ClaudeCredentialItems.h"
#include "Tarnwick/Core/Quota/QuotaRequest.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;
using Credentials = ClaudeQuotaSource::Credentials;
using FetchResult = ClaudeQuotaSource::FetchResult;

constexpr const char* logPrefix = "claudeQuota: ";
// Credentials files are a few hundred bytes; anything far larger is not one.
constexpr qint64 maxCredentialsFileBytes = 1024 * 1024;

struct State {
    std::mutex cacheLock;
    std::mutex readLock;
    std::map<std::string, Credentials> cachedCreds;
    std::map<std::string, std::optional<QuotaDate>> cachedMdat;
    std::set<std::string> signedOutServices;
    bool keychainRouteBroken = false;
};

State& state() {
    static State s;
    return s;
}

void log(const std::string& text) { TWDebugLog::log(logPrefix + text); }

bool isSignedOut(const std::string& service) {
    std::lock_guard lock(state().cacheLock);
    return state().signedOutServices.count(service) > 0;
}

void setSignedOut(const std::string& service, bool signedOut) {
    std::lock_guard lock(state().cacheLock);
    if (signedOut)
        state().signedOutServices.insert(service);
    else
        state().signedOutServices.erase(service);
}

std::optional<Credentials> cachedCredentials(const std::string& service) {
    std::lock_guard lock(state().cacheLock);
    auto it = state().cachedCreds.find(service);
    if (it == state().cachedCreds.end()) return std::nullopt;
    return it->second;
}

// `mdat` given (also as the absence of a date) replaces the recorded date;
// left out, the recorded date stays.
void storeCredentialsCache(const std::optional<Credentials>& creds, const std::string& service,
                           std::optional<std::optional<QuotaDate>> mdat = std::nullopt) {
    std::lock_guard lock(state().cacheLock);
    if (creds)
        state().cachedCreds[service] = *creds;
    else
        state().cachedCreds.erase(service);
    if (mdat) state().cachedMdat[service] = *mdat;
}

std::optional<Credentials> keychainCredentials(const std::string& service) {
    {
        std::lock_guard lock(state().cacheLock);
        if (state().keychainRouteBroken) return std::nullopt;
    }
    std::lock_guard read(state().readLock);
    const auto item = ClaudeCredentialItems::read(service);
    using Outcome = ClaudeCredentialItems::Read::Outcome;
    switch (item.outcome) {
        case Outcome::launchFailed: log("security 起動失敗 " + item.error); return std::nullopt;
        case Outcome::timedOut: {
            {
                std::lock_guard lock(state().cacheLock);
                state().keychainRouteBroken = true;
            }
            log("security が 3 秒返らない(ACL ダイアログ?)— keychain 経路を放棄");
            return std::nullopt;
        }
        case Outcome::exitStatus:
            setSignedOut(service, false);
            log("security exit " + std::to_string(item.exitStatus));
            return std::nullopt;
        case Outcome::data: break;
    }
    if (auto creds = ClaudeQuotaSource::parse(item.data)) {
        setSignedOut(service, false);
        return creds;
    }
    if (ClaudeQuotaSource::isEmptyToken(item.data)) {
        setSignedOut(service, true);
        log("keychain のトークンが空(ログアウト状態 — 再ログインが必要)" + service);
        return std::nullopt;
    }
    setSignedOut(service, false);
    log("keychain data unparsable");
    return std::nullopt;
}

std::string defaultCredentialsFile() { return AgentHomes::fromEnvironment().claudeConfigDir + "/.credentials.json"; }

void sendUsage(const std::string& service, const std::optional<std::string>& fallbackFile, Credentials creds,
               bool fromCache, bool mayRetry, std::function<void(FetchResult)> done);

void readAgain(const std::string& service, const std::optional<std::string>& fallbackFile,
               std::function<void(std::optional<Credentials>)> then) {
    runOffMainThread([service, fallbackFile] { return ClaudeQuotaSource::credentials(service, fallbackFile); },
                     std::move(then));
}

void answer(const std::string& service, const std::optional<std::string>& fallbackFile, const Credentials& creds,
            bool fromCache, bool mayRetry, QuotaAnswer reply, std::function<void(FetchResult)> done) {
    if (reply.outcome == QuotaAnswer::Outcome::refused) return done({});
    if (reply.outcome == QuotaAnswer::Outcome::transportError) {
        log("request error: " + reply.errorText);
        return done({});
    }
    if (reply.status == 200) {
        return done(
            FetchResult{.quota = ClaudeQuotaSource::parseUsage(reply.body.toStdString(), creds.subscriptionType)});
    }
    if (reply.status == 401 && fromCache && mayRetry) {
        log("cached token 401 — keychain 再読");
        const std::string sent = creds.accessToken;
        readAgain(service, fallbackFile,
                  [service, fallbackFile, sent, done = std::move(done)](std::optional<Credentials> fresh) mutable {
                      if (!fresh) {
                          storeCredentialsCache(std::nullopt, service);
                          return done(FetchResult{.signedOut = isSignedOut(service)});
                      }
                      storeCredentialsCache(fresh, service);
                      if (fresh->accessToken == sent) {
                          log("keychain 再読でもトークン同じ — 期限切れ(再試行しない)");
                          return done(FetchResult{.unauthorized = true});
                      }
                      sendUsage(service, fallbackFile, *fresh, false, false, std::move(done));
                  });
        return;
    }
    log("HTTP " + std::to_string(reply.status));
    done(FetchResult{.rateLimited = reply.status == 429, .unauthorized = reply.status == 401});
}

void sendUsage(const std::string& service, const std::optional<std::string>& fallbackFile, Credentials creds,
               bool fromCache, bool mayRetry, std::function<void(FetchResult)> done) {
    const QUrl url = QuotaRequest::endpoint("claudeUsage", "TARNWICK_ENDPOINT_CLAUDE_USAGE",
                                            "https://api.anthropic.com", "/api/oauth/usage");
    QuotaRequest::getWithBearer(
        url, creds.accessToken, {{"anthropic-beta", "oauth-2025-04-20"}}, ClaudeQuotaSource::requestTimeoutMs,
        logPrefix,
        [service, fallbackFile, creds, fromCache, mayRetry, done = std::move(done)](QuotaAnswer reply) mutable {
            answer(service, fallbackFile, creds, fromCache, mayRetry, std::move(reply), std::move(done));
        });
}

void fetchWith(const std::string& service, const std::optional<std::string>& fallbackFile, Credentials creds,
               bool fromCache, std::function<void(FetchResult)> done) {
    auto send = [service, fallbackFile, done](const Credentials& use) mutable {
        if (use.expiresAt && *use.expiresAt <= quotaNow()) {
            log("トークン失効(expiresAt 経過)— 呼ばずに期限切れ");
            return done(FetchResult{.unauthorized = true});
        }
        sendUsage(service, fallbackFile, use, false, true, std::move(done));
    };
    const bool expired = creds.expiresAt && *creds.expiresAt <= quotaNow();
    if (expired && fromCache) {
        readAgain(service, fallbackFile, [service, creds, send](std::optional<Credentials> fresh) mutable {
            if (fresh) storeCredentialsCache(fresh, service);
            send(fresh ? *fresh : creds);
        });
        return;
    }
    if (expired) return send(creds);
    sendUsage(service, fallbackFile, creds, fromCache, true, std::move(done));
}

}  // namespace

std::optional<Credentials> ClaudeQuotaSource::parse(std::string_view bytes) {
    json root = json::parse(bytes, nullptr, false);
    if (!root.is_object()) return std::nullopt;
    const json* object = &root;
    if (auto inner = root.find("claudeAiOauth"); inner != root.end() && inner->is_object()) object = &*inner;
    auto token = object->find("accessToken");
    if (token == object->end() || !token->is_string() || token->get<std::string>().empty()) return std::nullopt;
    Credentials creds{.accessToken = token->get<std::string>()};
    if (auto plan = object->find("subscriptionType"); plan != object->end() && plan->is_string())
        creds.subscriptionType = plan->get<std::string>();
    if (auto expires = object->find("expiresAt"); expires != object->end() && expires->is_number())
        creds.expiresAt = expires->get<double>() / 1000.0;
    return creds;
}

bool ClaudeQuotaSource::isEmptyToken(std::string_view bytes) {
    json root = json::parse(bytes, nullptr, false);
    if (!root.is_object()) return false;
    auto inner = root.find("claudeAiOauth");
    if (inner == root.end() || !inner->is_object()) return false;
    auto token = inner->find("accessToken");
    return token == inner->end() || !token->is_string() || token->get<std::string>().empty();
}

std::optional<Credentials> ClaudeQuotaSource::credentials(const std::string& service,
                                                          const std::optional<std::string>& fallbackFile) {
    if (auto creds = keychainCredentials(service)) return creds;
    if (isSignedOut(service)) return std::nullopt;
    // A pipe in the file's place is never waited on.
    if (auto text = base::readWholeFile(fallbackFile.value_or(defaultCredentialsFile()), maxCredentialsFileBytes))
        return parse(*text);
    bool broken = false;
    {
        std::lock_guard lock(state().cacheLock);
        broken = state().keychainRouteBroken;
    }
    log(std::string("no credentials(keychain 経路 ") + (broken ? "放棄済み" : "空") + "・ファイルも無し)");
    return std::nullopt;
}

std::optional<QuotaDate> ClaudeQuotaSource::credentialsModifiedAt(const std::string& service) {
    return ClaudeCredentialItems::modifiedAt(service);
}

void ClaudeQuotaSource::tokenExpiresAt(const std::string& service, const std::optional<std::string>& fallbackFile,
                                       std::function<void(std::optional<QuotaDate>)> done) {
    const std::optional<QuotaDate> mdat = credentialsModifiedAt(service);
    {
        std::lock_guard lock(state().cacheLock);
        auto creds = state().cachedCreds.find(service);
        auto seen = state().cachedMdat.find(service);
        if (creds != state().cachedCreds.end() && seen != state().cachedMdat.end() && seen->second == mdat) {
            const auto expiresAt = creds->second.expiresAt;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done = std::move(done), expiresAt] { done(expiresAt); },
                Qt::QueuedConnection);
            return;
        }
    }
    runOffMainThread([service, fallbackFile] { return credentials(service, fallbackFile); },
                     [service, mdat, done = std::move(done)](std::optional<Credentials> creds) {
                         storeCredentialsCache(creds, service, mdat);
                         done(creds ? creds->expiresAt : std::nullopt);
                     });
}

void ClaudeQuotaSource::fetchQuota(const std::string& service, const std::optional<std::string>& fallbackFile,
                                   std::function<void(FetchResult)> done) {
    auto proceed = [service, fallbackFile, done = std::move(done)](std::optional<Credentials> creds,
                                                                   bool fromCache) mutable {
        if (!creds) {
            if (isSignedOut(service)) return done(FetchResult{.signedOut = true});
            log("no credentials");
            return done({});
        }
        fetchWith(service, fallbackFile, *creds, fromCache, std::move(done));
    };
    if (auto cached = cachedCredentials(service)) return proceed(cached, true);
    runOffMainThread([service, fallbackFile] { return credentials(service, fallbackFile); },
                     [service, proceed = std::move(proceed)](std::optional<Credentials> creds) mutable {
                         storeCredentialsCache(creds, service);
                         proceed(creds, false);
                     });
}

void ClaudeQuotaSource::clearCredentialsCache(const std::string& service) {
    std::lock_guard lock(state().cacheLock);
    state().cachedCreds.erase(service);
}

void ClaudeQuotaSource::clearCredentialsCache() {
    std::lock_guard lock(state().cacheLock);
    state().cachedCreds.clear();
}

void ClaudeQuotaSource::resetForTesting() {
    std::lock_guard lock(state().cacheLock);
    state().cachedCreds.clear();
    state().cachedMdat.clear();
    state().signedOutServices.clear();
    state().keychainRouteBroken = false;
}

std::optional<QuotaDate> ClaudeQuotaSource::isoDate(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return internetDate(value.get<std::string>());
}

std::optional<AgentQuota> ClaudeQuotaSource::parseUsage(std::string_view bodyText,
                                                        const std::optional<std::string>& plan) {
    json body = json::parse(bodyText, nullptr, false);
    if (!body.is_object()) {
        log("unparsable body");
        return std::nullopt;
    }
    AgentQuota quota{.agent = "claude", .auth = AgentAuthMode::subscription, .plan = plan, .fetchedAt = quotaNow()};
    auto limits = body.find("limits");
    const bool limitList = limits != body.end() && limits->is_array() && !limits->empty() &&
                           std::all_of(limits->begin(), limits->end(), [](const json& e) { return e.is_object(); });
    if (limitList) {
        for (const json& element : *limits) {
            auto kind = element.find("kind");
            if (kind == element.end() || !kind->is_string()) continue;
            QuotaLimit limit{.kind = kind->get<std::string>()};
            if (auto percent = element.find("percent"); percent != element.end() && percent->is_number())
                limit.used = percent->get<double>() / 100.0;
            if (auto resets = element.find("resets_at"); resets != element.end()) limit.resetsAt = isoDate(*resets);
            limit.windowMinutes = limit.kind == "session" ? 300 : 10080;
            auto severity = element.find("severity");
            limit.severity =
                severity != element.end() && severity->is_string() ? severity->get<std::string>() : "normal";
            const json* scope = nullptr;
            if (auto s = element.find("scope"); s != element.end() && s->is_object()) {
                if (auto m = s->find("model"); m != s->end() && m->is_object()) {
                    if (auto n = m->find("display_name"); n != m->end() && n->is_string()) scope = &*n;
                }
            }
            if (scope) limit.scopeName = scope->get<std::string>();
            quota.limits.push_back(std::move(limit));
        }
    } else {
        struct Row {
            const char* key;
            const char* kind;
            int minutes;
        };
        static constexpr Row rows[] = {{"five_hour", "session", 300}, {"seven_day", "weekly_all", 10080}};
        for (const Row& row : rows) {
            auto window = body.find(row.key);
            if (window == body.end() || !window->is_object()) continue;
            QuotaLimit limit{.kind = row.kind, .windowMinutes = row.minutes};
            if (auto u = window->find("utilization"); u != window->end() && u->is_number())
                limit.used = u->get<double>() / 100.0;
            if (auto resets = window->find("resets_at"); resets != window->end()) limit.resetsAt = isoDate(*resets);
            limit.severity = limit.used >= 0.95 ? "critical" : limit.used >= 0.8 ? "warning" : "normal";
            quota.limits.push_back(std::move(limit));
        }
    }
    if (quota.limits.empty()) return std::nullopt;
    return quota;
}

}  // namespace tarnwick
