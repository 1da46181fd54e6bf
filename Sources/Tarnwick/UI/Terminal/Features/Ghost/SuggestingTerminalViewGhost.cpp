// The inline suggestion (dim text after the cursor, taken whole or word by
// word), the completion list under the cursor, and the run of typed text the
// quick-fix companion asks for. The rules live in Core/Suggest (GhostPlanner,
// GhostText, CompletionMenuModel, MendletRun); this file draws and wires them.
#include <termios.h>
#include <unistd.h>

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
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Cloud/SuggestionTelemetry.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/AgentInjector.h"
#include "Tarnwick/Core/Suggest/GhostText.h"
#include "Tarnwick/Core/Suggest/KeyRoute.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Terminal/Feature/KeyText.h"
#include "Tarnwick/UI/Terminal/Features/Completion/CompletionMenu.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/InlineGhostLayer.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "TarnwickRemoteKit/ControlMessage.h"

namespace tarnwick {

namespace {

// Quiet output time before the next command is proposed after Enter.
constexpr int nextGhostQuietMs = 350;
// Keeps the re-armed wait from shrinking to nothing, or below zero, when the quiet time is almost
// or already over.
constexpr int minRearmMs = 50;
// The suggestion's colour: the theme's foreground at this opacity.
constexpr double ghostAlpha = 0.35;
// Added to the drawn text alone. ghostText stays without it, so accepting a reply does not send
// the mark.
constexpr const char* agentReplyPrefix = "\u2726 ";

// Remote viewers are not told a next-command proposal from a completion of the typed line: both go
// out as history.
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
    // The view is also the QObject parent, so the follower is deleted with it and needs no other
    // owner.
    explicit CaretFollower(SuggestingTerminalView* view) : QObject(view), view_(view) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            // One branch is enough while the ghost shows, because positionGhost ends by moving a
            // visible list as well.
            if (view_->ghostLayer() && !view_->ghostLayer()->isHidden())
                view_->positionGhost();
            else if (view_->menuView() && !view_->menuView()->isHidden())
                view_->positionMenu();
        }
        return false;
    }

private:
    SuggestingTerminalView* view_;
};

}  // namespace

// Must run before anything is drawn or any key is noted: drawGhost uses ghostLayer_ and
// noteKeyForMendlet uses mendlet_ without a null check.
void SuggestingTerminalView::setupGhost() {
    suggestSources = std::make_unique<PaneSuggestSources>();
    ghostLayer_ = new InlineGhostLayer(this);
    tarnwickOverlayLayers.push_back(ghostLayer_.data());
    if (QWidget* caret = caretView()) caret->installEventFilter(new CaretFollower(this));

    MendletTracker::Host host;
    host.secretInput = [this] { return ptySnapshot().readsSecret(); };
    host.foregroundGroup = [this] {
        const int fd = process().childfd();
        // Without a child descriptor the answer is -1, the same value tcgetpgrp gives on failure,
        // so the tracker has one "unknown" to handle.
        return fd < 0 ? -1 : static_cast<int>(::tcgetpgrp(fd));
    };
    host.composing = [this] { return hasMarkedText(); };
    host.pasteboardText = []() -> std::optional<std::string> {
        const QString text = QApplication::clipboard()->text();
        if (text.isEmpty()) return std::nullopt;
        return text.toStdString();
    };
    host.shellForeground = [this] { return isShellForeground(); };
    host.gridLine = [this] { return gridLineFromPromptEnd(true); };
    host.gridMatch = [this](int utf16Count) -> std::optional<MendletTracker::GridMatch> {
        auto target = mendletTarget(utf16Count, 0, false);
        if (!target) return std::nullopt;
        return MendletTracker::GridMatch{target->text, target->exact};
    };
    host.now = [this] { return now(); };
    host.log = [](const std::string& line) { TWDebugLog::log(line); };
    mendlet_ = std::make_unique<MendletTracker>(std::move(host));
}

