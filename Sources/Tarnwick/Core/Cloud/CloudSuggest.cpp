/*
 * Asks the service for three things: a fix for a failed shell command, a reply to an agent's
 * screen, and a command for a plain-language query. Each entry point checks the settings and the
 * token, applies its own throttle, redacts the text it adds to commonBody() and calls send(),
 * which enters the request in the ledger. A 200 answer goes to a picker that returns the first
 * candidate to pass its checks, or nothing. A 401 in any mode sets one flag that stops all three.
 * Refusals call `done` at once, before the entry point returns; answers arrive later.
 */
#include "Tarnwick/Core/Cloud/CloudSuggest.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <QLocale>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudClock.h"
#include "Tarnwick/Core/Cloud/CloudConfig.h"
#include "Tarnwick/Core/Cloud/CloudLedger.h"
#include "Tarnwick/Core/Cloud/CloudRequest.h"
#include "Tarnwick/Core/Cloud/ImproveReporter.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Secrets/PatternList.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/Secrets/SecretRehydrator.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/ShellGhostPolicy.h"
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

namespace {

using nlohmann::json;

#ifdef TARNWICK_PROJECT_VERSION
constexpr const char* appVersion = TARNWICK_PROJECT_VERSION;
#else
constexpr const char* appVersion = "dev";
#endif

// True for anything stat() can reach, file or folder, so a ".git" that is a plain file counts as
// well.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Swift's form of a Double: shortest round trip, ".0" on whole numbers.
std::string confidenceText(double value) {
    char buf[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    std::string out = buf;
    // The letters also catch exponents, "inf" and "nan", so ".0" is added to bare digits alone: 1
    // becomes "1.0", -1 becomes "-1.0" and 0.7 stays.
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
}

// Counts what a reader sees as one character: a letter with combining marks, or an emoji built
// from several code points, is 1.
int characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

// Cuts on a grapheme boundary, so a surrogate pair or an accent is not split. Text shorter than
// `count` comes back whole.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < count; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

// The first 60 characters, quoted and escaped, for the log.
std::string preview(const QString& text) { return CommandLineMirror::quoted(firstCharacters(text, 60).toStdString()); }

bool isWrapper(QChar c) {
    const char16_t u = c.unicode();
    // The range holds the Japanese corner brackets 「」『』.
    return (u >= 0x300C && u <= 0x300F) || u == u'"' || u == u'\'' || u == u'`' || u == u'*';
}

// Each end is stripped by itself, without looking for a matching pair: 「はい」 gives はい. Text made of
// wrappers alone ends up empty, which pickReply() checks for.
QString stripWrappers(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isWrapper(text[begin])) ++begin;
    while (end > begin && isWrapper(text[end - 1])) --end;
    return trimHorizontal(text.mid(begin, end - begin));
}

// The "candidates" list when the body holds one made only of objects.
const json* candidatesOf(const json& body) {
    // This also turns away the discarded value that a failed parse leaves in Answer::body.
    if (!body.is_object()) return nullptr;
    const auto it = body.find("candidates");
    if (it == body.end() || !it->is_array()) return nullptr;
    for (const json& c : *it)
        if (!c.is_object()) return nullptr;
    return &*it;
}

// A value of the wrong type counts as missing, where get() would throw. numberOf() does the same
// for numbers.
std::optional<std::string> textOf(const json& candidate, const char* key) {
    const auto it = candidate.find(key);
    if (it == candidate.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<double> numberOf(const json& candidate, const char* key) {
    const auto it = candidate.find(key);
    if (it == candidate.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::string lastLines(const std::vector<std::string>& tail, std::size_t count) {
    std::string out;
    // With 5 lines and a count of 2 this starts at index 3. The test avoids an unsigned
    // wrap-around when there are fewer lines than asked for.
    const std::size_t from = tail.size() > count ? tail.size() - count : 0;
    for (std::size_t i = from; i < tail.size(); ++i) out += (i > from ? "\n" : "") + tail[i];
    return out;
}

void pruneWindow(std::vector<CloudSuggest::TimePoint>& calls, CloudSuggest::TimePoint now) {
    // A time exactly 300 s old stays.
    std::erase_if(calls, [&](CloudSuggest::TimePoint t) { return now - t > CloudSuggest::window; });
}

}  // namespace

CloudSuggest& CloudSuggest::shared() {
    // Callbacks in send() hold a bare `this`, so a client must outlive its open requests; this one
    // is not deleted.
    static auto* client = new CloudSuggest(CloudLedger::shared());
    return *client;
}

CloudSuggest::CloudSuggest(CloudLedger& ledger, Improve improve) : ledger_(ledger), improve_(std::move(improve)) {
    // The shared reporter is looked up when an event is recorded, not here, so building a client
    // does not create it.
    if (!improve_) improve_ = [](const std::string& name, const json& p) { ImproveReporter::shared().record(name, p); };
}

// A plain substring search, and for "none" the case is ignored. Text that merely contains those
// letters, such as "nonetheless", counts as a decline as well.
bool CloudSuggest::isDecline(std::string_view raw) {
    const QString text = qs(raw);
    if (text.toLower().contains(QLatin1String("none"))) return true;
    for (const char* phrase : {"自信がな", "自信が無", "この質問", "とだけ出力"})
        if (text.contains(QString::fromUtf8(phrase))) return true;
    return false;
}

std::string CloudSuggest::cwdKind(const std::optional<std::string>& folder) {
    if (!folder) return "other";
    // Tested before the home folder, so a home that is itself a repository is "git-repo". Parent
    // folders are not searched: a subfolder of a repository is "other".
    if (exists(*folder + "/.git")) return "git-repo";
    if (*folder == base::homeFolder()) return "home";
    return "other";
}

std::string CloudSuggest::projectKind(const std::optional<std::string>& folder) {
    if (!folder) return "unknown";
    // The order of the table is the priority: a folder with both package.json and Cargo.toml is
    // "node".
    static const std::pair<const char*, const char*> markers[] = {
        {"/package.json", "node"},   {"/pyproject.toml", "python"}, {"/requirements.txt", "python"},
        {"/Package.swift", "swift"}, {"/Cargo.toml", "rust"},       {"/go.mod", "go"},
    };
    for (const auto& [suffix, kind] : markers)
        if (exists(*folder + suffix)) return kind;
    return "unknown";
}

json CloudSuggest::commonBody(const std::string& mode) {
    // "ja_JP" gives "ja". The "C" locale names no language, so it is sent as "en".
    QString language = QLocale().name().section(QLatin1Char('_'), 0, 0);
    if (language.isEmpty() || language == QLatin1String("C")) language = QStringLiteral("en");
    const std::string shell = ShellGhostPolicy::loginShell().value_or("sh");
    return {{"v", 1},
            {"mode", mode},
            {"locale", language.toStdString()},
            {"env",
             {{"os", QSysInfo::prettyProductName().toStdString()},
              {"shell", shell.substr(shell.rfind('/') + 1)},
              {"app", std::string("tarnwick/") + appVersion}}}};
}

void CloudSuggest::send(const std::string& mode, const json& body, const std::string& token, int timeoutMs,
                        std::function<void(Answer)> done) {
    std::optional<QByteArray> payload;
    try {
        // dump() throws on text that is not valid UTF-8.
        payload = QByteArray::fromStdString(body.dump());
    } catch (const json::exception&) {
        // Goes without a body, as recorded ("(encode error)").
    }
    // Recorded before sending, so a request that gets no answer still shows in the ledger. The id
    // lets the callback below add the status to the right entry.
    const std::string id = ledger_.record(mode, body);
    // The steady clock keeps the measured time right when the system time is changed meanwhile.
    const auto started = std::chrono::steady_clock::now();
    ++pending_;
    CloudRequest::sendRaw(
        CloudRequest::network(), "POST", CloudConfig::apiURL(QStringLiteral("suggest")), token, payload, timeoutMs,
        [this, id, started, done = std::move(done)](int status, const QByteArray& bytes) {
            // Lowered before `done` runs, so code called from there no longer sees this request as
            // pending.
            --pending_;
            ledger_.note(id, status > 0 ? std::optional<int>(status) : std::nullopt);
            Answer answer;
            answer.status = status;
            answer.elapsedMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count();
            // Bad JSON gives a discarded value instead of an exception. For any other status the
            // body keeps its initial value.
            if (status == 200) answer.body = json::parse(bytes.toStdString(), nullptr, false);
            done(std::move(answer));
        });
}

// The throttle fields change only after every check has passed, so a refused call neither uses up
// a place in the window nor restarts a gap. They are set before the request leaves, so one that
// fails still counts.
void CloudSuggest::suggest(const CommandOutcome& outcome, std::function<void(std::optional<FailureSuggestion>)> done) {
    if (!AppSettings::cloudSuggestEnabled() || disabledForSession_) return done(std::nullopt);
    const auto token = CloudAccount::token();
    if (!token) return done(std::nullopt);
    const TimePoint now = CloudClock::now();
    pruneWindow(recentCalls_, now);
    if (recentCalls_.size() >= callsPerWindow) return done(std::nullopt);
    // The gap must be exceeded: a call exactly minGap after the last one is refused.
    if (!(now - lastCallAt_ > minGap)) return done(std::nullopt);
    // The exit code is part of the key, so "make|1" and "make|2" are different failures. Just the
    // latest key is kept: after A and then B, a repeat of A is not held back by this check.
    const std::string key = outcome.cmd + "|" + std::to_string(outcome.exit);
    if (lastKey_ == key && now - lastKeyAt_ < sameFailureGap) return done(std::nullopt);
    recentCalls_.push_back(now);
    lastCallAt_ = now;
    lastKey_ = key;
    lastKeyAt_ = now;

    // The command was masked (numbered) and the tail redacted when they were
    // captured; the plain redaction again leaves those as they are and
    // catches whatever a caller handed over unmasked.
    const std::string tail = Redactor::redact(lastLines(outcome.tail, tailLines));
    json body = commonBody("shell_failure");
    body["ctx"] = {{"cwdKind", cwdKind(outcome.cwd)},
                   {"projectKind", projectKind(outcome.cwd)},
                   {"command", Redactor::redact(outcome.cmd)},
                   {"exitCode", outcome.exit},
                   {"stderrTail", tail}};
    body["max"] = 3;
    // The answer comes after the caller has returned, so the callback owns copies of the outcome
    // and the tail. pickFix() thus checks candidates against the very tail that was sent.
    send("shell_failure", body, *token, shortTimeoutMs, [this, outcome, tail, done = std::move(done)](const Answer& a) {
        // Reported ahead of the status checks, so failed requests are counted too, with status 0
        // when there was no HTTP answer.
        improve_("suggest.cloud",
                 {{"mode", "shell_failure"}, {"ok", a.status == 200}, {"status", a.status}, {"ms", a.elapsedMs}});
        if (a.status == 401) disabledForSession_ = true;
        if (a.status != 200) return done(std::nullopt);
        const json* candidates = candidatesOf(a.body);
        if (!candidates || candidates->empty()) return done(std::nullopt);
        done(pickFix(*candidates, outcome, tail));
    });
}

// Takes the first candidate that passes, in the order the service gave them, not the one with the
// highest confidence. All three fields are required, and the risk class must be exactly `safe`.
std::optional<FailureSuggestion> CloudSuggest::pickFix(const json& candidates, const CommandOutcome& outcome,
                                                       const std::string& tail) const {
    for (const json& c : candidates) {
        const auto raw = textOf(c, "text");
        const auto why = textOf(c, "why");
        const auto confidence = numberOf(c, "confidence");
        if (!raw || !why || !confidence || *confidence < 0.7) continue;
        const std::string text = trimHorizontal(*raw);
        if (CommandSafety::classify(text) != CommandSafety::Risk::safe) continue;
        if (!CommandSafety::isSingleCommand(text) || !CommandSafety::isCleanSingleLine(text, maxLineBytes)) continue;
        if (SecretGuard::containsSecret(text)) continue;
        // Compared with the masked command and tail, the same form the service worked from.
        if (!FailureAdvisor::verifyCorrection(text, outcome.cmd, tail)) {
            TWDebugLog::log("cloudSuggest: uncorroborated, skip: " + text);
            continue;
        }
        // Placeholders are filled in last, so the checks and the log line above see the text as
        // the service wrote it. A refusal skips this candidate, not the whole answer.
        auto restored = SecretRehydrator::rehydrate(text, outcome.cmd, outcome.secretMap);
        if (!restored) {
            TWDebugLog::log("cloudSuggest: rehydrate refused, skip");
            continue;
        }
        // The raised value is capped: 0.7 becomes 0.875, while 0.8 would reach 1.0 and is held at
        // 0.99. Anything from 0.792 up ends at the cap.
        return FailureSuggestion{.text = *restored, .why = *why, .confidence = std::min(*confidence * 1.25, 0.99)};
    }
    return std::nullopt;
}

void CloudSuggest::replySuggest(const std::string& screenTail, AgentKind kind,
                                std::function<void(std::optional<std::string>)> done) {
    if (!AppSettings::cloudSuggestEnabled() || disabledForSession_) return done(std::nullopt);
    const auto token = CloudAccount::token();
    if (!token) return done(std::nullopt);
    const TimePoint now = CloudClock::now();
    // Replies have their own window and gap, so shell suggestions do not use up their allowance,
    // though both share the same limits.
    pruneWindow(replyCalls_, now);
    if (replyCalls_.size() >= callsPerWindow || !(now - lastReplyAt_ > minGap)) {
        TWDebugLog::log("cloud: agent_reply throttled (calls=" + std::to_string(replyCalls_.size()) + "/5 in 300s)");
        return done(std::nullopt);
    }
    replyCalls_.push_back(now);
    lastReplyAt_ = now;
    TWDebugLog::log("cloud: POST suggest(agent_reply) — 消費 1(直近 5 分で " + std::to_string(replyCalls_.size()) +
                    " 回目)");
    json body = commonBody("agent_reply");
    body["agent"] = {{"kind", std::string(agentKindName(kind))}, {"screenTail", Redactor::redact(screenTail)}};
    body["max"] = 1;
    send("agent_reply", body, *token, shortTimeoutMs, [this, done = std::move(done)](const Answer& a) {
        // Without an HTTP answer there is no log line, unlike the cases below.
        if (a.status == 0) return done(std::nullopt);
        if (a.status == 401) {
            disabledForSession_ = true;
            return done(std::nullopt);
        }
        // A status other than 200 and an unreadable body both end as null and share one message; a
        // valid but empty list gets its own.
        const json* candidates = a.status == 200 ? candidatesOf(a.body) : nullptr;
        if (!candidates) {
            TWDebugLog::log("cloud: agent_reply — 応答が読めない(status=" + std::to_string(a.status) + ")");
            return done(std::nullopt);
        }
        if (candidates->empty()) {
            TWDebugLog::log("cloud: agent_reply — サーバが候補 0 件");
            return done(std::nullopt);
        }
        done(pickReply(*candidates));
    });
}

// Unlike pickFix(), this logs a reason for each rejected candidate and does not ask for a "why".
// The order matters: wrappers go first, so brackets do not count towards the length limit and
// cannot make an empty reply look filled.
std::optional<std::string> CloudSuggest::pickReply(const json& candidates) {
    for (const json& c : candidates) {
        const QString text = qs(textOf(c, "text").value_or("")).trimmed();
        if (text.isEmpty()) {
            TWDebugLog::log("cloud: 却下 — text が空");
            continue;
        }
        // A missing confidence becomes -1, which fails the test below and shows as "-1.0" in the
        // log.
        const double confidence = numberOf(c, "confidence").value_or(-1);
        if (confidence < 0.7) {
            TWDebugLog::log("cloud: 却下 conf=" + confidenceText(confidence) + " < 0.7 — " + preview(text));
            continue;
        }
        const QString stripped = stripWrappers(text);
        if (stripped.isEmpty()) {
            TWDebugLog::log("cloud: 却下 — 記号を剥がすと空");
            continue;
        }
        // Counted as visible characters, not bytes; the byte limit is passed to
        // isCleanSingleLine() further down.
        if (const int n = characterCount(stripped); n > maxReplyCharacters) {
            TWDebugLog::log("cloud: 却下 — " + std::to_string(n) + " 字(上限 80) " + preview(text));
            continue;
        }
        const std::string reply = stripped.toStdString();
        if (isDecline(reply)) {
            TWDebugLog::log("cloud: 却下 — 辞退文言 " + preview(text));
            continue;
        }
        if (!CommandSafety::isCleanSingleLine(reply, maxLineBytes)) {
            TWDebugLog::log("cloud: 却下 — 制御文字/複数行 " + preview(text));
            continue;
        }
        if (SecretGuard::containsSecret(reply)) {
            // No preview in this message, because the text may hold a secret.
            TWDebugLog::log("cloud: 却下 — 秘密の疑い");
            continue;
        }
        TWDebugLog::log("cloud: 採用 conf=" + confidenceText(confidence) + " " + preview(text));
        return reply;
    }
    return std::nullopt;
}

void CloudSuggest::nlCommand(const std::string& query, const std::optional<std::string>& cwd,
                             std::function<void(std::optional<std::string>)> done) {
    // Cleared first, so an old status cannot be taken for this call's. It stays empty when the
    // call is switched off, throttled or gets no HTTP answer.
    lastNlHTTPStatus_.reset();
    if (!AppSettings::aiInvokeEnabled() || !AppSettings::cloudSuggestEnabled() || disabledForSession_)
        return done(std::nullopt);
    const auto token = CloudAccount::token();
    if (!token) {
        // No token is reported like the service's own 401, though no request was sent.
        lastNlHTTPStatus_ = 401;
        return done(std::nullopt);
    }
    const TimePoint now = CloudClock::now();
    // One minimum gap is the whole throttle here: this mode has no call window and does not count
    // towards the other two.
    if (!(now - lastNlAt_ > nlGap)) return done(std::nullopt);
    lastNlAt_ = now;
    json body = commonBody("nl_command");
    body["ctx"] = {{"cwdKind", cwdKind(cwd)}, {"projectKind", projectKind(cwd)}};
    body["nl"] = {{"query", Redactor::redact(query)}};
    body["max"] = 1;
    send("nl_command", body, *token, nlTimeoutMs, [this, done = std::move(done)](const Answer& a) {
        if (a.status == 0) return done(std::nullopt);
        // Set before `done` runs, so the caller can read the reason for an empty result from
        // inside its callback.
        lastNlHTTPStatus_ = a.status;
        TWDebugLog::log("aiInvoke: cloud http=" + std::to_string(a.status) + " rtt=" + std::to_string(a.elapsedMs) +
                        "ms");
        if (a.status == 401) {
            disabledForSession_ = true;
            return done(std::nullopt);
        }
        const json* candidates = a.status == 200 ? candidatesOf(a.body) : nullptr;
        if (!candidates) return done(std::nullopt);
        done(pickCommand(*candidates));
    });
}

// Looser than pickFix(): 0.5 is enough, no "why" is needed, and `destructive` is the one risk
// class refused. There is no earlier command to compare with, so verifyCorrection() and the
// rehydration have no place here.
std::optional<std::string> CloudSuggest::pickCommand(const json& candidates) {
    for (const json& c : candidates) {
        const auto raw = textOf(c, "text");
        const auto confidence = numberOf(c, "confidence");
        if (!raw || !confidence || *confidence < 0.5) continue;
        const std::string text = trimHorizontal(*raw);
        // size() counts bytes, so non-ASCII text reaches the limit with fewer characters.
        if (text.empty() || text.size() > maxLineBytes || !CommandSafety::isCleanSingleLine(text, maxLineBytes))
            continue;
        if (CommandSafety::classify(text) == CommandSafety::Risk::destructive) continue;
        if (SecretGuard::containsSecret(text)) continue;
        return text;
    }
    return std::nullopt;
}

}  // namespace tarnwick
