/*
 * Carries out the two agent commands by starting an asynchronous LocalAgentNL call and running the
 * Qt event loop until its callback ends it. The callbacks refer to local variables by reference,
 * which holds because each function stays in exec while they run. JSON or true/false goes to
 * standard output, complaints about the arguments to standard error.
 */
#include "NlCommand.h"

#include <QCoreApplication>
#include <QTimer>
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Suggest/LocalAgentNL.h"

namespace tarnwick::assist {

namespace {

using json = nlohmann::ordered_json;

// Returns the usage status, so a caller can print and leave in one statement.
int fail(const std::string& message) {
    std::cerr << "tarnwick-assist: " << message << "\n";
    return 2;
}

std::optional<double> seconds(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "1.5" gives 1.5, while "5s", "-1" and an empty text give
    // nothing.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::chrono::milliseconds millis(double s) { return std::chrono::milliseconds(static_cast<long long>(s * 1000)); }

void printLine(const json& line) {
    // Bytes that aren't valid UTF-8 are replaced, where the default would throw. The flush lets a
    // reader see each state as it happens.
    std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

}  // namespace

int runNl(const std::vector<std::string>& args) {
    std::string backend = "auto";
    std::optional<std::string> cwd;
    std::optional<double> limit, stall, cancelAfter;
    std::string query;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that comes last has no value and falls through to the unknown-option error.
        const bool hasValue = i + 1 < args.size();
        if (a == "--backend" && hasValue) {
            backend = args[++i];
            if (backend != "auto" && backend != "claude" && backend != "codex")
                return fail("nl: --backend is auto, claude or codex");
        } else if (a == "--cwd" && hasValue) {
            cwd = args[++i];
        } else if ((a == "--limit-s" || a == "--stall-s" || a == "--cancel-after-s") && hasValue) {
            // The reference a still names the option after i moves on, so the message and the
            // choice of target below use it.
            const auto value = seconds(args[++i]);
            if (!value) return fail("nl: " + a + " needs a number of seconds");
            (a == "--limit-s" ? limit : a == "--stall-s" ? stall : cancelAfter) = value;
        } else if (a.starts_with("--")) {
            return fail("nl: unknown option " + a);
        } else {
            // Loose words are joined by single spaces: list big files makes one query.
            query += (query.empty() ? "" : " ") + a;
        }
    }
    if (query.empty()) return fail("nl needs a QUERY");

    LocalAgentNL service;
    if (limit) service.setTimeLimit(millis(*limit));
    if (stall) service.setStallAfter(millis(*stall));
    bool cancelArmed = false;
    QObject::connect(&service, &LocalAgentNL::presentationDidChange, [&](const QString& state) {
        printLine({{"state", state.toStdString()}});
        // Counted from the run's first change, when its child is known.
        if (cancelAfter && !cancelArmed) {
            cancelArmed = true;
            QTimer::singleShot(millis(*cancelAfter), &service, [&service] { service.cancel(); });
        }
    });

    const auto finish = [](const std::string& name, const std::optional<NLResult>& result) {
        json out = {{"backend", name}, {"result", nullptr}};
        if (result) out["result"] = {{"kind", std::string(kindName(result->kind))}, {"text", result->text}};
        printLine(out);
        // The status is 0 even when there is no result; only the null in the line tells.
        QCoreApplication::exit(0);
    };
    const auto start = [&service, &cwd, &query, finish](const std::string& name) {
        // The option check refuses this name, so it can only come from autoBackend. No agent is
        // run for it.
        if (name == "cloud") return finish(name, std::nullopt);
        service.run(query, cwd, name, [finish, name](std::optional<NLResult> result) { finish(name, result); });
    };
    if (backend == "auto")
        service.autoBackend(start);
    else
        start(backend);
    const int status = QCoreApplication::exec();
    TWDebugLog::flush();
    return status;
}

int runNlAvailable(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail("nl-available needs NAME");
    LocalAgentNL service;
    bool found = false;
    service.isAvailable(args[0], [&found](bool value) {
        found = value;
        // Ends the exec below, which turns the callback into a plain return value. Both answers
        // exit with 0.
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    std::cout << (found ? "true" : "false") << "\n";
    return 0;
}

}  // namespace tarnwick::assist
