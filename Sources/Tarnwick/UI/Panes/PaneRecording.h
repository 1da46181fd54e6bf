#pragma once
// What a pane keeps while it records or plays a recording, and the seams of
// that feature: where files go, how the recorder is made, how a written
// export is shown and how a refusal is heard. Main thread.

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

struct PaneMediaState {
    std::unique_ptr<PaneRecorder> recorder;
    std::unique_ptr<CastPlayer> player;
    // The view holds the recorder and the key handler without owning them.
    QPointer<SuggestingTerminalView> view;
    ~PaneMediaState();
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
