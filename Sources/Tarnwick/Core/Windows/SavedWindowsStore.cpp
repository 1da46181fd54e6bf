/*
 * Saves the tabs of the open windows as text in QSettings and decides at launch which stored
 * snapshot to rebuild them from. restore() tries a newer candidate, then the canonical snapshot,
 * then whatever tabs can be salvaged from it, then the quarantined backup, and sets health_ from
 * the result. That health steers persist(): a healthy store writes the canonical key and any other
 * state writes the candidate key, so a partial restore does not overwrite the canonical snapshot.
 * One counter numbers the saves under both keys, which tells the next launch which came last. The
 * static helpers at the end convert and check window frames.
 */
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"

#include <regex>

#include <QSettings>
#include <QVariant>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

using panes::SavedTab;

const char* yesNo(bool b) { return b ? "true" : "false"; }

// Trailing slashes go first, so "/a/b/" gives "b". The root "/" is returned whole, because cutting
// after its slash would leave nothing, and a missing path gives "nil".
std::string lastComponent(const std::optional<std::string>& path) {
    if (!path) return "nil";
    std::string p = *path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

// Empty windows say nothing about the user's layout.
panes::SavedWindows withoutEmptyWindows(panes::SavedWindows windows) {
    std::erase_if(windows, [](const auto& w) { return w.empty(); });
    return windows;
}

}  // namespace

const char* healthName(RestoreHealth health) {
    switch (health) {
    case RestoreHealth::bootstrapping: return "bootstrapping";
    case RestoreHealth::healthy: return "healthy";
    case RestoreHealth::quarantined: return "quarantined";
    case RestoreHealth::partiallyRestored: return "partiallyRestored";
    }
    return "?";
}

SavedWindowsStore::SavedWindowsStore(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    timer_.setSingleShot(true);
    timer_.setInterval(debounceMs);
    connect(&timer_, &QTimer::timeout, this, [this] { persist("debounce"); });
}

// Starting a running timer begins its wait again: changes at 0, 400 and 900 ms lead to one save at
// 1900 ms.
void SavedWindowsStore::saveSoon() { timer_.start(); }

std::optional<std::string> SavedWindowsStore::readText(const char* key) const {
    // Without a hook or a settings object the key reads as missing, the same answer as for a key
    // that was never written.
    auto settings = hooks_.openSettings ? hooks_.openSettings() : nullptr;
    if (!settings) return std::nullopt;
    const QVariant v = settings->value(QLatin1String(key));
    if (!v.isValid()) return std::nullopt;
    // A value stored as bytes is handed back as it is; any other type goes through its string
    // form.
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray().toStdString();
    return v.toString().toStdString();
}

// Gives -1 for a missing or non-numeric serial. writeSnapshot() starts at 1, so -1 ranks below
// every number it hands out.
long long SavedWindowsStore::readSerial(const char* key) const {
    auto settings = hooks_.openSettings ? hooks_.openSettings() : nullptr;
    if (!settings) return -1;
    bool ok = false;
    const long long n = settings->value(QLatin1String(key)).toLongLong(&ok);
    return ok ? n : -1;
}

void SavedWindowsStore::writeSnapshot(const char* key, const char* serialKeyName, const std::string& text) {
    auto settings = hooks_.openSettings ? hooks_.openSettings() : nullptr;
    if (!settings) return;
    bool ok = false;
    long long serial = settings->value(QLatin1String(serialKey)).toLongLong(&ok);
    // The counter is raised and the same number stored beside the snapshot. With the counter at 7,
    // this save makes it 8 and marks the written key with 8, so it outranks whatever the other key
    // holds. A missing or unreadable counter starts at 1.
    serial = ok ? serial + 1 : 1;
    settings->setValue(QLatin1String(serialKey), serial);
    settings->setValue(QLatin1String(key), QString::fromStdString(text));
    settings->setValue(QLatin1String(serialKeyName), serial);
    settings->sync();
}

