#pragma once
// The inline suggestion (dim text after the cursor, taken whole or word by
// word), the completion list under the cursor, and the run of typed text the
// quick-fix companion asks for. The rules live in Core/Suggest (GhostPlanner,
// GhostText, CompletionMenuModel) and Core/TypedLine (MendletRun); this draws
// and wires them, following the view's keys, typed line, output, layout and
// scrolls. The other features that show or clear a suggestion find it with
// `of`. Main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QPointer>
#include <QString>

#include "Tarnwick/Core/Suggest/CompletionMenuModel.h"
#include "Tarnwick/Core/Suggest/GhostPlanner.h"
#include "Tarnwick/Core/TypedLine/MendletRun.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"
#include "Tarnwick/UI/Terminal/Features/Completion/CompletionMenu.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/InlineGhostLayer.h"

class QColor;
class QEvent;
class QObject;

namespace tarnwick::remotekit {
enum class RemoteGhostSource;
}

namespace tarnwick {

class TerminalFeatureHost;

class GhostFeature final : public TerminalFeature {
public:
    // How long after the input method's last change a suggestion not made
    // from the typed line waits.
    static constexpr std::chrono::milliseconds imeCooldown{80};

    explicit GhostFeature(TerminalFeatureHost& host);
    ~GhostFeature() override;

    // The ghost of the view `host` is, if it has one yet.
    static GhostFeature* of(TerminalFeatureHost& host);

    std::optional<std::string> ghostText;
    GhostSource ghostSource = GhostSource::mirror;
    bool needsGhostTextRefresh = false;
    // Remote viewers follow the ghost: text (none when hidden), cursor row and column.
    std::function<void(const std::optional<std::string>&, int, int, remotekit::RemoteGhostSource)> onGhostChanged;
    // "shown.<source>" and "accepted.<source>"; the suggestion counters by default.
    std::function<void(const std::string& counter)> countSuggestion;
    // History, completions and the safety checks; tests put fakes here.
    std::unique_ptr<SuggestSources> suggestSources;

    // After output, a foreground sample a few milliseconds old will do: a
    // printing program scrolls the view hundreds of times a second.
    enum class ForegroundSample { now, recent };
    void refreshGhost(ForegroundSample sample = ForegroundSample::now);
    void scheduleRefreshGhost();
    void hideGhost();
    void drawGhost();
    void positionGhost();
    void acceptGhost(bool word);
    // Shows `text` from `source` in place of what the ghost showed.
    void showText(const std::string& text, GhostSource source);
    void showMenu();
    void hideMenu();
    void positionMenu();
    void stepMenuSelection(bool down);
    std::optional<std::string> menuRemainder(int index) const;
    nlohmann::json menuDiagnostics();
    bool ghostVisible() const;
    // The list is visible with more than one row.
    bool menuActive() const;
    // Return on a row picked in the list takes that row without running it.
    bool menuTakesReturn();
    const CompletionMenuModel& menuModel() const { return menu_; }
    CompletionMenuView* menuView() const { return menuView_; }
    InlineGhostLayer* ghostLayer() const { return ghostLayer_; }
    const std::vector<QPointer<InlineGhostLayer>>& ghostExtraLayers() const { return ghostExtraLayers_; }
    int ghostIndentCols() const { return ghostIndentCols_; }

    // The view's moments: after output, a scroll, a new size.
    void afterOutput();
    void noteScrolled(bool back);
    void noteResized();

    // The quick-fix companion's input run: every key of the window, the
    // typed text, and a press that may close the list.
    void noteKey(const QKeyEvent& event);
    void trackTyped(const std::string& text);
    void clearTyped(const std::string& why);
    void noteMouseInWindow(QObject* watched, QEvent* event);
    std::optional<MendletInput> mendletPrecedingInput();
    const MendletRun& mendletRun() const { return mendlet_->run(); }

    // --- The view's events
    void onWindowKey(const QKeyEvent& event) override { noteKey(event); }
    void onWindowClick(QObject* watched, QEvent* event) override { noteMouseInWindow(watched, event); }
    // Return on a row picked in the list takes that row without running it.
    bool onKeyAfterComposition(QKeyEvent& event) override;
    void onKeyContext(KeyContext& context) override;
    // What a routed key does to the ghost and its list.
    void onKeyRouted(const KeyDecision& decision) override;
    bool onTyping(const QString& text) override {
        trackTyped(text.toStdString());
        return false;
    }
    void onLineChanged() override { scheduleRefreshGhost(); }
    void onLineRecovered() override { refreshGhost(); }
    void onLineReset() override { hideGhost(); }
    void onOutputSettled() override { afterOutput(); }
    void onLaidOut() override { noteResized(); }
    // Only the focused view shows its list.
    void onFocus(bool in) override;
    void onTerminalScrolled(bool back) override { noteScrolled(back); }
    void onScrollSettled() override { refreshGhost(ForegroundSample::recent); }
    // Changed rows may have moved the cursor: the ghost follows a turn later.
    void onRowsChanged() override;

private:
    bool scrolledBack();
    bool blockCaret();
    void updateCaretOverlay();
    void syncGhostExtraLayers(const std::vector<std::string>& lines, const QColor& color);
    void notifyGhostChanged();
    void armNextGhost(int delayMs);
    void runNextGhost(std::int64_t generation);

    TerminalFeatureHost& host_;
    CompletionMenuModel menu_;
    QPointer<CompletionMenuView> menuView_;
    QPointer<InlineGhostLayer> ghostLayer_;
    std::vector<QPointer<InlineGhostLayer>> ghostExtraLayers_;
    QPointer<QObject> caretFollower_;
    int ghostLineCount_ = 1;
    int ghostIndentCols_ = 0;
    std::optional<QString> ghostFirstChar_;
    std::optional<QString> caretOverlayChar_;
    std::optional<std::string> lastShownGhost_;
    std::int64_t nextGhostGen_ = 0;
    bool nextGhostArmed_ = false;
    bool refreshQueued_ = false;
    bool wasScrolledBack_ = false;
    std::unique_ptr<MendletTracker> mendlet_;
};

}  // namespace tarnwick
