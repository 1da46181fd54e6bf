#pragma once
// The saved windows across restarts: a snapshot of every window's tabs in
// the settings store, written one second after the last change, and read at
// launch with a strict check, a salvage pass, a backup and a quarantine.
//
// The canonical snapshot ("savedWindows") is overwritten only while the
// health is `healthy`: after a launch that found nothing, or that rebuilt
// everything it read. Otherwise saves go to "savedWindowsCandidate". A
// candidate that passes the strict check and is newer than the canonical
// snapshot is restored first at the next launch, and once it is rebuilt in
// full it becomes the canonical snapshot (the one it replaces is kept under
// "savedWindowsPrevious"), so changes made after a damaged launch survive.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QRect>
#include <QTimer>

#include "Tarnwick/Core/Panes/SavedLayoutJSON.h"

class QSettings;

namespace tarnwick {

enum class RestoreHealth { bootstrapping, healthy, quarantined, partiallyRestored };
const char* healthName(RestoreHealth health);

class SavedWindowsStore : public QObject {
    Q_OBJECT
public:
    using SavedWindows = panes::SavedWindows;
    static constexpr const char* canonicalKey = "savedWindows";
    static constexpr const char* candidateKey = "savedWindowsCandidate";
    static constexpr const char* undecodableKey = "savedWindowsUndecodable";
    static constexpr const char* previousKey = "savedWindowsPrevious";
    // Which save came last: a counter kept beside the snapshots.
    static constexpr const char* serialKey = "savedWindowsSerial";
    static constexpr const char* canonicalSerialKey = "savedWindowsSerialCanonical";
    static constexpr const char* candidateSerialKey = "savedWindowsSerialCandidate";
    static constexpr int debounceMs = 1000;
    // Frames outside these bounds are not restored.
    static constexpr int minFrameWidth = 640, minFrameHeight = 360, maxFrameSide = 20000;
    // The title strip that must land on a screen: its height and side insets.
    static constexpr int titleStripHeight = 40, titleStripInset = 40;

    struct Hooks {
        // A fresh settings object per use, so other writers' changes show.
        std::function<std::unique_ptr<QSettings>()> openSettings;
        // The live windows, or none when there is nothing to save.
        std::function<SavedWindows()> snapshot;
        // False while saving is off (the setting, a test instance).
        std::function<bool()> savingAllowed;
    };

    explicit SavedWindowsStore(Hooks hooks, QObject* parent = nullptr);

    RestoreHealth health() const { return health_; }
    // This launch kept an unreadable snapshot under `undecodableKey` (at
    // most once per snapshot: the key is written once), so the user is told.
    bool keptUndecodable() const { return keptUndecodable_; }

    // Restarts the one-second wait; the save runs once it passes.
    void saveSoon();
    bool savePending() const { return timer_.isActive(); }
    // Writes the snapshot now; `reason` labels the log line.
    void persist(const std::string& reason);
    // Removes the canonical snapshot (quitting with the setting off).
    void removeCanonical();

    // Reads the store, calls `build` with the windows to make (it answers
    // the number of tabs built) and sets the health. True when windows were
    // built from some snapshot.
    bool restore(bool visible, const std::function<int(const SavedWindows&)>& build);

    // The strict check: decodes, drops empty windows, needs one left and
    // every layout structurally valid.
    static std::optional<SavedWindows> strictValidWindows(const std::optional<std::string>& data);
    // The salvage pass: keeps the tabs that decode with a valid (or no)
    // layout; none when nothing is left or the outer arrays are broken.
    static std::optional<SavedWindows> lenientWindows(const std::string& data);
    // True when it stored `data`, false when a kept snapshot was already there.
    bool quarantineOnce(const std::string& data);

    static int tabCount(const SavedWindows& windows);
    static std::string tabsSummary(const SavedWindows& windows);
    // "{{x, y}, {w, h}}" in screen coordinates, y down.
    static std::string rectString(const QRect& rect);
    static std::optional<QRect> rectFromString(const std::string& text);
    // Whether a saved frame is usable on screens with these available areas.
    static bool frameLandsOnScreen(const QRect& frame, const std::vector<QRect>& availableScreens);
    // The first frame string of a window's tabs, parsed.
    static std::optional<QRect> windowFrame(const std::vector<panes::SavedTab>& tabs);

private:
    std::optional<std::string> readText(const char* key) const;
    long long readSerial(const char* key) const;
    void writeSnapshot(const char* key, const char* serialKeyName, const std::string& text);
    bool restoreCandidate(bool visible, const std::function<int(const SavedWindows&)>& build);

    Hooks hooks_;
    RestoreHealth health_ = RestoreHealth::bootstrapping;
    bool keptUndecodable_ = false;
    QTimer timer_;
};

}  // namespace tarnwick
