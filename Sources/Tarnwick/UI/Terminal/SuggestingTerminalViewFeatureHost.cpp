// The view as the host of its features: what a feature may ask of it
// (Feature/TerminalFeatureHost.h). One feature asks another by its type,
// among the features the host hands it; the agent's state is whatever
// feature follows the agent answers.
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"
#include "Tarnwick/UI/Terminal/ViewFeatureOf.h"

#include <termios.h>
#include <unistd.h>

#include <QFontMetricsF>

#include "Tarnwick/Core/AgentState/AgentTurnState.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptMarksFeature.h"

namespace tarnwick {

// Answers the features' questions from the view's state and carries their requests back to it,
// holding nothing but a reference to the view. attachFeatures creates this host and hands it to
// the registered features, which reach the terminal, the typed line and each other through it. The
// view's methods after it run the other way: quick look, progress reports and menu actions are
// passed on to the features.
class SuggestingTerminalViewPrivate::FeatureHost final : public TerminalFeatureHost {
public:
    explicit FeatureHost(SuggestingTerminalView& view) : view_(view) {}

    QWidget& surface() override { return view_; }
    TerminalFeatures& features() override { return view_.d_->features; }
    void showOverlay(QWidget& layer) override { view_.tarnwickOverlayLayers.emplace_back(&layer); }
    // The callback runs before this returns and under the terminal's lock, so whatever it needs
    // later has to be copied out of the grid.
    void readGrid(const std::function<void(ansiloom::Terminal&)>& read) override {
        view_.withTerminalState([&] { read(view_.getTerminal()); });
    }
    bool tryReadGrid(const std::function<void(ansiloom::Terminal&)>& read) override {
        // Set inside the callback, so false means the terminal was busy and read did not run. A
        // caller can then try again later instead of waiting for the lock.
        bool ran = false;
        view_.host().tryWithTerminalState([&] {
            ran = true;
            read(view_.getTerminal());
        });
        return ran;
    }
    // Gives the grid out without taking the lock, unlike readGrid.
    ansiloom::Terminal& terminal() override { return view_.getTerminal(); }
    // Empty while the grid has no cell size; rowHeight and columnWidth fall back to other measures
    // instead.
    std::optional<QSizeF> cellSize() const override { return view_.cellDimension(); }
    double rowHeight() const override { return view_.cellHeight(); }
    double columnWidth() const override { return view_.cellWidth(); }
    ansiloom::view::TerminalView& engineView() override { return view_; }
    QColor foregroundColor() const override { return view_.nativeForegroundColor(); }
    QColor backgroundColor() const override { return view_.nativeBackgroundColor(); }
    void scrollTo(int row) override { view_.scrollTo(row, true); }
    bool replaying() const override { return view_.keeperReplayActive(); }
    bool composing() const override { return view_.hasMarkedText(); }
    std::chrono::steady_clock::time_point lastImeActivity() const override { return view_.lastImeActivityAt_; }
    bool secretInput() const override { return view_.isSecretInput(); }
    bool shellForeground() const override { return view_.isShellForeground(); }
    // May repeat an answer as old as foregroundCacheTime, where shellForeground asks the system on
    // each call.
    bool shellForegroundRecent() override { return view_.d_->shellForegroundCached(); }
    // Looks at the terminal's probe alone; secretInput also requires the shell to be in front.
    bool readsSecretNow() const override { return view_.ptySnapshot().readsSecret(); }
    const std::optional<std::string>& typedLine() const override { return view_.d_->typedLine.mirror(); }
    void extendTypedLine(const std::string& text) override {
        // An absent line means its content is unknown, so the text is dropped rather than taken
        // for the whole line. An empty line is known and grows: "" plus "ls" becomes "ls".
        if (auto& line = view_.d_->typedLine.state().mirror) *line += text;
    }
    CommandLineMirror& typedLineState() override { return view_.d_->typedLine.state(); }
    std::optional<std::string> typedLineFromGrid() override { return view_.d_->typedLine.gridLineFromPromptEnd(true); }
    const PromptMarks& promptMarks() const override { return view_.promptMarks(); }
    void rerunCommand(QAction* item) override { view_.rerunCommandFromMenu(item); }
    // Goes in as a paste by the view's own insertText, which also notes it in the typed line.
    void pasteText(const std::string& text) override { view_.insertText(QString::fromStdString(text), true); }
    // Goes through the agent injector, which may refuse the text; the refusal is logged and not
    // returned to the feature.
    void typeAsPaste(const std::string& text) override { view_.insertFromPalette(text); }
    InjectTarget& injectTarget() override { return view_.injectTarget(); }
    std::optional<std::string> folder() const override { return view_.d_->paneCwd; }
    std::optional<AgentKind> foregroundAgent() const override {
        // An empty answer covers both no callback and no agent in front.
        return view_.d_->callbacks.foregroundAgentKind ? view_.d_->callbacks.foregroundAgentKind() : std::nullopt;
    }
    std::optional<std::string> codexPaneKey() const override {
        return view_.d_->callbacks.paneIdentityForCodex ? view_.d_->callbacks.paneIdentityForCodex() : std::nullopt;
    }
    pid_t shellPid() const override { return view_.connection().programPid(); }
    bool hasRunningChild() const override { return view_.hasRunningChild(); }
    int foregroundProcessGroup() const override {
        const int fd = view_.connection().masterFD();
        // -1 stands for no terminal as well as for a failed tcgetpgrp, so callers have one value
        // to test.
        return fd < 0 ? -1 : static_cast<int>(::tcgetpgrp(fd));
    }
    const std::optional<std::string>& foregroundProcess() const override {
        return view_.foregroundWatch().lastReportedProcess();
    }
    // When no feature follows the agent, callers get a default decision instead of an empty one.
    AgentDecision agentDecision() override { return view_.d_->features.agentDecision().value_or(AgentDecision{}); }
    // The result is a reference, so the fallback is a static object that outlives the call and is
    // shared by every host.
    const AgentTurnState& agentTurn() const override {
        if (const AgentTurnState* turn = view_.d_->features.agentTurn()) return *turn;
        // No feature follows the agent: a turn that never began.
        static const AgentTurnState none;
        return none;
    }
    std::chrono::steady_clock::time_point now() const override { return view_.now(); }
    std::chrono::steady_clock::time_point lastOutputAt() const override { return view_.activity().lastChunkAt; }
    std::chrono::steady_clock::time_point lastProgramOutputAt() const override { return view_.activity().lastOutputAt; }
    // The qualified name calls the engine view's send itself, past any override in the classes
    // built on it.
    void sendBytes(const std::string& bytes) override { view_.ansiloom::view::TerminalView::send(bytes); }
    void showFindBar() override { view_.showFindBar(true); }
    void findAgain(bool forward) override { view_.performFind(forward); }
    void log(const std::string& message) override { view_.gdlog(message); }

private:
    SuggestingTerminalView& view_;
};

void SuggestingTerminalViewPrivate::attachFeatures() {
    // The host must exist before the features are attached, since they are given a reference to
    // it. Its class is defined in this file alone, so the deleter is supplied here, where the type
    // is complete.
    featureHost = {new FeatureHost(q), [](FeatureHost* host) { delete host; }};
    attachRegisteredTerminalFeatures(features, *featureHost);
}

// The grid's own cell size: the caret's rectangle is rounded to whole
// points, which drifts from the drawn cells along a row.
double SuggestingTerminalView::cellHeight() const {
    // A height of zero counts as no answer too, as it would be useless to anyone dividing by it.
    if (const auto cell = cellDimension(); cell && cell->height() > 0) return cell->height();
    return firstRect().height();
}

double SuggestingTerminalView::cellWidth() const {
    // Tries three sources in turn: the grid's cell, the caret's rectangle, then the width of a W
    // in the font. The last gives a width even before the grid and the caret have one.
    if (const auto cell = cellDimension(); cell && cell->width() > 0) return cell->width();
    const QRect caret = firstRect();
    if (caret.width() > 0) return caret.width();
    return QFontMetricsF(font()).horizontalAdvance(QStringLiteral("W"));
}

bool SuggestingTerminalView::quickLook(QPointF point) {
    // The features are asked first, and the engine's own quick look runs only if none of them took
    // the point.
    return d_->features.quickLook(point) || LocalProcessTerminalView::quickLook(point);
}

void SuggestingTerminalView::handleProgressReport(const ansiloom::ProgressReport& report) {
    // Stops a replayed report for the engine's view and the features alike, so old progress is not
    // shown as current.
    if (d_->keeperReplayActive) return;
    LocalProcessTerminalView::handleProgressReport(report);
    d_->features.progressReported(report);
}

const PromptMarks& SuggestingTerminalView::promptMarks() const {
    // The result of find is used directly, so PromptMarksFeature must be attached before anyone
    // asks for the marks. The reference returned belongs to that feature.
    return d_->features.find<PromptMarksFeature>()->marks();
}

// The menus send these by selector; the feature that answers it runs it.
TerminalFeatures& featuresOf(SuggestingTerminalView& view) { return view.d_->features; }

// The name, colon included, is the key by which a feature recognises the action, so it has to
// match the feature's own spelling.
void SuggestingTerminalView::toggleQuickSelect() { d_->features.menuAction("toggleQuickSelect:", 0); }

void SuggestingTerminalView::performFindPanelAction(int tag) {
    d_->features.menuAction("performFindPanelAction:", tag);
}

}  // namespace tarnwick
