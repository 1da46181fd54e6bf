/*
 * Shows a suggested continuation of the typed line as faint text at the caret, optionally with a
 * list of completions, and sends it on when accepted. A queued refreshGhost gathers facts, lets
 * planGhost choose, and then draws, moves or hides. A second path waits for output to go quiet and
 * then proposes a pending next command. Both set ghostText and ghostSource before calling
 * drawGhost, which wraps the text and leaves its placing to positionGhost. Changes of visibility
 * are passed on through notifyGhostChanged, which updates the caret and tells the listener.
 */
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "Ansiloom/Render/Signposts.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/SuggestionTelemetry.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/Core/Keys/KeyRoute.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/GhostText.h"
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Terminal/Feature/KeyText.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"
#include "TarnwickRemoteKit/ControlMessage.h"

namespace tarnwick {

namespace {

// Quiet output time before the next command is proposed after Enter.
constexpr int nextGhostQuietMs = 350;
// The least wait when the timer is set again, so a remainder near or below zero doesn't fire at
// once.
constexpr int minRearmMs = 50;
// The suggestion's colour: the theme's foreground at this opacity.
constexpr double ghostAlpha = 0.35;
// Added while drawing an agent's reply and not part of ghostText, so accepting the reply doesn't
// insert it.
constexpr const char* agentReplyPrefix = "\u2726 ";

// Suggestions for the typed line and for the next command both go out as history.
remotekit::RemoteGhostSource remoteSource(GhostSource source) {
    switch (source) {
        case GhostSource::failureRule: return remotekit::RemoteGhostSource::failureAdvice;
        case GhostSource::agentReply: return remotekit::RemoteGhostSource::agentReply;
        case GhostSource::mirror:
        case GhostSource::nextCommand: break;
    }
    return remotekit::RemoteGhostSource::history;
}

// Keeps the ghost and the list at the caret whenever the caret moves.
class CaretFollower : public QObject {
public:
    CaretFollower(QObject* parent, GhostFeature& ghost) : QObject(parent), ghost_(ghost) {}

protected:
    // positionGhost brings a visible list along, so the list is moved directly only while the
    // ghost is hidden. Returning false lets the caret widget handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            if (ghost_.ghostLayer() && !ghost_.ghostLayer()->isHidden())
                ghost_.positionGhost();
            else if (ghost_.menuView() && !ghost_.menuView()->isHidden())
                ghost_.positionMenu();
        }
        return false;
    }

private:
    GhostFeature& ghost_;
};

}  // namespace

GhostFeature::GhostFeature(TerminalFeatureHost& host)
    : TerminalFeature(windowKey | windowClick | keyAfterComposition | keyContext | keyRouted | typing | lineChanged |
                      lineRecovered | lineReset | outputSettled | laidOut | focus | terminalScrolled | scrollSettled |
                      rowsChanged),
      host_(host) {
    suggestSources = std::make_unique<PaneSuggestSources>();
    ghostLayer_ = new InlineGhostLayer(&host_.surface());
    host_.showOverlay(*ghostLayer_);
    // Without a caret widget there is no follower, and the ghost moves only through the other
    // calls to positionGhost.
    if (QWidget* caret = host_.engineView().caretView()) {
        caretFollower_ = new CaretFollower(&host_.surface(), *this);
        caret->installEventFilter(caretFollower_);
    }

    // These callbacks capture this. The tracker that receives them is owned by mendlet_ and goes
    // with the feature.
    MendletTracker::Host tracker;
    tracker.secretInput = [this] { return host_.readsSecretNow(); };
    tracker.foregroundGroup = [this] { return host_.foregroundProcessGroup(); };
    tracker.composing = [this] { return host_.composing(); };
    tracker.pasteboardText = []() -> std::optional<std::string> {
        const QString text = QApplication::clipboard()->text();
        // Qt also gives an empty string when the clipboard holds something other than text; both
        // cases are reported as no text.
        if (text.isEmpty()) return std::nullopt;
        return text.toStdString();
    };
    tracker.shellForeground = [this] { return host_.shellForeground(); };
    tracker.gridLine = [this] { return host_.typedLineFromGrid(); };
    tracker.gridMatch = [this](int utf16Count) -> std::optional<MendletTracker::GridMatch> {
        auto target = host_.engineView().mendletTarget(utf16Count, 0, false);
        if (!target) return std::nullopt;
        return MendletTracker::GridMatch{target->text, target->exact};
    };
    tracker.now = [this] { return host_.now(); };
    tracker.log = [](const std::string& line) { TWDebugLog::log(line); };
    mendlet_ = std::make_unique<MendletTracker>(std::move(tracker));
}