void SavedWindowsStore::persist(const std::string& reason) {
    // A direct call takes the place of the waiting save; with the timer still running, the same
    // windows would be saved a second time.
    timer_.stop();
    // A missing hook counts as permission to save.
    if (hooks_.savingAllowed && !hooks_.savingAllowed()) return;
    const SavedWindows windows = withoutEmptyWindows(hooks_.snapshot ? hooks_.snapshot() : SavedWindows{});
    // Nothing is written for an empty layout, so the last stored snapshot stays in place when
    // there are no tabs to record.
    if (windows.empty()) {
        TWDebugLog::log("tabs: skip save (empty) [" + reason + "]");
        return;
    }
    const auto text = panes::encodeSnapshot(windows);
    if (!text) {
        TWDebugLog::log("tabs: encode failed [" + reason + "]");
        return;
    }
    // Before restore() has run the health is bootstrapping, so even an early save goes to the
    // candidate key and leaves the canonical snapshot for restore() to read.
    if (health_ == RestoreHealth::healthy) {
        writeSnapshot(canonicalKey, canonicalSerialKey, *text);
        TWDebugLog::log("tabs: save[" + reason + "] " + tabsSummary(windows));
    } else {
        writeSnapshot(candidateKey, candidateSerialKey, *text);
        TWDebugLog::log("tabs: save SUPPRESSED→candidate [" + reason + "] state=" + healthName(health_));
    }
}

void SavedWindowsStore::removeCanonical() {
    // Stopped first, or a save still waiting could write the canonical snapshot back after its
    // removal. The shared counter is left alone, so later saves keep getting higher numbers.
    timer_.stop();
    auto settings = hooks_.openSettings ? hooks_.openSettings() : nullptr;
    if (!settings) return;
    settings->remove(QLatin1String(canonicalKey));
    settings->remove(QLatin1String(canonicalSerialKey));
    settings->sync();
}

// All or nothing: one undecodable part or one invalid layout rejects the whole snapshot, and it is
// up to the caller to fall back. Missing data is accepted and gives none, so the result of
// readText() can be passed straight in.
std::optional<panes::SavedWindows> SavedWindowsStore::strictValidWindows(const std::optional<std::string>& data) {
    if (!data) return std::nullopt;
    std::string error;
    auto parsed = panes::parseSnapshot(*data, &error);
    if (!parsed) return std::nullopt;
    auto windows = panes::windowsFromJSON(*parsed, &error);
    if (!windows) return std::nullopt;
    *windows = withoutEmptyWindows(std::move(*windows));
    if (windows->empty()) return std::nullopt;
    for (const auto& w : *windows)
        for (const SavedTab& t : w)
            if (t.layout && !t.layout->isStructurallyValid()) return std::nullopt;
    return windows;
}

