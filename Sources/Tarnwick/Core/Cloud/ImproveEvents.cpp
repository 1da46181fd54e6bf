/*
 * Turns typed calls into named events with small JSON property sets and hands them to one
 * reporter. The functions share an atomic pointer that picks the receiver: null means the
 * process-wide reporter, anything else the one a scope has put in place. A handshake's failure
 * reason is cut and a commit's length reduced to a range before the event is built, so the full
 * values do not go into it.
 */
#include "Tarnwick/Core/Cloud/ImproveEvents.h"

#include <atomic>

#include <QString>
#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Cloud/ImproveReporter.h"

namespace tarnwick::improve {

namespace {

std::atomic<ImproveReporter*> routed{nullptr};

void recordImprovement(const std::string& name, const nlohmann::json& properties) {
    ImproveReporter* reporter = routed.load();
    (reporter ? *reporter : ImproveReporter::shared()).record(name, properties);
}

// Whole characters, so a cut never splits one.
std::string leadingCharacters(std::string_view text, std::size_t count) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype end = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out first: three characters give boundaries 1, 2 and 3 and then -1, and the
        // whole text is returned.
        if (next < 0) return s.toStdString();
        end = next;
    }
    return s.left(end).toStdString();
}

}  // namespace

// The previous target is kept for the destructor, so nested scopes must end in reverse order.
ScopedReporter::ScopedReporter(ImproveReporter& reporter) : previous_(routed.exchange(&reporter)) {}
ScopedReporter::~ScopedReporter() { routed.store(previous_); }

void keeperHelloMissing() { recordImprovement("keeper.hello", {{"ok", false}, {"reason", "noHello"}}); }

void keeperHelloRefused(bool hasFD) {
    recordImprovement("keeper.hello", {{"ok", false}, {"reason", "badHello"}, {"hasFD", hasFD}});
}

void keeperHelloAccepted(bool isNew, bool ringDropped) {
    recordImprovement("keeper.hello", {{"ok", true}, {"isNew", isNew}, {"ringDropped", ringDropped}});
}

void keeperResizeWatchdog(const std::string& sessionID) {
    recordImprovement("keeper.resizeWatchdog", {{"id", sessionID}});
}

void remoteHandshake(std::string_view transport, bool ok, std::string_view reason) {
    nlohmann::json properties = {{"transport", transport}, {"ok", ok}};
    if (!ok) properties["reason"] = leadingCharacters(reason, handshakeReasonCharacters);
    recordImprovement("remote.handshake", properties);
}

const char* imeCharactersBucket(std::size_t characters) {
    // Zero characters also fall into this bucket.
    if (characters <= 1) return "1";
    if (characters <= 5) return "2-5";
    if (characters <= 20) return "6-20";
    return "21+";
}

bool imeCommit(std::chrono::steady_clock::duration sinceComposing, int roll, const std::string& inputSource,
               std::size_t characters, bool shellForeground) {
    // A commit exactly at the window's end is already too late, and of the 20 possible rolls only
    // 0 records.
    if (sinceComposing >= imeWindow || roll != 0) return false;
    recordImprovement("ime.commit", {{"inputSource", inputSource.empty() ? std::string("?") : inputSource},
                                     {"chars", imeCharactersBucket(characters)},
                                     {"sample", imeSampleDivisor},
                                     {"shellForeground", shellForeground}});
    return true;
}

}  // namespace tarnwick::improve