// The grid's own cell size: the caret's rectangle is rounded to whole
// points, which drifts from the drawn cells along a row.
double SuggestingTerminalView::cellHeight() const {
    if (const auto cell = cellDimension(); cell && cell->height() > 0) return cell->height();
    return firstRect().height();
}

// Tries the grid's cell, then the caret's rounded width, then the advance of a W in the font, so
// there is a width to lay text out with even before the grid has been measured.
double SuggestingTerminalView::cellWidth() const {
    if (const auto cell = cellDimension(); cell && cell->width() > 0) return cell->width();
    const QRect caret = firstRect();
    if (caret.width() > 0) return caret.width();
    return QFontMetricsF(font()).horizontalAdvance(QStringLiteral("W"));
}

// yBase is the top row of the live screen and yDisp the top row on view: with yBase 500 and yDisp
// 480 the view is 20 rows back, and equal values mean it is at the bottom.
bool SuggestingTerminalView::scrolledBack() {
    return withTerminalState([&] { return getTerminal().buffer().yDisp() < getTerminal().buffer().yBase(); });
}

bool SuggestingTerminalView::blockCaret() {
    const auto style = withTerminalState([&] { return getTerminal().options().cursorStyle; });
    return style == ansiloom::CursorStyle::blinkBlock || style == ansiloom::CursorStyle::steadyBlock;
}

// isHidden tells whether this layer itself was hidden, so a layer left showing inside a window
// that is not on screen still counts as visible.
bool SuggestingTerminalView::ghostVisible() const {
    return ghostText && !ghostText->empty() && ghostLayer_ && !ghostLayer_->isHidden();
}

// A list with a single row may be on screen and still not count as active, which leaves Return
// alone in menuTakesReturn.
bool SuggestingTerminalView::menuActive() const {
    return menuView_ && !menuView_->isHidden() && menuView_->rowCount() > 1;
}

// Requests made in the same event loop turn collapse into one refresh, which runs after the
// current event has been handled.
void SuggestingTerminalView::scheduleRefreshGhost() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QPointer<SuggestingTerminalView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // Cleared before the refresh, so a request made while it runs queues another one
            // instead of being lost.
            self->refreshQueued_ = false;
            self->refreshGhost();
        },
        Qt::QueuedConnection);
}