// The follower is the view's child and outlives this otherwise.
GhostFeature::~GhostFeature() { delete caretFollower_.data(); }

GhostFeature* GhostFeature::of(TerminalFeatureHost& host) { return host.features().find<GhostFeature>(); }

// Only Return and keypad Enter, with none of the compared modifiers held, get as far as the list.
// A key without a code becomes -1 and matches neither. True means that the selected row has been
// accepted.
bool GhostFeature::onKeyAfterComposition(QKeyEvent& event) {
    const auto record = ansiloom::view::KeyRecord::from(event);
    const int code = codeForQtKey(event.key()).value_or(-1);
    if (code != keycode::returnKey && code != keycode::keypadEnter) return false;
    if ((flagsForQtModifiers(event.modifiers(), record.capsLock) & keymod::compareMask) != 0) return false;
    return menuTakesReturn();
}

void GhostFeature::onKeyContext(KeyContext& context) {
    context.menuShown = menuActive();
    context.ghostShown = ghostVisible();
}

void GhostFeature::onKeyRouted(const KeyDecision& d) {
    // Only marks the need: afterOutput clears the flag and queues the refresh.
    if (d.needsGhostRefresh) needsGhostTextRefresh = true;
    // A positive step moves down the list, a negative one up.
    if (d.menuStep != 0) stepMenuSelection(d.menuStep > 0);
    switch (d.ghost) {
        case KeyDecision::Ghost::none: break;
        case KeyDecision::Ghost::accept: acceptGhost(false); break;
        case KeyDecision::Ghost::acceptWord: acceptGhost(true); break;
        case KeyDecision::Ghost::hide: hideGhost(); break;
    }
}

// Losing focus clears the tracked typing and closes the list, but doesn't hide the ghost. Gaining
// it does nothing here.
void GhostFeature::onFocus(bool in) {
    if (in) return;
    clearTyped("focus lost");
    if (menuView()) hideMenu();
}

void GhostFeature::onRowsChanged() {
    if (!ghostVisible()) return;
    TWDebugLog::log("rangeChanged: reposition");
    QPointer<QWidget> surface(&host_.surface());
    // Queued, so the move happens after the code that reported the changed rows has returned.
    QMetaObject::invokeMethod(
        surface,
        [this, surface] {
            if (surface) positionGhost();
        },
        Qt::QueuedConnection);
}

// The view is back in history when its top row lies above the top of the live screen: yDisp 80
// with yBase 100 is back, 100 with 100 is not.
bool GhostFeature::scrolledBack() {
    bool back = false;
    host_.readGrid([&](ansiloom::Terminal& t) { back = t.buffer().yDisp() < t.buffer().yBase(); });
    return back;
}

// A block caret covers the cell where the ghost begins, so the ghost's first character needs
// different treatment there than with the other styles.
bool GhostFeature::blockCaret() {
    ansiloom::CursorStyle style{};
    host_.readGrid([&](ansiloom::Terminal& t) { style = t.options().cursorStyle; });
    return style == ansiloom::CursorStyle::blinkBlock || style == ansiloom::CursorStyle::steadyBlock;
}