std::optional<panes::SavedWindows> SavedWindowsStore::lenientWindows(const std::string& data) {
    auto parsed = panes::parseSnapshot(data);
    if (!parsed) return std::nullopt;
    auto decoded = panes::lenientWindowsFromJSON(*parsed);
    if (!decoded) return std::nullopt;
    SavedWindows out;
    // Here a tab that failed to decode is an empty optional. A window of three tabs, one
    // undecodable and one with an invalid layout, comes out with one tab; a window that loses all
    // its tabs is dropped.
    for (auto& window : *decoded) {
        std::vector<SavedTab> kept;
        for (auto& tab : window)
            if (tab && (!tab->layout || tab->layout->isStructurallyValid())) kept.push_back(std::move(*tab));
        if (!kept.empty()) out.push_back(std::move(kept));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool SavedWindowsStore::quarantineOnce(const std::string& data) {
    auto settings = hooks_.openSettings ? hooks_.openSettings() : nullptr;
    if (!settings) return false;
    // The first snapshot kept here is not replaced by a later one. False is also the answer when
    // no settings object could be opened.
    if (settings->contains(QLatin1String(undecodableKey))) {
        TWDebugLog::log("tabs: quarantine 既存あり — 温存(write-once)");
        return false;
    }
    settings->setValue(QLatin1String(undecodableKey), QString::fromStdString(data));
    settings->sync();
    TWDebugLog::log("tabs: quarantined bad snapshot(write-once)");
    return true;
}

bool SavedWindowsStore::restoreCandidate(bool visible, const std::function<int(const SavedWindows&)>& build) {
    const auto candidate = readText(candidateKey);
    if (!candidate) return false;
    const long long candidateSerial = readSerial(candidateSerialKey);
    // The serials are compared only when a canonical snapshot exists. Candidate 9 against
    // canonical 7 is restored; candidate 7 against canonical 9 is left over from before a healthy
    // save and is ignored. With no canonical snapshot, any numbered candidate goes on to the
    // strict check.
    const bool primaryPresent = readText(canonicalKey).has_value();
    // A candidate without a serial predates the counter: nothing says it is
    // newer, so the canonical snapshot wins.
    if (candidateSerial < 0 || (primaryPresent && candidateSerial <= readSerial(canonicalSerialKey))) return false;
    const auto windows = strictValidWindows(candidate);
    // Returning false before build() is called lets restore() go on to the canonical snapshot.
    if (!windows) {
        TWDebugLog::log("tabs: candidate fails the strict check — ignored");
        return false;
    }
    const int built = build(*windows);
    const int count = tabCount(*windows);
    // With 5 tabs saved and 4 built, the health is partiallyRestored: the candidate is not
    // promoted and later saves go to the candidate key again.
    health_ = built == count ? RestoreHealth::healthy : RestoreHealth::partiallyRestored;
    TWDebugLog::log(std::string("tabs: restore CANDIDATE(visible=") + yesNo(visible) + ") " + tabsSummary(*windows) +
                    " built=" + std::to_string(built) + "/" + std::to_string(count) +
                    " health=" + healthName(health_));
    if (health_ == RestoreHealth::healthy) {
        auto settings = hooks_.openSettings ? hooks_.openSettings() : nullptr;
        if (settings) {
            // The old canonical value is copied before it is overwritten, in whatever type it was
            // stored.
            if (const QVariant old = settings->value(QLatin1String(canonicalKey)); old.isValid())
                settings->setValue(QLatin1String(previousKey), old);
            settings->setValue(QLatin1String(canonicalKey), QString::fromStdString(*candidate));
            // The promoted snapshot keeps the serial it was saved with, since promotion is not a
            // new save. The next healthy save takes a higher one from the counter.
            settings->setValue(QLatin1String(canonicalSerialKey), candidateSerial);
            settings->remove(QLatin1String(candidateKey));
            settings->remove(QLatin1String(candidateSerialKey));
            settings->sync();
            TWDebugLog::log("tabs: candidate promoted (previous canonical kept)");
        }
    }
    // True even after a partial build: windows now exist, and going on to the canonical snapshot
    // would build a second set beside them.
    return true;
}

// Each source is tried only if the ones before it gave no windows, so build() runs at most once.
// The caller gets false both for a fresh start and for an unreadable store; health() tells them
// apart.
bool SavedWindowsStore::restore(bool visible, const std::function<int(const SavedWindows&)>& build) {
    if (restoreCandidate(visible, build)) return true;
    const auto primary = readText(canonicalKey);
    const auto backup = readText(undecodableKey);
    if (primary) {
        // A strict pass means the snapshot is sound, so only tabs that build() could not make keep
        // the health from being healthy.
        if (auto windows = strictValidWindows(primary)) {
            const int built = build(*windows);
            const int count = tabCount(*windows);
            health_ = built == count ? RestoreHealth::healthy : RestoreHealth::partiallyRestored;
            TWDebugLog::log(std::string("tabs: restore(visible=") + yesNo(visible) + ") " + tabsSummary(*windows) +
                            " built=" + std::to_string(built) + "/" + std::to_string(count) +
                            " health=" + healthName(health_));
            return true;
        }
        // The backup is read before the quarantine step, so a backup this
        // launch writes is not used in this launch.
        if (quarantineOnce(*primary)) keptUndecodable_ = true;
        if (auto windows = lenientWindows(*primary)) {
            const int built = build(*windows);
            // Set without comparing counts: the salvage has already dropped what it could not
            // read, so building all that is left is still not a full restore. Saves then go to the
            // candidate key and the canonical text stays as it was.
            health_ = RestoreHealth::partiallyRestored;
            TWDebugLog::log("tabs: restore SALVAGED " + tabsSummary(*windows) + " built=" + std::to_string(built) +
                            " — 保存抑止");
            return true;
        }
        // This uses the backup text read at the top, from an earlier launch. If all its tabs are
        // built the health is healthy, and the next save replaces the unreadable canonical
        // snapshot.
        if (auto windows = strictValidWindows(backup)) {
            const int built = build(*windows);
            health_ = built == tabCount(*windows) ? RestoreHealth::healthy : RestoreHealth::partiallyRestored;
            TWDebugLog::log("tabs: restore FROM BACKUP built=" + std::to_string(built) +
                            " health=" + healthName(health_));
            return true;
        }
        // Nothing could be rebuilt. Any save waiting is dropped, and later ones go to the
        // candidate key while the canonical text remains.
        health_ = RestoreHealth::quarantined;
        timer_.stop();
        TWDebugLog::log("tabs: restore QUARANTINED — canonical 保護・保存抑止");
        return false;
    }
    if (auto windows = strictValidWindows(backup)) {
        const int built = build(*windows);
        health_ = built == tabCount(*windows) ? RestoreHealth::healthy : RestoreHealth::partiallyRestored;
        TWDebugLog::log("tabs: restore FROM BACKUP(primary 不在) built=" + std::to_string(built) +
                        " health=" + healthName(health_));
        return true;
    }
    // With no canonical snapshot to protect, the store counts as healthy, so the first save
    // creates one.
    health_ = RestoreHealth::healthy;
    TWDebugLog::log("tabs: restore no-data(キー無し)— fresh(healthy)");
    return false;
}

int SavedWindowsStore::tabCount(const SavedWindows& windows) {
    int n = 0;
    for (const auto& w : windows) n += static_cast<int>(w.size());
    return n;
}

// Windows are parted by " || ", tabs by " | " and the panes of a split tab by "+". Two windows,
// the first with tabs in "/x/a" and a split of "/x/b" and "/x/c", the second with "/x/d", read "a
// | b+c || d". A tab without a layout shows its own directory.
std::string SavedWindowsStore::tabsSummary(const SavedWindows& windows) {
    std::string out;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (w) out += " || ";
        for (std::size_t t = 0; t < windows[w].size(); ++t) {
            const SavedTab& tab = windows[w][t];
            if (t) out += " | ";
            if (tab.group) out += "⟨" + tab.groupName.value_or("?") + "⟩";
            const auto cwds = tab.layout ? tab.layout->paneCwds() : std::vector<std::optional<std::string>>{tab.cwd};
            for (std::size_t i = 0; i < cwds.size(); ++i) out += (i ? "+" : "") + lastComponent(cwds[i]);
        }
    }
    return out;
}

std::string SavedWindowsStore::rectString(const QRect& r) {
    return "{{" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + "}, {" + std::to_string(r.width()) + ", " +
           std::to_string(r.height()) + "}}";
}

std::optional<QRect> SavedWindowsStore::rectFromString(const std::string& text) {
    // Four numbers with optional fractions, spaces allowed between the parts. The expression is
    // static because building a regex is costly.
    static const std::regex form(
        R"(\s*\{\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*,\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*\}\s*)");
    // The cap also bounds the digits of a number: under 128 of them stay within the range of a
    // double, so std::stod below does not throw for overflow.
    if (text.size() > 128) return std::nullopt;
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = std::stod(m[i + 1].str());
        // Past any screen: the frame check refuses it anyway.
        if (v[i] > 1e6 || v[i] < -1e6) return std::nullopt;
    }
    // Fractions are cut toward zero, so "{{10, 20}, {800.5, 600}}" gives a width of 800. The range
    // check above keeps these casts within int.
    return QRect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]));
}

bool SavedWindowsStore::frameLandsOnScreen(const QRect& frame, const std::vector<QRect>& availableScreens) {
    if (frame.width() < minFrameWidth || frame.width() > maxFrameSide || frame.height() < minFrameHeight ||
        frame.height() > maxFrameSide)
        return false;
    // The title strip along the top edge, less a margin at each side: a
    // window is usable when the user can grab it.
    const QRect strip(frame.x() + titleStripInset, frame.y(), frame.width() - 2 * titleStripInset, titleStripHeight);
    for (const QRect& screen : availableScreens)
        if (strip.intersects(screen)) return true;
    return false;
}

// The first tab that carries a frame decides. If its text does not parse the answer is none, and
// later tabs are not tried.
std::optional<QRect> SavedWindowsStore::windowFrame(const std::vector<panes::SavedTab>& tabs) {
    for (const SavedTab& t : tabs)
        if (t.windowFrame) return rectFromString(*t.windowFrame);
    return std::nullopt;
}

}  // namespace tarnwick
