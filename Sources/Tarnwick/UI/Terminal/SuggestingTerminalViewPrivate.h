#pragma once
// For the terminal view's own files (SuggestingTerminalView*.cpp) alone: its
// timing and size bounds, the parts it owns, the bookkeeping of its timers
// and caches that nothing outside the view reads, and the steps of its key
// and output paths. Main thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QAction>
#include <QKeyEvent>
#include <QPointer>

#include "Tarnwick/Core/Keys/KeyRoute.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"
#include "Tarnwick/Core/TypedLine/ForegroundWatch.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"
#include "Tarnwick/UI/Terminal/TerminalViewCallbacks.h"
#include "Tarnwick/UI/Terminal/TypedLineMirrorLink.h"

namespace ansiloom::view {
class TerminalView;
}

namespace tarnwick {

namespace terminalview {

// Foreground samples follow output at most this often.
inline constexpr int foregroundSampleMs = 300;
// The foreground answer on the output path is reused this long.
inline constexpr std::chrono::milliseconds foregroundCacheTime{50};
// Quiet times before the mirror is checked or rebuilt from the grid.
inline constexpr int mirrorVerifyMs = 300;
inline constexpr int mirrorRecoverMs = 250;
// A timer that finds the terminal's lock held looks again this much later.
inline constexpr int gridRetryMs = 50;
// Output this soon after a user action is its echo.
inline constexpr std::chrono::milliseconds keyGuard{300};
inline constexpr std::chrono::milliseconds focusGuard{500};
inline constexpr std::chrono::milliseconds resizeGuard{750};
// Grid reads longer than this are not a typed command.
inline constexpr std::size_t maxGridCommandChars = 500;
inline constexpr std::size_t maxGridCommandBytes = 512;
// Keys typed before a keeper's shell runs; past this they are dropped.
inline constexpr std::size_t pendingInputLimit = 64 * 1024;
// Keys typed while a keeper replays the screen, held until it has: a quick
// typist's burst while the screen comes back; past this they are dropped.
inline constexpr std::size_t heldReplayKeysLimit = 256;

}  // namespace terminalview

class AgentPaneRuntime;
class OutputHookBatch;
class OutputRing;
class PaneRecorder;
class SuggestingTerminalView;
class ViewInjectTarget;

struct SuggestingTerminalViewPrivate {
    explicit SuggestingTerminalViewPrivate(SuggestingTerminalView& view);

    // The key path (SuggestingTerminalViewKeys.cpp): one application
    // monitor for every view, then what no feature took.
    void installKeyMonitor();
    void removeKeyMonitor();
    bool takePendingChord(QKeyEvent* event);
    void typeKey(QKeyEvent* event);
    KeyContext keyContext();
    void applyKeyDecision(const KeyDecision& decision);
    void sendShiftEnterNewline();
    bool noteTyped(const QString& text);
    void afterTyped();
    bool admitInput(std::span<const std::uint8_t> data);
    bool handOverToPlayback(const QKeyEvent& event);
    void noteFocusChange();
    // The output path (SuggestingTerminalViewOutput.cpp).
    void acceptOutput(std::vector<std::uint8_t> bytes, std::function<void()> onConsumed);
    void postHooks(const std::vector<std::uint8_t>& bytes);
    // Who holds the keyboard (SuggestingTerminalViewForeground.cpp).
    bool shellForegroundCached();
    void watchForegroundTransition();
    void secretInputBegan();
    void probeSecretNow();
    // Scrolls (SuggestingTerminalViewSelection.cpp).
    void scrollNoticed(ansiloom::view::TerminalView& source);
    void scrollFollowUp();
    void attachFeatures();
    void attachEngineDelegate();
    std::string debugTag();

    SuggestingTerminalView& q;
    CommandOutcomeRecorder outcomeRecorder;
    TerminalViewCallbacks callbacks;
    // Behind the view's readers.
    std::optional<std::string> paneCwd;
    bool agentOwned = false;
    bool agentInjecting = false;
    std::int64_t ptyGeneration = 0;
    std::int64_t userInputGeneration = 0;
    bool injectionHold = false;
    std::chrono::system_clock::time_point lastOutputAt{};
    std::chrono::steady_clock::time_point lastUserKeyAt{};
    PaneRecorder* paneRecorder = nullptr;
    std::function<std::chrono::steady_clock::time_point()> clockForTesting;

    std::optional<std::string> lastReportedCwd;
    // One foreground sample pending after output, and the cached answer.
    bool fgWatchArmed = false;
    bool fgOutputWhileArmed = false;  // output came after the armed sample was set
    bool fgCachedValue = false;
    std::optional<std::chrono::steady_clock::time_point> fgCachedAt;
    bool keeperPasteSeedPending = false;
    bool outputRingResolved = false;
    std::optional<std::string> cachedDebugTag;
    // Typed before the keeper's shell runs.
    bool awaitingProcess = false;
    std::vector<std::uint8_t> pendingInput;
    // Typed during a keeper's replay, sent in order once it has passed: the
    // terminal's modes (cursor keys, keyboard flags) are the shell's by then.
    std::vector<std::unique_ptr<QKeyEvent>> heldReplayKeys;
    // The chord the window or its menu claimed on ShortcutOverride, run on the key press.
    std::function<void()> pendingShortcut;
    QPointer<QAction> pendingMenuAction;
    // The follow-up of scrolls: at most one queued, at most once a frame.
    bool scrollFollowUpPending = false;
    int scrollFollowUpsRun = 0;
    std::chrono::steady_clock::time_point scrollFollowUpAt{};
    // Output not yet through the hooks; a child of the view, made at its first output.
    OutputHookBatch* outputHooks = nullptr;

    // Made after the recorder it hands commands to.
    TypedLineMirrorLink typedLine;
    PtyStateProbe ptyProbe;
    ForegroundWatch foreground;
    OutputGuard activity;
    bool keeperReplayActive = false;
    std::unique_ptr<OutputRing> outputRing;
    std::unique_ptr<ViewInjectTarget> injectTarget;
    // The feature host outlives the features that hold it; the engine's
    // delegate is made first so it hears from the start.
    class FeatureHost;
    class EngineDelegate;
    std::unique_ptr<FeatureHost, void (*)(FeatureHost*)> featureHost{nullptr, nullptr};
    std::unique_ptr<EngineDelegate, void (*)(EngineDelegate*)> engineDelegate{nullptr, nullptr};
    TerminalFeatures features;
};

}  // namespace tarnwick