// Collects the facts, lets planGhost decide, and carries the decision out. New conditions for
// showing a suggestion belong in the facts and the plan; the cases below only turn the answer into
// layers, list and notices.
void SuggestingTerminalView::refreshGhost(ForegroundSample sample) {
    // Runs after every keystroke: timed while ANSILOOM_PROFILE=1.
    const ansiloom::render::Signpost interval("refreshGhost");
    using Action = GhostPlan::Action;
    GhostFacts facts;
    facts.shellForeground = sample == ForegroundSample::recent ? shellForegroundCached() : isShellForeground();
    // The settings are read from the file each time, and matter only while
    // the shell is in front: a printing program scrolls this here often.
    facts.ghostEnabled = facts.shellForeground && AppSettings::ghostEnabled();
    facts.secretInput = isSecretInput();
    facts.disabledForSession = mirror_.ghostDisabledForSession;
    facts.composing = hasMarkedText();
    facts.menuEnabled = facts.shellForeground && AppSettings::completionMenuEnabled();
    facts.mirror = mirror_.mirror;
    facts.cwd = paneCwd;
    facts.ghostText = ghostText;
    facts.source = ghostSource;
    const GhostPlan plan = planGhost(facts, *suggestSources, menu_);
    switch (plan.action) {
        // The text still holds. A hidden layer needs the full drawGhost, which is how a ghost
        // suppressed by scrolling or composing comes back; a visible one only has to follow the
        // caret.
        case Action::keep:
            if (!ghostLayer_ || ghostLayer_->isHidden())
                drawGhost();
            else
                positionGhost();
            return;
        case Action::hide: hideGhost(); return;
        case Action::nothingTyped:
            gdlog("refresh: mirror=" + CommandLineMirror::logText(mirror_.mirror) +
                  " marked=" + (facts.composing ? "true" : "false") +
                  " shellFg=" + (facts.shellForeground ? "true" : "false") + " → hide");
            hideGhost();
            return;
        case Action::menu:
            ghostSource = GhostSource::mirror;
            // The list opens before the ghost is drawn, because drawGhost may suppress itself and
            // then closes the list too. In the other order the list would stay open over a
            // scrolled view.
            if (plan.menuRow) {
                ghostText = plan.ghost;
                showMenu();
                drawGhost();
            } else {
                // A list without a ghost. The layers are hidden one by one here because hideGhost
                // would also close menu_, which showMenu is about to display.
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
            gdlog("refresh: mirror=" + CommandLineMirror::logText(mirror_.mirror) +
                  " → suggest=" + CommandLineMirror::logText(plan.chosen));
            ghostText = plan.ghost;
            ghostSource = GhostSource::mirror;
            drawGhost();
            return;
    }
}

// Forgets the suggestion altogether, unlike the suppress steps in drawGhost and positionGhost,
// which only hide the layers and keep ghostText for a later redraw.
void SuggestingTerminalView::hideGhost() {
    const bool layersHidden =
        (!ghostLayer_ || ghostLayer_->isHidden()) && std::all_of(ghostExtraLayers_.begin(), ghostExtraLayers_.end(),
                                                                 [](const auto& l) { return !l || l->isHidden(); });
    // With no text, no layer and no list showing there is nothing to undo, so repeated calls do
    // not send remote viewers the same empty notice again.
    if (!ghostText && layersHidden && (!menuView_ || menuView_->isHidden())) return;
    gdlog("hideGhost");
    ghostText.reset();
    ghostSource = GhostSource::mirror;
    if (ghostLayer_) ghostLayer_->hide();
    for (const auto& layer : ghostExtraLayers_)
        if (layer) layer->hide();
    hideMenu();
    // Comes last, since the notice reads the layer's hidden state to decide what the caret and the
    // remote viewers get.
    notifyGhostChanged();
}

// Wraps ghostText from the cursor to the right edge and on over the rows below, then shows, places
// and announces it. Callers set ghostText and ghostSource first; missing or empty text turns the
// call into hideGhost.
void SuggestingTerminalView::drawGhost() {
    if (!ghostText || ghostText->empty()) {
        hideGhost();
        return;
    }
    // Takes the ghost and the list off the screen but leaves ghostText set, so a refresh whose
    // plan is to keep the text can draw it again once the view is back at the bottom or the
    // composition has ended.
    auto suppress = [&](const char* why) {
        gdlog(std::string("draw: suppressed (") + why + ") ghost=" + CommandLineMirror::logText(ghostText));
        if (ghostLayer_) ghostLayer_->hide();
        for (const auto& layer : ghostExtraLayers_)
            if (layer) layer->hide();
        hideMenu();
        notifyGhostChanged();
    };
    if (scrolledBack()) return suppress("scrolled up");
    if (hasMarkedText()) return suppress("marked");
    gdlog("draw: ghost=" + CommandLineMirror::logText(ghostText) +
          " mirror=" + CommandLineMirror::logText(mirror_.mirror));
    // The clamp keeps the width left on the cursor's row between 0 and cols. With 80 columns and
    // the cursor at column 70, the first line gets 10 cells and the following ones 80 each.
    const auto [indent, cols] = withTerminalState([&] {
        const int c = getTerminal().cols();
        return std::pair(std::clamp(getTerminal().buffer().x(), 0, c), c);
    });
    ghostIndentCols_ = indent;
    // Normalising and prefixing happen on a copy for drawing; acceptGhost works from ghostText
    // itself.
    const std::string text = (ghostSource == GhostSource::agentReply ? std::string(agentReplyPrefix) : std::string()) +
                             GhostText::nfc(*ghostText);
    const std::vector<std::string> lines = GhostText::wrapToGrid(text, cols - indent, cols);
    const std::vector<std::string> first = GhostText::characters(lines.front());
    // A wide first character is not offered to the caret, so the field stays empty and the layer
    // draws that character itself.
    ghostFirstChar_.reset();
    if (!first.empty() && !GhostText::isWide(first.front())) ghostFirstChar_ = QString::fromStdString(first.front());
    ghostLineCount_ = static_cast<int>(lines.size());
    QColor color = nativeForegroundColor();
    color.setAlphaF(static_cast<float>(ghostAlpha));
    // The layer leaves its first character out under the same condition on which
    // updateCaretOverlay gives it to the caret. If the two tests drifted apart, the character
    // would be drawn twice or not at all.
    ghostLayer_->setLine(QString::fromStdString(lines.front()), font(), color, cellWidth(), cellHeight(),
                         blockCaret() && ghostFirstChar_.has_value());
    syncGhostExtraLayers(std::vector<std::string>(lines.begin() + 1, lines.end()), color);
    // Has to come before positionGhost, which returns at once for a hidden layer.
    ghostLayer_->show();
    positionGhost();
    notifyGhostChanged();
    if (usesRenderThread() && layerAboveGLSurface(ghostLayer_) == 0) gdlog("draw: ghost BEHIND metal (ghostZ=0)");
    // Counts a text when it differs from the last one shown. Redraws do not count, nor does the
    // same text returning after hideGhost, which leaves lastShownGhost_ alone; the rest left after
    // accepting a word does count as new.
    if (lastShownGhost_ != ghostText) {
        lastShownGhost_ = ghostText;
        const std::string counter = "shown." + std::string(telemetryName(ghostSource));
        if (countSuggestion)
            countSuggestion(counter);
        else
            SuggestionTelemetry::shared().bump(counter);
    }
}

// Keeps one layer for each continuation line, reusing those already there and creating or deleting
// only the difference. New layers start hidden and are shown by positionGhost.
void SuggestingTerminalView::syncGhostExtraLayers(const std::vector<std::string>& lines, const QColor& color) {
    while (ghostExtraLayers_.size() > lines.size()) {
        QPointer<InlineGhostLayer> last = ghostExtraLayers_.back();
        ghostExtraLayers_.pop_back();
        // The entry is erased while the pointer is still valid: once the layer is deleted, every
        // QPointer to it reads null and could no longer identify it.
        std::erase(tarnwickOverlayLayers, QPointer<QWidget>(last.data()));
        delete last.data();
    }
    while (ghostExtraLayers_.size() < lines.size()) {
        auto* layer = new InlineGhostLayer(this);
        ghostExtraLayers_.emplace_back(layer);
        tarnwickOverlayLayers.emplace_back(layer);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        ghostExtraLayers_[i]->setLine(QString::fromStdString(lines[i]), font(), color, cellWidth(), cellHeight(),
                                      false);
}

// Moves the drawn layers to the caret without laying the text out again. If it has to suppress
// them, later calls return at the first line until drawGhost shows the first layer again.
void SuggestingTerminalView::positionGhost() {
    if (!ghostLayer_ || ghostLayer_->isHidden()) return;
    auto suppress = [&](const char* why) {
        gdlog(std::string("position: suppressed (") + why + ")");
        ghostLayer_->hide();
        for (const auto& layer : ghostExtraLayers_)
            if (layer) layer->hide();
        notifyGhostChanged();
    };
    if (scrolledBack()) return suppress("scrolled up");
    if (hasMarkedText()) return suppress("marked");
    const QRect caret = firstRect();
    if (caret.isEmpty()) return suppress("zero rect");
    gdlog("position: firstRect=" + SavedWindowsStore::rectString(caret) + " local=" +
          SavedWindowsStore::rectString(caret) + " flipped=true bounds=" + SavedWindowsStore::rectString(rect()));
    ghostLayer_->move(caret.topLeft());
    ghostLayer_->raise();
    // The caret is ghostIndentCols_ cells right of column 0, so that distance is taken off again.
    // With 8-point cells, 12 columns and the caret at x 100, the lines below start at x 4; with
    // the caret at y 40 and 18 high, they sit at y 58, 76 and so on.
    const double shift = cellWidth() * ghostIndentCols_;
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

// The caret borrows the first character only while it is a block and the layer shows. The last
// value is remembered, so setCaretOverlayCharacter is called on a change and not on every move.
void SuggestingTerminalView::updateCaretOverlay() {
    const bool shown = ghostLayer_ && !ghostLayer_->isHidden();
    const std::optional<QString> overlay = blockCaret() && shown ? ghostFirstChar_ : std::nullopt;
    if (overlay != caretOverlayChar_) {
        caretOverlayChar_ = overlay;
        setCaretOverlayCharacter(overlay);
    }
}

// Call it after the layers have been shown or hidden, because both the caret and the remote notice
// follow from ghostLayer_'s state. The caret is updated before the check for a listener, so it is
// right even when nobody listens.
void SuggestingTerminalView::notifyGhostChanged() {
    updateCaretOverlay();
    const bool shown = ghostLayer_ && !ghostLayer_->isHidden();
    if (!onGhostChanged) return;
    if (shown && ghostText) {
        const auto [row, col] =
            withTerminalState([&] { return std::pair(getTerminal().buffer().y(), getTerminal().buffer().x()); });
        onGhostChanged(ghostText, row, col, remoteSource(ghostSource));
    } else {
        onGhostChanged(std::nullopt, 0, 0, remotekit::RemoteGhostSource::history);
    }
}

// Sends the suggestion, or with word its next piece, as if it had been typed. Text is not sent
// into a running composition or a secret prompt; there the ghost is just dropped.
void SuggestingTerminalView::acceptGhost(bool word) {
    if (!ghostText || ghostText->empty()) return;
    if (hasMarkedText() || isSecretInput()) {
        hideGhost();
        return;
    }
    hideMenu();
    // Built before any branch reaches hideGhost, which sets ghostSource back to mirror and would
    // make each acceptance count under that name.
    const std::string counter = "accepted." + std::string(telemetryName(ghostSource));
    if (countSuggestion)
        countSuggestion(counter);
    else
        SuggestionTelemetry::shared().bump(counter);
    // The word flag has no effect on a reply. If the shell is in front by now, nothing is injected
    // and the reply is only cleared.
    if (ghostSource == GhostSource::agentReply) {
        // An agent's reply goes into the agent's input whole, never run.
        if (!isShellForeground()) {
            const AgentInjector::Result result = AgentInjector::inject(*ghostText, injectTarget(), false);
            if (result.rejected) TWDebugLog::log("accept: agent inject rejected (" + *result.rejected + ")");
        }
        hideGhost();
        return;
    }
    const GhostAccept taken = splitGhost(*ghostText, word);
    // Naming the class calls that send directly rather than an override, so the mirror is extended
    // by hand on the next line. A mirror without a value stays that way, since appending to an
    // unknown line would not make it known.
    TerminalView::send(taken.piece);
    if (mirror_.mirror) *mirror_.mirror += taken.piece;
    // The line is no longer empty, so a next-command timer still running must find nothing to
    // propose.
    mirror_.pendingNext.reset();
    if (word && !taken.rest.empty()) {
        ghostText = taken.rest;
        drawGhost();
    } else {
        hideGhost();
    }
}

// Fills the list from menu_ and opens it at the caret, creating the view on first use. Without
// keyboard focus the view is hidden, yet the model keeps its rows.
void SuggestingTerminalView::showMenu() {
    if (window()->focusWidget() != this) {
        if (menuView_) menuView_->hide();
        return;
    }
    if (!menuView_) {
        menuView_ = new CompletionMenuView(this);
        menuView_->themeIsLight = [] { return ThemeStore::shared().theme().isLight; };
        QPointer<SuggestingTerminalView> self(this);
        // A click makes the row's remainder the ghost and accepts it whole, so it takes the same
        // path as a key press, with the same checks, counter and mirror update. A row with no
        // remainder sends nothing.
        menuView_->onPick = [self](int row) {
            if (!self || !self->menu_.pick(row)) return;
            self->ghostText = self->menuRemainder(row);
            self->ghostSource = GhostSource::mirror;
            self->acceptGhost(false);
        };
    }
    // The rows go in before the placement, which reads the view's size.
    menuView_->update(menu_.items, menu_.index);
    positionMenu();
    // positionMenu has just hidden the list if the caret's rectangle is empty; then both tests
    // fail and it stays hidden.
    if (!menuView_->isHidden() || !firstRect().isEmpty()) {
        menuView_->show();
        menuView_->raise();
    }
}

// Closes the model along with the view. Places that hide only menuView_ leave the rows and the
// selection in menu_.
void SuggestingTerminalView::hideMenu() {
    menu_.close();
    if (menuView_) menuView_->hide();
}

void SuggestingTerminalView::positionMenu() {
    if (!menuView_) return;
    const QRect caret = firstRect();
    if (caret.isEmpty()) {
        menuView_->hide();
        return;
    }
    menuView_->move(CompletionMenuView::placement(caret, menuView_->size(), rect()));
}

std::optional<std::string> SuggestingTerminalView::menuRemainder(int index) const {
    return menu_.remainder(index, mirror_.mirror);
}

// Moves the selection and redraws the ghost as what the selected row would add. A row that adds
// nothing leads drawGhost into hideGhost, which closes the list.
void SuggestingTerminalView::stepMenuSelection(bool down) {
    if (!menu_.step(down)) return;
    if (menuView_) menuView_->select(menu_.index);
    ghostText = menuRemainder(menu_.index);
    ghostSource = GhostSource::mirror;
    drawGhost();
}

// True means the key is used up. Otherwise Return goes on to run the line, and a list the user had
// moved through is closed first.
bool SuggestingTerminalView::menuTakesReturn() {
    if (!menuActive()) return false;
    const int count = static_cast<int>(menu_.items.size());
    // The row is taken only if the typed line plus the ghost still spells it out: "git ch" with
    // the ghost "eckout" matches the row "git checkout". A ghost left over from another line or
    // row fails the comparison and is not sent.
    if (menu_.navigated && menu_.index >= 0 && menu_.index < count && isShellForeground() && mirror_.mirror &&
        ghostText && menu_.items[static_cast<std::size_t>(menu_.index)].completedLine == *mirror_.mirror + *ghostText) {
        acceptGhost(false);
        return true;
    }
    if (menu_.navigated) hideMenu();
    return false;
}

// "active" and "hidden" are not opposites: a list showing a single row reports false for both.
nlohmann::json SuggestingTerminalView::menuDiagnostics() {
    return {{"active", menuActive()},
            {"hidden", !menuView_ || menuView_->isHidden()},
            {"items", menu_.items.size()},
            {"index", menu_.index},
            {"navigated", menu_.navigated},
            {"ghost", ghostText.value_or("")},
            {"ghostHidden", !ghostLayer_ || ghostLayer_->isHidden()},
            {"ghostSource", telemetryName(ghostSource)},
            {"usesRenderThread", usesRenderThread()},
            {"ghostZ", layerAboveGLSurface(ghostLayer_)},
            {"firstResponder", window()->focusWidget() == this},
            {"menuEnabled", AppSettings::completionMenuEnabled()}};
}

// The timer carries the generation it was armed with, which lets runNextGhost see whether more
// output came in the meantime.
void SuggestingTerminalView::armNextGhost(int delayMs) {
    const std::int64_t generation = nextGhostGen_;
    QPointer<SuggestingTerminalView> self(this);
    QTimer::singleShot(delayMs, this, [self, generation] {
        if (self) self->runNextGhost(generation);
    });
}

void SuggestingTerminalView::runNextGhost(std::int64_t generation) {
    if (generation != nextGhostGen_) {
        // Output arrived during the wait, so only the missing quiet time is waited for: 120 ms
        // after the last chunk gives 350 - 120 = 230 ms, while 340 ms would give 10 and is raised
        // to 50.
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now() - activity_.lastChunkAt);
        armNextGhost(std::max<int>(minRearmMs, nextGhostQuietMs - static_cast<int>(quiet.count())));
        return;
    }
    // Released before the checks below, so that later output can arm a new timer even when this
    // proposal is not shown.
    nextGhostArmed_ = false;
    // The world may have changed during the wait. A proposal needs a known and still empty line at
    // the shell, so anything typed since Enter rules it out.
    if (!isShellForeground() || !AppSettings::ghostEnabled() || !mirror_.pendingNext || !mirror_.mirror ||
        !mirror_.mirror->empty() || hasMarkedText())
        return;
    if (isSecretInput() || mirror_.ghostDisabledForSession) return;
    TWDebugLog::log("nextGhost: " + CommandLineMirror::logText(mirror_.pendingNext));
    ghostText = mirror_.pendingNext;
    ghostSource = GhostSource::nextCommand;
    drawGhost();
}

// Runs after each settled piece of output. The refresh flag is used up by one scheduled refresh; a
// pending next command has its quiet time started over.
void SuggestingTerminalView::ghostAfterOutput() {
    if (needsGhostTextRefresh) {
        needsGhostTextRefresh = false;
        scheduleRefreshGhost();
    }
    if (mirror_.pendingNext && mirror_.mirror && mirror_.mirror->empty()) {
        // Raising the generation is what postpones the proposal: the one timer in flight notices
        // it and re-arms itself, so a long stream of output does not start a timer for each chunk.
        ++nextGhostGen_;
        if (!nextGhostArmed_) {
            nextGhostArmed_ = true;
            armNextGhost(nextGhostQuietMs);
        }
    }
}

void SuggestingTerminalView::terminalScrolled(int yDisp, bool back) {
    // The gutter redraws in the follow-up of the scroll notice this queues.
    LocalProcessTerminalView::terminalScrolled(yDisp, back);
    features_.scroll();
    ime_->invalidatePosition();
    // Only leaving the bottom or returning to it matters to the ghost; scrolling further within
    // the history ends here.
    if (back == wasScrolledBack_) return;
    wasScrolledBack_ = back;
    // On the way up, drawGhost is called for its suppress step, which hides the layers and keeps
    // the text. On the way down a refresh decides afresh what to show.
    if (back && ghostText)
        drawGhost();
    else if (!back)
        scheduleRefreshGhost();
}

void SuggestingTerminalView::noteKeyForMendlet(QKeyEvent* event) {
    const auto record = ansiloom::view::KeyRecord::from(*event);
    // A key with no matching code is passed as -1. Caps lock comes from the key record because
    // Qt's modifier flags do not include it.
    mendlet_->noteKey(codeForQtKey(event->key()).value_or(-1), flagsForQtModifiers(event->modifiers(), record.capsLock),
                      keyCharacters(*event));
}

// Expects a mouse event, as the cast is not checked. Only a left press in this view's own window
// can close the list.
void SuggestingTerminalView::noteMouseInWindow(QObject* watched, QEvent* event) {
    if (!menuView_ || menuView_->isHidden()) return;
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!widget || widget->window() != window() || mouse->button() != Qt::LeftButton) return;
    // Compared in global coordinates, since the press may have been delivered to any widget of the
    // window. A press inside the list leaves it open so that its row can be picked.
    const QRect frame(menuView_->mapToGlobal(QPoint(0, 0)), menuView_->size());
    if (!frame.contains(mouse->globalPosition().toPoint())) hideMenu();
}

std::optional<MendletInput> SuggestingTerminalView::mendletPrecedingInput() { return mendlet_->precedingInput(); }

}  // namespace tarnwick
