// tarnwick-cloud: one JSON object per line on standard input, one JSON line
// out for each, all in one process so a pending sign-in survives between
// lines. An operation that makes requests answers once they have ended.
//
//   {"op":"keychain.get","key":K}            {"value":V|null}
//   {"op":"keychain.set","key":K,"value":V}   null removes
//   {"op":"signIn"}                           {"url":U} (printed, not opened)
//   {"op":"callback","url":U}                 {"accepted":B}
//   {"op":"state"|"refresh"|"signOut"}        {"state","email","tier"}
//   {"op":"sync.enable","value":B}            {"enabled":B}
//   {"op":"sync.changed"}  {"op":"sync.pull"}  {"op":"sync.status"}   {"status":S}
//   {"op":"wait","ms":N}
//   {"op":"suggest","outcome":{cmd,exit,tail,cwd,secretMap}}  {"suggestion":{text,why,confidence}|null}
//   {"op":"reply","screenTail":T,"kind":K}     {"reply":R|null}
//   {"op":"nl","query":Q,"cwd":D}              {"command":C|null,"status":N|null}
//   {"op":"clock","advance":SECONDS}           moves the cloud clock
//   {"op":"improve.record","name":N,"props":{...}}  {"op":"improve.clear"}
//   {"op":"improve.flush"}                     answers once the upload ended
//   {"op":"telemetry.bump","name":N}           {"counts":{...}}
//   {"op":"telemetry.daily","force":B}         {"reportedDay":D,"counts":{...}}
#include <iostream>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudClock.h"
#include "Tarnwick/Core/Cloud/CloudSuggest.h"
#include "Tarnwick/Core/Cloud/CloudSync.h"
#include "Tarnwick/Core/Cloud/ImproveReporter.h"
#include "Tarnwick/Core/Cloud/Keychain.h"
#include "Tarnwick/Core/Cloud/SuggestionTelemetry.h"

using nlohmann::json;
using namespace tarnwick;