// Text alone doesn't prove that a ghost is on screen: a suppressed draw hides the layer and keeps
// ghostText.
bool GhostFeature::ghostVisible() const {
    return ghostText && !ghostText->empty() && ghostLayer_ && !ghostLayer_->isHidden();
}

// A list of one row counts as inactive even while shown, so menuTakesReturn leaves Return alone
// and the key context reports no menu.
bool GhostFeature::menuActive() const { return menuView_ && !menuView_->isHidden() && menuView_->rowCount() > 1; }

// Requests made before the queued call runs fold into it: ten of them in one turn of the event
// loop give one refresh.
void GhostFeature::scheduleRefreshGhost() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // Queued on the view: the call is dropped with it, and this with it.
    QMetaObject::invokeMethod(
        &host_.surface(),
        [this] {
            // Cleared before the refresh, so a request made during it queues another instead of
            // being lost.
            refreshQueued_ = false;
            refreshGhost();
        },
        Qt::QueuedConnection);
}

// Gathers the facts, lets planGhost pick one action and carries it out. planGhost is handed menu_
// as well, and the menu case then shows what menu_ holds. The sample decides whether the host's
// recent answer about the foreground will do or it is asked again.
void GhostFeature::refreshGhost(ForegroundSample sample) {
    // Runs after every keystroke: timed while ANSILOOM_PROFILE=1.
    const ansiloom::render::Signpost interval("refreshGhost");
    using Action = GhostPlan::Action;
    const CommandLineMirror& line = host_.typedLineState();
    GhostFacts facts;
    facts.shellForeground =
        sample == ForegroundSample::recent ? host_.shellForegroundRecent() : host_.shellForeground();
    // The settings are read from the file each time, and matter only while
    // the shell is in front: a printing program scrolls this here often.
    facts.ghostEnabled = facts.shellForeground && AppSettings::ghostEnabled();
    facts.secretInput = host_.secretInput();
    facts.disabledForSession = line.ghostDisabledForSession;
    facts.composing = host_.composing();
    facts.menuEnabled = facts.shellForeground && AppSettings::completionMenuEnabled();
    facts.mirror = line.mirror;
    facts.cwd = host_.folder();
    facts.ghostText = ghostText;
    facts.source = ghostSource;
    const GhostPlan plan = planGhost(facts, *suggestSources, menu_);
    switch (plan.action) {
        // The text stands. A visible ghost only needs moving, but a hidden one, as after a resize
        // or a scroll, is drawn in full because its wrapping depends on the caret column and the
        // grid width.
        case Action::keep:
            if (!ghostLayer_ || ghostLayer_->isHidden())
                drawGhost();
            else
                positionGhost();
            return;
        case Action::hide: hideGhost(); return;
        case Action::nothingTyped:
            host_.log("refresh: mirror=" + CommandLineMirror::logText(line.mirror) +
                      " marked=" + (facts.composing ? "true" : "false") +
                      " shellFg=" + (facts.shellForeground ? "true" : "false") + " → hide");
            hideGhost();
            return;
        case Action::menu:
            ghostSource = GhostSource::mirror;
            // With a chosen row the ghost shows its remainder. Without one, the ghost layers are
            // hidden one by one, because hideGhost would close the list as well.
            if (plan.menuRow) {
                ghostText = plan.ghost;
                // The list comes first: drawGhost then moves it along with the ghost, or hides it
                // when the view is scrolled back or text is being composed.
                showMenu();
                drawGhost();
            } else {
                ghostText.reset();
                if (ghostLayer_) ghostLayer_->hide();
                for (const auto& layer : ghostExtraLayers_)
                    if (layer) layer->hide();
                notifyGhostChanged();
                showMenu();
            }
            return;
        case Action::draw:
            hideMenu();
            host_.log("refresh: mirror=" + CommandLineMirror::logText(line.mirror) +
                      " → suggest=" + CommandLineMirror::logText(plan.chosen));
            ghostText = plan.ghost;
            ghostSource = GhostSource::mirror;
            drawGhost();
            return;
    }
}

