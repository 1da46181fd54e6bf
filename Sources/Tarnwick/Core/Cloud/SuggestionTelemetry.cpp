/*
 * Keeps named counters in memory, writes them to a JSON file after a delay, and reports their
 * growth when the calendar day changes. A bump raises its counter, checks whether a report is due,
 * then arms the save timer if no write is pending. Growth is the current count less a baseline
 * kept in the settings, apart from the counts file, and each report moves that baseline forward.
 * There is no lock, so calls must stay on the thread that owns the timer.
 */
#include "Tarnwick/Core/Cloud/SuggestionTelemetry.h"

#include <QDateTime>
#include <QString>

#include "Tarnwick/Core/Cloud/CloudClock.h"
#include "Tarnwick/Core/Cloud/ImproveReporter.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using nlohmann::json;

constexpr const char* reportedKey = "suggestTelemetry.reported";
constexpr const char* reportedDayKey = "suggestTelemetry.reportedDay";
// A counts file is a few hundred bytes; a bigger one is not ours.
constexpr std::size_t maxFileBytes = 1024 * 1024;

// A JSON object whose values are all integers, or nothing.
std::optional<std::map<std::string, long long>> countsFrom(const json& doc) {
    // Text that fails to parse arrives here as a discarded value, which is not an object, so it
    // also gives nothing.
    if (!doc.is_object()) return std::nullopt;
    std::map<std::string, long long> out;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_number_integer()) return std::nullopt;
        out[key] = value.get<long long>();
    }
    return out;
}

}  // namespace

SuggestionTelemetry& SuggestionTelemetry::shared() {
    // Never deleted, so its timer is not destroyed during static teardown.
    static auto* telemetry = new SuggestionTelemetry();
    return *telemetry;
}

SuggestionTelemetry::SuggestionTelemetry(std::string path, Reporter reporter, std::chrono::milliseconds delay)
    : path_(std::move(path)), reporter_(std::move(reporter)) {
    if (path_.empty()) path_ = base::appDataFolder() + "/suggest-telemetry.json";
    if (!reporter_)
        reporter_ = [](const std::string& name, const json& p) { ImproveReporter::shared().record(name, p); };
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(delay);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { save(); });

    const auto text = base::readWholeFile(path_, maxFileBytes);
    if (!text) return;
    auto counts = countsFrom(json::parse(*text, nullptr, false));
    // An unreadable file starts everything afresh, whatever the settings hold.
    if (!counts) return;
    counts_ = std::move(*counts);
    // If the stored baseline cannot be read, reported_ stays empty and the next report takes each
    // full count as growth.
    if (auto stored = AppSettings::readString(reportedKey))
        if (auto reported = countsFrom(json::parse(*stored, nullptr, false))) reported_ = std::move(*reported);
    reportedDay_ = AppSettings::readString(reportedDayKey).value_or("");
}

std::string SuggestionTelemetry::today() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(CloudClock::now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count()).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

std::string SuggestionTelemetry::reportName(const std::string& counter) {
    QString name = QString::fromStdString(counter);
    QString out;
    int characters = 0;
    // The limit counts code points, not UTF-16 units: a surrogate pair advances i by 2 but
    // characters by 1, so no pair is split.
    for (qsizetype i = 0; i < name.size() && characters < static_cast<int>(maxReportNameCharacters); ++characters) {
        const char32_t c = name.at(i).isHighSurrogate() && i + 1 < name.size()
                               ? QChar::surrogateToUcs4(name.at(i), name.at(i + 1))
                               : name.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(c))
            out += name.mid(i, width);
        else
            out += QLatin1Char('_');
        i += width;
    }
    return out.toStdString();
}

void SuggestionTelemetry::bump(const std::string& name) {
    ++counts_[name];
    reportDailyIfNeeded(false);
    if (dirty_) return;
    // Further bumps before the save are written by the same write.
    dirty_ = true;
    // Armed only on the change from clean to dirty, so steady bumps cannot keep postponing the
    // write.
    saveTimer_.start();
}

void SuggestionTelemetry::reportDailyIfNeeded(bool force) {
    const std::string day = today();
    if (reportedDay_.empty()) {
        // First use: the day starts; nothing to report yet.
        reportedDay_ = day;
        storeBaseline();
        return;
    }
    // Any different date triggers a report, even an earlier one after the clock moves back; force
    // reports within the same day too.
    if (!force && day == reportedDay_) return;
    json properties = {{"day", reportedDay_}};
    bool added = false;
    for (const auto& [name, count] : counts_) {
        // The size already includes "day", so a limit of 38 leaves room for 37 counters, taken in
        // name order.
        if (properties.size() >= maxReportEntries) break;
        const auto base = reported_.find(name);
        // A counter without a baseline grows from 0; a count of 12 over a baseline of 9 gives 3.
        const long long growth = count - (base == reported_.end() ? 0 : base->second);
        if (growth < 1) continue;
        properties[reportName(name)] = growth;
        added = true;
    }
    if (added) reporter_("ghost.daily", properties);
    // The baseline and day advance even when nothing grew, so the next comparison starts from
    // here.
    reported_ = counts_;
    reportedDay_ = day;
    storeBaseline();
}

void SuggestionTelemetry::storeBaseline() {
    // One write: each save rewrites the whole settings file, on the launch path.
    AppSettings::writeMany({{reportedKey, json(reported_).dump()}, {reportedDayKey, reportedDay_}});
}

void SuggestionTelemetry::save() {
    // Cleared so that the next bump arms the timer again.
    dirty_ = false;
    ++saves_;
    // A failure loses at most the changes since the last save.
    (void)base::writeFileAtomically(path_, json(counts_).dump());
}

}  // namespace tarnwick
