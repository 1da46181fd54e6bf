#pragma once
// Counts how the panes' inline suggestions fare (shown, accepted, withheld
// and why) in <data>/suggest-telemetry.json, and once per calendar day
// reports the growth of every counter since the previous report as the
// improvement event "ghost.daily". The baseline and its day live in the
// settings ("suggestTelemetry.reported" as a JSON object text,
// "suggestTelemetry.reportedDay"). Main thread.

#include <chrono>
#include <map>
#include <string>

#include <QObject>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace tarnwick {

class SuggestionTelemetry : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds saveDelay{5000};
    // "day" and 37 counters.
    static constexpr std::size_t maxReportEntries = 38;
    static constexpr std::size_t maxReportNameCharacters = 32;

    using Reporter = std::function<void(const std::string& name, const nlohmann::json& properties)>;

    static SuggestionTelemetry& shared();
    // Loads `path` (empty: <data>/suggest-telemetry.json; the folder is not
    // made). Reports go to `reporter` (empty: the shared ImproveReporter).
    explicit SuggestionTelemetry(std::string path = {}, Reporter reporter = {},
                                 std::chrono::milliseconds delay = saveDelay);

    void bump(const std::string& name);
    void reportDailyIfNeeded(bool force);

    const std::map<std::string, long long>& counts() const { return counts_; }
    const std::map<std::string, long long>& reported() const { return reported_; }
    const std::string& reportedDay() const { return reportedDay_; }
    // How many times the counts file was written (tests).
    int saves() const { return saves_; }

    // "accepted.agentReply" -> "accepted_agentReply", at most 32 characters.
    static std::string reportName(const std::string& counter);
    // The injected clock's date, "yyyy-MM-dd" in the local time zone.
    static std::string today();

private:
    void storeBaseline();
    void save();

    std::map<std::string, long long> counts_;
    std::map<std::string, long long> reported_;
    std::string reportedDay_;
    bool dirty_ = false;
    std::string path_;
    Reporter reporter_;
    QTimer saveTimer_;
    int saves_ = 0;
};

}  // namespace tarnwick