void GhostFeature::hideGhost() {
    const bool layersHidden =
        (!ghostLayer_ || ghostLayer_->isHidden()) && std::all_of(ghostExtraLayers_.begin(), ghostExtraLayers_.end(),
                                                                 [](const auto& l) { return !l || l->isHidden(); });
    // With no text set and nothing on screen, this returns without a log line or a notification,
    // so repeated calls don't disturb the listener.
    if (!ghostText && layersHidden && (!menuView_ || menuView_->isHidden())) return;
    host_.log("hideGhost");
    ghostText.reset();
    ghostSource = GhostSource::mirror;
    if (ghostLayer_) ghostLayer_->hide();
    for (const auto& layer : ghostExtraLayers_)
        if (layer) layer->hide();
    hideMenu();
    notifyGhostChanged();
}

// Goes round planGhost: the caller supplies text and source, and drawGhost still makes its own
// checks. The source decides the prefix, the input method cooldown and the counter's name.
void GhostFeature::showText(const std::string& text, GhostSource source) {
    ghostText = text;
    ghostSource = source;
    drawGhost();
}

// Lays ghostText out from the caret and shows it. A suppressed draw hides the layers but leaves
// the text set, so a later draw can bring it back; empty or unset text clears everything through
// hideGhost.
void GhostFeature::drawGhost() {
    if (!ghostText || ghostText->empty()) {
        hideGhost();
        return;
    }
    auto suppress = [&](const char* why, bool keepMenu = false) {
        host_.log(std::string("draw: suppressed (") + why + ") ghost=" + CommandLineMirror::logText(ghostText));
        if (ghostLayer_) ghostLayer_->hide();
        for (const auto& layer : ghostExtraLayers_)
            if (layer) layer->hide();
        if (!keepMenu) hideMenu();
        notifyGhostChanged();
    };
    if (scrolledBack()) return suppress("scrolled up");
    if (host_.composing()) return suppress("marked");
    // Right after a commit the input method may still be settling its
    // candidate window: only what the user is typing shows at once.
    if (ghostSource != GhostSource::mirror && host_.now() - host_.lastImeActivity() < imeCooldown)
        return suppress("ime cooldown", true);
    host_.log("draw: ghost=" + CommandLineMirror::logText(ghostText) +
              " mirror=" + CommandLineMirror::logText(host_.typedLine()));
    int indent = 0;
    int cols = 0;
    host_.readGrid([&](ansiloom::Terminal& t) {
        cols = t.cols();
        // The clamp keeps cols - indent from going below zero, whatever column the buffer reports.
        indent = std::clamp(t.buffer().x(), 0, cols);
    });
    // Kept for positionGhost, which moves the continuation lines left by this many columns.
    ghostIndentCols_ = indent;
    const std::string text = (ghostSource == GhostSource::agentReply ? std::string(agentReplyPrefix) : std::string()) +
                             GhostText::nfc(*ghostText);
    // The first line gets the cells from the caret to the right edge, the later ones the full
    // width: at column 70 of 80 that is 10 cells, then 80. The code below relies on at least one
    // line coming back.
    const std::vector<std::string> lines = GhostText::wrapToGrid(text, cols - indent, cols);
    const std::vector<std::string> first = GhostText::characters(lines.front());
    ghostFirstChar_.reset();
    // This character is handed to a block caret as its overlay. A wide one takes two cells and
    // wouldn't fit a caret of one, so the value then stays unset.
    if (!first.empty() && !GhostText::isWide(first.front())) ghostFirstChar_ = QString::fromStdString(first.front());
    ghostLineCount_ = static_cast<int>(lines.size());
    QColor color = host_.foregroundColor();
    color.setAlphaF(static_cast<float>(ghostAlpha));
    ghostLayer_->setLine(QString::fromStdString(lines.front()), host_.surface().font(), color, host_.columnWidth(),
                         host_.rowHeight(), blockCaret() && ghostFirstChar_.has_value());
    syncGhostExtraLayers(std::vector<std::string>(lines.begin() + 1, lines.end()), color);
    // Shown before it is placed, because positionGhost returns at once for a hidden layer. It may
    // hide the layer again if the caret has no rectangle.
    ghostLayer_->show();
    positionGhost();
    notifyGhostChanged();
    ansiloom::view::TerminalView& view = host_.engineView();
    if (view.usesRenderThread() && view.layerAboveGLSurface(ghostLayer_) == 0)
        host_.log("draw: ghost BEHIND metal (ghostZ=0)");
    // Redrawing the same text, after a scroll or a refresh, doesn't count it again; a different
    // text in between does make it count anew.
    if (lastShownGhost_ != ghostText) {
        lastShownGhost_ = ghostText;
        const std::string counter = "shown." + std::string(telemetryName(ghostSource));
        // When set, countSuggestion takes the place of the shared telemetry. acceptGhost does the
        // same.
        if (countSuggestion)
            countSuggestion(counter);
        else
            SuggestionTelemetry::shared().bump(counter);
    }
}

