#pragma once
// Recording a terminal pane to a cast file, playing one back in it and
// exporting its recent output (the window's menu actions for the three);
// what the pane keeps meanwhile, and the seams of the feature: where files
// go, how the recorder is made, how a written export is shown and how a
// refusal is heard. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QPointer>

#include "Tarnwick/Core/Recording/CastPlayer.h"
#include "Tarnwick/Core/Recording/PaneRecorder.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

class Pane;

struct PaneMediaState {
    std::unique_ptr<PaneRecorder> recorder;
    std::unique_ptr<CastPlayer> player;
    // The view holds the recorder and the key handler without owning them.
    QPointer<SuggestingTerminalView> view;
    ~PaneMediaState();
};

class TerminalRecording {
public:
    TerminalRecording(Pane& pane, SuggestingTerminalView* view) : pane_(pane), view_(view) {}

    // Starts a recording of the live terminal, or stops the running one.
    void toggle();
    PaneRecorder* recorder() const;
    // Plays `player` in this pane from now on (it never gets a process).
    void startPlayback(std::unique_ptr<CastPlayer> player, const std::string& name);
    CastPlayer* player() const;
    void dumpOutputRing();
    // A grid size change for the running recording and the output ring.
    void recordResize(int cols, int rows);

private:
    PaneMediaState& media();

    Pane& pane_;
    QPointer<SuggestingTerminalView> view_;
    std::shared_ptr<PaneMediaState> media_;
};

namespace panemedia {

inline const QColor recordRed{255, 59, 48};
inline const QColor warningOrange{255, 149, 0};
inline const QColor playbackBlue{0, 122, 255};
inline constexpr const char* recordingBadge = "● REC";

// The user's Documents folder, created private (0700) when missing; empty
// when it cannot be made.
std::string documentsFolder();
// The badge of a running playback: "▶ 2x(space / s)" and the like.
std::string playbackBadge(const CastPlayer& player);
// "tarnwick-dump-" and the local time, the stem of an export's files.
std::string dumpStem();

// Test seams.
using RecorderFactory = std::function<std::unique_ptr<PaneRecorder>(const std::string& folder, int cols, int rows)>;
RecorderFactory& recorderFactory();
std::function<void(const std::string& file)>& revealer();
std::function<void(const std::string& why)>& beeper();
void beep(const std::string& why);

}  // namespace panemedia

}  // namespace tarnwick