namespace {

// Flushed with each line, so a caller that waits for the answer before sending more isn't left
// hanging.
void answer(const json& j) { std::cout << j.dump() << std::endl; }

json stateJSON() {
    const auto& s = CloudAccount::shared().state();
    return {{"state", s.signedIn ? "signedIn" : "signedOut"}, {"email", s.email}, {"tier", s.tier}};
}

// Counts account and sync requests only. Suggestions and uploads answer from their own callbacks.
bool quiet() { return CloudAccount::shared().pendingRequests() == 0 && CloudSync::shared().pendingRequests() == 0; }

// Runs `then` once no request of the account or sync is running.
void whenQuiet(std::function<void()> then) {
    // May call then at once, inside the caller; otherwise it looks again every 10 ms.
    if (quiet()) return then();
    QTimer::singleShot(10, [then = std::move(then)] { whenQuiet(then); });
}

void readNext();

// Every operation must come to exactly one readNext. Without it no further line is read; with two,
// two threads would read standard input and operations could overlap.
void finish(const json& out) {
    answer(out);
    readNext();
}

json orNull(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

CommandOutcome outcomeFrom(const json& o) {
    CommandOutcome outcome;
    if (!o.is_object()) return outcome;
    outcome.cmd = o.value("cmd", "");
    // A missing or non-integer exit counts as 1, so "exit":"2" gives 1 as well. Below, a tail, cwd
    // or secretMap of another type is passed over, and so are entries in them that aren't texts:
    // ["a",3,"b"] leaves a and b.
    outcome.exit = o.contains("exit") && o["exit"].is_number_integer() ? o["exit"].get<std::int64_t>() : 1;
    if (o.contains("tail") && o["tail"].is_array())
        for (const auto& line : o["tail"])
            if (line.is_string()) outcome.tail.push_back(line.get<std::string>());
    if (o.contains("cwd") && o["cwd"].is_string()) outcome.cwd = o["cwd"].get<std::string>();
    if (o.contains("secretMap") && o["secretMap"].is_object())
        for (const auto& [k, v] : o["secretMap"].items())
            if (v.is_string()) outcome.secretMap[k] = v.get<std::string>();
    return outcome;
}

// The suggestion, improvement and telemetry operations; false for others.
bool runAssist(const std::string& op, const json& in) {
    auto text = [&](const char* key) {
        return in.contains(key) && in[key].is_string() ? in[key].get<std::string>() : "";
    };
    if (op == "suggest") {
        CloudSuggest::shared().suggest(outcomeFrom(in.value("outcome", json::object())), [](auto s) {
            finish({{"suggestion",
                     s ? json{{"text", s->text}, {"why", s->why}, {"confidence", s->confidence}} : json(nullptr)}});
        });
        // True means that the operation was taken, not that it has ended: the answer may still be
        // to come from the callback.
        return true;
    }
    if (op == "reply") {
        // A missing or unknown kind is treated as claude.
        const auto kind = agentKindFromName(text("kind")).value_or(AgentKind::claude);
        CloudSuggest::shared().replySuggest(text("screenTail"), kind, [](auto r) { finish({{"reply", orNull(r)}}); });
        return true;
    }
    if (op == "nl") {
        const std::optional<std::string> cwd =
            in.contains("cwd") && in["cwd"].is_string() ? std::optional(in["cwd"].get<std::string>()) : std::nullopt;
        CloudSuggest::shared().nlCommand(text("query"), cwd, [](auto c) {
            // Read in the callback, before finish lets another line in, so a later nl can't have
            // replaced it.
            const auto status = CloudSuggest::shared().lastNlHTTPStatus();
            finish({{"command", orNull(c)}, {"status", status ? json(*status) : json(nullptr)}});
        });
        return true;
    }
    if (op == "clock") {
        const double seconds = in.contains("advance") && in["advance"].is_number() ? in["advance"].get<double>() : 0;
        // Fractions count down to the millisecond: 1.5 advances the clock by 1500 ms. Without a
        // number it moves by 0.
        CloudClock::advance(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        finish({{"ok", true}});
        return true;
    }
    if (op == "improve.record") {
        ImproveReporter::shared().record(text("name"), in.value("props", json::object()));
        finish({{"ok", true}});
        return true;
    }
    if (op == "improve.flush") {
        ImproveReporter::shared().flush([] {
            // Passes the answer through the main event loop, whichever thread the flush calls back
            // on, because operations are handled there.
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    finish({{"ok", true}});
                },
                Qt::QueuedConnection);
        });
        return true;
    }
    if (op == "improve.clear") {
        ImproveReporter::shared().clearQueue();
        // Waits here, on the main thread, so the answer comes after the reporter's work has ended.
        ImproveReporter::shared().waitIdle();
        finish({{"ok", true}});
        return true;
    }
    // Reads the counts when called, so each answer below shows them after its own change.
    auto counts = [] { return json(SuggestionTelemetry::shared().counts()); };
    if (op == "telemetry.bump") {
        SuggestionTelemetry::shared().bump(text("name"));
        finish({{"counts", counts()}});
        return true;
    }
    if (op == "telemetry.daily") {
        SuggestionTelemetry::shared().reportDailyIfNeeded(in.value("force", false));
        finish({{"reportedDay", SuggestionTelemetry::shared().reportedDay()}, {"counts", counts()}});
        return true;
    }
    // Lets run answer with the unknown-op error.
    return false;
}

void run(const std::string& line) {
    // With exceptions off, broken JSON gives a discarded value, which is no object. The check
    // below thus covers bad text and wrong shape alike, and an empty line gets an error answer
    // too.
    const json in = json::parse(line, nullptr, false);
    if (!in.is_object() || !in.contains("op") || !in["op"].is_string()) {
        answer({{"error", "expected an object with an \"op\""}});
        return readNext();
    }
    const std::string op = in["op"];
    auto text = [&](const char* key) {
        return in.contains(key) && in[key].is_string() ? in[key].get<std::string>() : "";
    };
    // Static, so the lambdas that answer after run has returned can call it without capturing it.
    static constexpr auto done = [](json out) {
        answer(out);
        readNext();
    };
    // Takes a function instead of a finished JSON value, so the answer is built once the requests
    // have ended. A refresh therefore reports the new state, not the one it started from.
    auto afterRequests = [](std::function<json()> out) { whenQuiet([out] { done(out()); }); };
    if (op == "keychain.get") {
        const auto v = Keychain::get(text("key"));
        return done({{"value", v ? json(*v) : json(nullptr)}});
    }
    if (op == "keychain.set") {
        // Only a missing or null value removes the key. A value of another type, such as 5, is
        // passed on as an empty text.
        const bool remove = !in.contains("value") || in["value"].is_null();
        Keychain::set(text("key"), remove ? std::nullopt : std::optional<std::string>(text("value")));
        return done({{"ok", true}});
    }
    if (op == "signIn") return done({{"url", CloudAccount::shared().signIn().toString().toStdString()}});
    if (op == "callback") {
        // Kept from the call itself; the wait that follows is for requests and doesn't change the
        // answer.
        const bool accepted = CloudAccount::shared().handleCallback(QString::fromStdString(text("url")));
        return afterRequests([accepted] { return json{{"accepted", accepted}}; });
    }
    // Answers at once with what is known now, without waiting for requests.
    if (op == "state") return done(stateJSON());
    if (op == "refresh") {
        CloudAccount::shared().refresh();
        return afterRequests(stateJSON);
    }
    if (op == "signOut") {
        CloudAccount::shared().signOut();
        return afterRequests(stateJSON);
    }
    auto status = [] { return json{{"status", CloudSync::statusName(CloudSync::shared().status())}}; };
    if (op == "sync.enable") {
        CloudSync::shared().setEnabled(in.value("value", true));
        // Reads the setting back after the requests instead of repeating the value asked for.
        return afterRequests([] { return json{{"enabled", CloudSync::shared().enabled()}}; });
    }
    if (op == "sync.changed") {
        CloudSync::shared().settingsChanged();
        // Doesn't wait for requests; a wait line sent next does.
        return done({{"ok", true}});
    }
    if (op == "sync.pull") {
        CloudSync::shared().pull(false);
        return afterRequests(status);
    }
    if (op == "sync.status") return done(status());
    if (op == "wait") {
        // A missing, non-integer or negative time counts as 0, which still waits for running
        // requests.
        const int ms = in.contains("ms") && in["ms"].is_number_integer() ? in["ms"].get<int>() : 0;
        // The wait ends after the time and any request it let start.
        QTimer::singleShot(std::max(ms, 0), [afterRequests] { afterRequests([] { return json{{"ok", true}}; }); });
        return;
    }
    // An operation taken there answers for itself, so answering here too would start a second
    // reader.
    if (runAssist(op, in)) return;
    done({{"error", "unknown op " + op}});
}

// Lines are read on a thread and handled one at a time on the main thread.
void readNext() {
    // getline blocks, so it gets a thread of its own while the main loop keeps serving timers and
    // replies. Each thread reads one line, posts a copy and ends; the next starts only after the
    // answer.
    std::thread([] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    // End of input comes after the last answer, but requests that an operation
                    // didn't wait for may still be running. They end first, then the reporter's
                    // work, and only then does the loop quit.
                    whenQuiet([] {
                        ImproveReporter::shared().waitIdle();
                        qApp->quit();
                    });
                },
                Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(
            qApp, [line] { run(line); }, Qt::QueuedConnection);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CloudAccount::shared();
    CloudSync::shared().start();
    // Set before the first line can be handled: readNext only posts to the loop, and nothing
    // posted runs until exec.
    ImproveReporter::shared().setTokenProvider([] { return CloudAccount::token(); });
    readNext();
    return app.exec();
}