// Keeps one layer for each continuation line, so a ghost of three lines has two. Surplus layers go
// from the end, missing ones are added, and the rest are reused with new text. Showing and placing
// them is left to positionGhost.
void GhostFeature::syncGhostExtraLayers(const std::vector<std::string>& lines, const QColor& color) {
    ansiloom::view::TerminalView& view = host_.engineView();
    while (ghostExtraLayers_.size() > lines.size()) {
        QPointer<InlineGhostLayer> last = ghostExtraLayers_.back();
        ghostExtraLayers_.pop_back();
        // Erased while the pointer still identifies the layer: after the delete, the guarded
        // pointers turn null and no longer match it.
        std::erase(view.tarnwickOverlayLayers, QPointer<QWidget>(last.data()));
        delete last.data();
    }
    while (ghostExtraLayers_.size() < lines.size()) {
        auto* layer = new InlineGhostLayer(&host_.surface());
        ghostExtraLayers_.emplace_back(layer);
        host_.showOverlay(*layer);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        ghostExtraLayers_[i]->setLine(QString::fromStdString(lines[i]), host_.surface().font(), color,
                                      host_.columnWidth(), host_.rowHeight(), false);
}

// Moves what drawGhost laid out without wrapping it again. If the view is scrolled back, text is
// being composed or the caret has no rectangle, the layers are hidden and ghostText is kept.
void GhostFeature::positionGhost() {
    if (!ghostLayer_ || ghostLayer_->isHidden()) return;
    auto suppress = [&](const char* why) {
        host_.log(std::string("position: suppressed (") + why + ")");
        ghostLayer_->hide();
        for (const auto& layer : ghostExtraLayers_)
            if (layer) layer->hide();
        notifyGhostChanged();
    };
    if (scrolledBack()) return suppress("scrolled up");
    if (host_.composing()) return suppress("marked");
    const QRect caret = host_.engineView().firstRect();
    if (caret.isEmpty()) return suppress("zero rect");
    host_.log("position: firstRect=" + SavedWindowsStore::rectString(caret) +
              " local=" + SavedWindowsStore::rectString(caret) +
              " flipped=true bounds=" + SavedWindowsStore::rectString(host_.surface().rect()));
    ghostLayer_->move(caret.topLeft());
    ghostLayer_->raise();
    // The caret's x less this shift is column 0: with the caret at column 12 and cells 8 wide, the
    // rows below start 96 to its left.
    const double shift = host_.columnWidth() * ghostIndentCols_;
    for (std::size_t i = 0; i < ghostExtraLayers_.size(); ++i) {
        InlineGhostLayer* layer = ghostExtraLayers_[i];
        if (!layer) continue;
        // Continuation lines start at column 0 of the rows below.
        layer->move(static_cast<int>(std::lround(caret.x() - shift)),
                    caret.y() + caret.height() * static_cast<int>(i + 1));
        layer->show();
        layer->raise();
    }
    if (menuView_ && !menuView_->isHidden()) positionMenu();
}

// Gives a block caret the ghost's first character while the ghost is shown, and takes it away
// otherwise. The engine is called only when the value differs from the last one sent.
void GhostFeature::updateCaretOverlay() {
    const bool shown = ghostLayer_ && !ghostLayer_->isHidden();
    const std::optional<QString> overlay = blockCaret() && shown ? ghostFirstChar_ : std::nullopt;
    if (overlay != caretOverlayChar_) {
        caretOverlayChar_ = overlay;
        host_.engineView().setCaretOverlayCharacter(overlay);
    }
}

void GhostFeature::notifyGhostChanged() {
    // Done before the check for a listener, since the caret needs it even when nobody listens.
    updateCaretOverlay();
    const bool shown = ghostLayer_ && !ghostLayer_->isHidden();
    if (!onGhostChanged) return;
    // Visibility decides, because ghostText can outlast a suppressed draw. The listener is then
    // told that there is no text, with 0, 0 and history as fillers.
    if (shown && ghostText) {
        int row = 0;
        int col = 0;
        host_.readGrid([&](ansiloom::Terminal& t) {
            row = t.buffer().y();
            col = t.buffer().x();
        });
        onGhostChanged(ghostText, row, col, remoteSource(ghostSource));
    } else {
        onGhostChanged(std::nullopt, 0, 0, remotekit::RemoteGhostSource::history);
    }
}

void GhostFeature::acceptGhost(bool word) {
    if (!ghostText || ghostText->empty()) return;
    // Nothing is sent into a composition or at a secret prompt; the suggestion is dropped instead.
    if (host_.composing() || host_.secretInput()) {
        hideGhost();
        return;
    }
    // Closes the list but leaves ghostText and ghostSource alone, which the rest of this method
    // still reads.
    hideMenu();
    const std::string counter = "accepted." + std::string(telemetryName(ghostSource));
    if (countSuggestion)
        countSuggestion(counter);
    else
        SuggestionTelemetry::shared().bump(counter);
    // The word flag plays no part for a reply. If the shell is in front, the reply is dismissed
    // without being sent.
    if (ghostSource == GhostSource::agentReply) {
        // An agent's reply goes into the agent's input whole, never run.
        if (!host_.shellForeground()) {
            const AgentInjector::Result result = AgentInjector::inject(*ghostText, host_.injectTarget(), false);
            if (result.rejected) TWDebugLog::log("accept: agent inject rejected (" + *result.rejected + ")");
        }
        hideGhost();
        return;
    }
    const GhostAccept taken = splitGhost(*ghostText, word);
    host_.sendBytes(taken.piece);
    CommandLineMirror& line = host_.typedLineState();
    // The mirror moves on by the same piece without waiting for the echo, so typed line and
    // remaining ghost still add up: "git st" plus the piece "atus" gives "git status".
    if (line.mirror) *line.mirror += taken.piece;
    // Accepting text uses up the pending next command, so a timer still running finds nothing to
    // propose.
    line.pendingNext.reset();
    if (word && !taken.rest.empty()) {
        ghostText = taken.rest;
        drawGhost();
    } else {
        hideGhost();
    }
}

void GhostFeature::showMenu() {
    QWidget& view = host_.surface();
    // The list belongs to typing in this view, so it stays hidden while another widget holds the
    // window's focus. menu_ keeps its rows in that case.
    if (view.window()->focusWidget() != &view) {
        if (menuView_) menuView_->hide();
        return;
    }
    if (!menuView_) {
        menuView_ = new CompletionMenuView(&view);
        menuView_->themeIsLight = [] { return ThemeStore::shared().theme().isLight; };
        // The list is the view's child: it goes before this does.
        menuView_->onPick = [this](int row) {
            if (!menu_.pick(row)) return;
            // Read before acceptGhost, whose call to hideMenu closes menu_.
            ghostText = menuRemainder(row);
            ghostSource = GhostSource::mirror;
            acceptGhost(false);
        };
    }
    menuView_->update(menu_.items, menu_.index);
    positionMenu();
    // positionMenu hides the list when the caret has no rectangle. A list still visible is raised;
    // a hidden one appears only if there is a caret to hang it from.
    if (!menuView_->isHidden() || !host_.engineView().firstRect().isEmpty()) {
        menuView_->show();
        menuView_->raise();
    }
}

// Closes menu_ as well as the widget. Where only the widget is hidden, as in positionMenu, the
// rows and the selection survive.
void GhostFeature::hideMenu() {
    menu_.close();
    if (menuView_) menuView_->hide();
}

void GhostFeature::positionMenu() {
    if (!menuView_) return;
    const QRect caret = host_.engineView().firstRect();
    if (caret.isEmpty()) {
        menuView_->hide();
        return;
    }
    menuView_->move(CompletionMenuView::placement(caret, menuView_->size(), host_.surface().rect()));
}

// What is still to be typed for the row: with "git c" typed and the row "git commit", that is
// "ommit".
std::optional<std::string> GhostFeature::menuRemainder(int index) const {
    return menu_.remainder(index, host_.typedLine());
}

// The ghost follows the highlighted row, so accepting it completes that row. If the step is
// refused, nothing is redrawn.
void GhostFeature::stepMenuSelection(bool down) {
    if (!menu_.step(down)) return;
    if (menuView_) menuView_->select(menu_.index);
    ghostText = menuRemainder(menu_.index);
    ghostSource = GhostSource::mirror;
    drawGhost();
}

bool GhostFeature::menuTakesReturn() {
    if (!menuActive()) return false;
    const int count = static_cast<int>(menu_.items.size());
    const std::optional<std::string>& line = host_.typedLine();
    // Return picks a row only after the user has moved in the list, and only if typed line and
    // ghost together still make its full line: "git c" and "ommit" for "git commit". Without this
    // comparison, a ghost left from an earlier line could be sent.
    if (menu_.navigated && menu_.index >= 0 && menu_.index < count && host_.shellForeground() && line && ghostText &&
        menu_.items[static_cast<std::size_t>(menu_.index)].completedLine == *line + *ghostText) {
        acceptGhost(false);
        return true;
    }
    // The user had moved in the list but the row no longer fits, so the list closes and false
    // leaves the key to the caller.
    if (menu_.navigated) hideMenu();
    return false;
}

// Index and navigated come from menu_, which can hold rows while its widget is hidden; compare
// them with "hidden" when reading the result.
nlohmann::json GhostFeature::menuDiagnostics() {
    QWidget& view = host_.surface();
    return {{"active", menuActive()},
            {"hidden", !menuView_ || menuView_->isHidden()},
            {"items", menu_.items.size()},
            {"index", menu_.index},
            {"navigated", menu_.navigated},
            {"ghost", ghostText.value_or("")},
            {"ghostHidden", !ghostLayer_ || ghostLayer_->isHidden()},
            {"ghostSource", telemetryName(ghostSource)},
            {"usesRenderThread", host_.engineView().usesRenderThread()},
            {"ghostZ", host_.engineView().layerAboveGLSurface(ghostLayer_)},
            {"firstResponder", view.window()->focusWidget() == &view},
            {"menuEnabled", AppSettings::completionMenuEnabled()}};
}

// The timer carries the generation current when it is set. afterOutput raises nextGhostGen_, and
// the difference tells runNextGhost that the wait was interrupted. Destroying the surface cancels
// the timer.
void GhostFeature::armNextGhost(int delayMs) {
    const std::int64_t generation = nextGhostGen_;
    QTimer::singleShot(delayMs, &host_.surface(), [this, generation] { runNextGhost(generation); });
}

void GhostFeature::runNextGhost(std::int64_t generation) {
    if (generation != nextGhostGen_) {
        // Output came during the wait, so only the rest of the quiet time is waited for: 100 ms
        // after the last output it is 350 - 100 = 250 ms, and after 340 ms the floor of 50
        // applies.
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(host_.now() - host_.lastOutputAt());
        armNextGhost(std::max<int>(minRearmMs, nextGhostQuietMs - static_cast<int>(quiet.count())));
        return;
    }
    // Cleared only after an undisturbed wait. While the timer is being set again the flag stays
    // true, so afterOutput doesn't start a second one.
    nextGhostArmed_ = false;
    const CommandLineMirror& line = host_.typedLineState();
    // The state may have changed during the wait. An unset mirror isn't the same as an empty line:
    // the proposal needs a typed line known to be empty.
    if (!host_.shellForeground() || !AppSettings::ghostEnabled() || !line.pendingNext || !line.mirror ||
        !line.mirror->empty() || host_.composing())
        return;
    if (host_.secretInput() || line.ghostDisabledForSession) return;
    TWDebugLog::log("nextGhost: " + CommandLineMirror::logText(line.pendingNext));
    ghostText = line.pendingNext;
    ghostSource = GhostSource::nextCommand;
    drawGhost();
}

void GhostFeature::afterOutput() {
    if (needsGhostTextRefresh) {
        needsGhostTextRefresh = false;
        scheduleRefreshGhost();
    }
    const CommandLineMirror& line = host_.typedLineState();
    if (line.pendingNext && line.mirror && line.mirror->empty()) {
        // Marks the wait in progress as stale. A running timer isn't restarted here; it notices
        // the new number when it fires and sets itself again.
        ++nextGhostGen_;
        if (!nextGhostArmed_) {
            nextGhostArmed_ = true;
            armNextGhost(nextGhostQuietMs);
        }
    }
}

// Acts only when the state changes. Scrolling back calls drawGhost for its check, which hides the
// ghost and keeps the text; coming back to the live screen queues a refresh.
void GhostFeature::noteScrolled(bool back) {
    if (back == wasScrolledBack_) return;
    wasScrolledBack_ = back;
    if (back && ghostText)
        drawGhost();
    else if (!back)
        scheduleRefreshGhost();
}

void GhostFeature::noteResized() {
    // The text was wrapped for the old width. Hiding the layer also makes the keep action in
    // refreshGhost draw again instead of just moving it.
    if (ghostLayer_) ghostLayer_->hide();
    updateCaretOverlay();
    scheduleRefreshGhost();
}

void GhostFeature::noteKey(const QKeyEvent& event) {
    const auto record = ansiloom::view::KeyRecord::from(event);
    mendlet_->noteKey(codeForQtKey(event.key()).value_or(-1), flagsForQtModifiers(event.modifiers(), record.capsLock),
                      keyCharacters(event));
}

void GhostFeature::trackTyped(const std::string& text) { mendlet_->track(text); }

void GhostFeature::clearTyped(const std::string& why) { mendlet_->clear(why); }

void GhostFeature::noteMouseInWindow(QObject* watched, QEvent* event) {
    if (!menuView_ || menuView_->isHidden()) return;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The event's type isn't checked, so the caller must pass mouse events only.
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!widget || widget->window() != host_.surface().window() || mouse->button() != Qt::LeftButton) return;
    // Compared in global coordinates, because the click may have reached another widget of the
    // same window. A left click outside closes the list but keeps the ghost; one inside is left to
    // the list.
    const QRect frame(menuView_->mapToGlobal(QPoint(0, 0)), menuView_->size());
    if (!frame.contains(mouse->globalPosition().toPoint())) hideMenu();
}

std::optional<MendletInput> GhostFeature::mendletPrecedingInput() { return mendlet_->precedingInput(); }

}  // namespace tarnwick
