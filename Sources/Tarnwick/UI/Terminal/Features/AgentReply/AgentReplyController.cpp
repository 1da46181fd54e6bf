/*
 * Watches an agent's pane and, once output has calmed down, offers a reply or approval chips.
 * Settled output enters at afterOutput, which tries to bring back a held reply and arms two
 * independent timers; gen_ and chipsGen_ rise with output, so a timer can tell whether more came
 * after it was set. A reply travels from runCheck through the service to presentAgentReply, and
 * ends in the view's ghost or in held_. Delayed work captures `this` along with a QPointer to the
 * view, and does nothing once the view is gone.
 */
#include "Tarnwick/UI/Terminal/Features/AgentReply/AgentReplyController.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QTimer>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/KeyInput.h"
#include "Tarnwick/Core/AgentState/AgentTurnState.h"
#include "Tarnwick/Core/Cloud/CloudSuggest.h"
#include "Tarnwick/Core/Cloud/SuggestionTelemetry.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/AgentReplyRules.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/ApprovalChipsView.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"

namespace tarnwick {

using namespace agentreply;

namespace {

int ms(double seconds) { return static_cast<int>(seconds * 1000); }

}  // namespace

AgentReplyController::AgentReplyController(TerminalFeatureHost& host)
    : TerminalFeature(keyAfterComposition | textTyped | lineSubmitted | secretInputBegan | outputSettled),
      host_(host) {}

AgentReplyController::~AgentReplyController() = default;

// Handed out by reference: an assignment here reaches every controller that has no `service` of
// its own.
AgentReplyController::ReplyService& AgentReplyController::defaultService() {
    static ReplyService service;
    return service;
}

void AgentReplyController::log(const std::string& line) { host_.log(line); }

// A line submitted to the shell leaves the held reply alone; one submitted to a program in front
// of it ends the turn the reply was meant for.
void AgentReplyController::onLineSubmitted(bool shellInFront, bool) {
    if (!shellInFront && dropHeld()) log("agentReply: drop held (submitted)");
}

// The reply shows in the view's ghost, as its own kind of suggestion.
std::optional<std::string> AgentReplyController::shownReply() const {
    const GhostFeature* ghost = GhostFeature::of(host_);
    // A ghost from another source counts as no reply, so typing over it never puts it in held_.
    if (!ghost || ghost->ghostSource != GhostSource::agentReply) return std::nullopt;
    return ghost->ghostText;
}

void AgentReplyController::showReply(const std::string& text) {
    if (GhostFeature* ghost = GhostFeature::of(host_)) ghost->showText(text, GhostSource::agentReply);
}

// Hides the ghost whatever its source, so callers ask shownReply() first.
void AgentReplyController::hideReply() {
    if (GhostFeature* ghost = GhostFeature::of(host_)) ghost->hideGhost();
}

void AgentReplyController::later(double seconds, std::function<void()> work) {
    // The view is the timer's context object, so Qt drops the call if the view is destroyed first.
    if (after)
        after(seconds, std::move(work));
    else
        QTimer::singleShot(ms(seconds), &host_.surface(), std::move(work));
}

void AgentReplyController::bump(const std::string& counter) {
    if (count)
        count(counter);
    else
        SuggestionTelemetry::shared().bump(counter);
}

ScreenLines AgentReplyController::lines() {
    ScreenLines out;
    host_.readGrid([&](ansiloom::Terminal& t) { out = GridText::visibleLines(t); });
    return out;
}

std::optional<AgentKind> AgentReplyController::kind() { return host_.foregroundAgent(); }

bool AgentReplyController::inputActivity() { return host_.agentDecision().activity == SessionActivity::input; }

// The text compared to tell whether the screen has moved on: kept when a check is armed, and read
// again before a reply is shown.
std::string AgentReplyController::stabilityTail() { return stripCaretNoise(visibleTail(lines())); }

// A missing agent or box counts as empty here, so a fresh reply is shown. tryRestoreAgentReply is
// stricter and needs a box it can find.
bool AgentReplyController::boxEmptyOrAbsent(const ScreenLines& screen, std::optional<AgentKind> agent) {
    if (!agent) return true;
    const auto box = PromptBoxDetector::probe(screen, *agent);
    return !box || box->isEmpty;
}

void AgentReplyController::afterOutput() {
    if (held_) tryRestoreAgentReply();
    scheduleAgentReplySuggestion();
    if (host_.shellForeground()) {
        hideChips();
        return;
    }
    // Each output raises the count but only one timer runs: ten outputs in a burst add ten to
    // chipsGen_ and arm once. The timer sees the difference and waits again.
    ++chipsGen_;
    if (!chipsArmed_) {
        chipsArmed_ = true;
        armApprovalChips(chipsDelaySeconds);
    }
}

// Every chunk of output asks, thousands of times a second in a burst, and
// each read opens the settings file: a switch found off is read again after
// a second (a setting turned on shows at the next output after that).
AgentReplyController::Switches AgentReplyController::switchesAfterOutput() {
    const auto now = host_.now();
    // With an off state read at 10.0 s, output at 10.4 s reuses it and output at 11.0 s reads the
    // settings again. A clock that stepped back also forces a read.
    if (offReadAt_ && now >= *offReadAt_ && now - *offReadAt_ < std::chrono::seconds(1)) return offSwitches_;
    const Switches read{AppSettings::agentReplyEnabled(), AppSettings::cloudSuggestEnabled()};
    // Only an off state is remembered; while both switches are on they are read each time, so
    // turning one off shows at the next output.
    if (read.settings && read.cloud) {
        offReadAt_.reset();
    } else {
        offReadAt_ = now;
        offSwitches_ = read;
    }
    return read;
}

void AgentReplyController::scheduleAgentReplySuggestion() {
    // Raised even when a timer is already armed or the switches are off, since a running check
    // compares against it.
    ++gen_;
    const auto [settings, cloud] = switchesAfterOutput();
    if (!settings || !cloud) {
        // loggedOff_ is never cleared, so this line appears once per controller.
        if (!loggedOff_) {
            loggedOff_ = true;
            log(std::string("agentReply: off (settings=") + (settings ? "true" : "false") +
                " cloud=" + (cloud ? "true" : "false") + ")");
        }
        return;
    }
    if (armed_) return;
    armed_ = true;
    armedTail_ = stabilityTail();
    armAgentSuggest(delayFor(kind()));
}

// Reads the settings directly, past the one-second memory of an off state, and sets a timer of its
// own even if one is running.
void AgentReplyController::fastTrackAgentSuggest() {
    if (!AppSettings::agentReplyEnabled() || !AppSettings::cloudSuggestEnabled()) return;
    ++gen_;
    armed_ = true;
    armedTail_ = stabilityTail();
    armAgentSuggest(stopHookDelaySeconds);
}

void AgentReplyController::armAgentSuggest(double seconds) {
    const long long generation = gen_;
    QPointer<QWidget> view(&host_.surface());
    later(seconds, [this, view, generation] {
        if (view) runCheck(generation);
    });
}

void AgentReplyController::runCheck(long long generation) {
    // Switched off while the timer ran: no request, and no re-arming.
    if (!AppSettings::agentReplyEnabled() || !AppSettings::cloudSuggestEnabled()) {
        armed_ = false;
        return;
    }
    const double quietNeeded = delayFor(kind());
    // New output alone does not postpone the check; the tail must also differ from the one kept at
    // arming. Otherwise an agent that keeps redrawing the same text would never be judged quiet.
    if (generation != gen_) {
        const std::string tail = stabilityTail();
        if (tail != armedTail_) {
            armedTail_ = tail;
            const double quiet = std::chrono::duration<double>(host_.now() - host_.lastOutputAt()).count();
            // Waits only for the rest of the quiet time: if 2 s are needed and the last output was
            // 1.5 s ago, 0.5 s remain. Once the time has already passed, the floor of 0.05 s
            // applies. armed_ stays true, so output in between starts no second timer.
            armAgentSuggest(std::max(quietNeeded - quiet, 0.05));
            return;
        }
    }
    // From here on, the next output may arm a new check.
    armed_ = false;
    const ScreenLines screen = lines();
    const std::optional<AgentKind> agent = kind();
    CheckFacts facts{
        .shellForeground = host_.shellForeground(),
        .markedText = host_.composing(),
        .kind = agent,
        .process = host_.foregroundProcess(),
        .explicitInputProof = hasExplicitInputProof(host_.agentTurn()),
        .activity = host_.agentDecision().activity,
        .lines = screen,
        .lastSuggestTail = lastSuggestTail_,
    };
    const CheckVerdict verdict = checkAgentReply(facts);
    if (!verdict.log.empty()) log(verdict.log);
    if (verdict.counter) bump(*verdict.counter);
    // Without a tail in the verdict there is no request, though its log line and counter have
    // already gone out.
    if (!verdict.tail || !agent) return;
    // Handed to the next check as lastSuggestTail, so the rules can recognise a screen already
    // asked about.
    lastSuggestTail_ = verdict.tail;
    // Taken from the same snapshot the check judged, not from a new read, so the reply is later
    // compared with the screen it was asked for.
    const std::string stable = stripCaretNoise(visibleTail(screen));
    QPointer<QWidget> view(&host_.surface());
    auto done = [this, view, stable](std::optional<std::string> reply) {
        if (view) presentAgentReply(std::move(reply), stable, 0);
    };
    // This controller's own service comes first, then the shared default, then the cloud client.
    if (service)
        service(*verdict.tail, *agent, std::move(done));
    else if (defaultService())
        defaultService()(*verdict.tail, *agent, std::move(done));
    else
        CloudSuggest::shared().replySuggest(*verdict.tail, *agent, std::move(done));
}

// Puts a reply through three gates: the shell or a composition must be out of the way, the screen
// must still be the one asked about, and it must stay so for a settling time.
void AgentReplyController::presentAgentReply(std::optional<std::string> reply, std::string stableTail, int attempts) {
    QPointer<QWidget> view(&host_.surface());
    if (host_.shellForeground() || host_.composing()) {
        // `attempts` counts the retries made so far: with a limit of 3, calls 0, 1 and 2 would
        // each book another and call 3 would give up.
        if (attempts >= presentAttempts) {
            log("agentReply: discard (foreground/ime not settled in 8s)");
            return;
        }
        later(presentRetrySeconds, [this, view, reply, stableTail, attempts] {
            if (view) presentAgentReply(reply, stableTail, attempts + 1);
        });
        return;
    }
    if (stabilityTail() != stableTail || !inputActivity()) {
        log("agentReply: discard (screen advanced during generation)");
        bump("denied.agentReply.stale");
        return;
    }
    if (!replyAcceptable(reply)) {
        log("agentReply: none (model declined)");
        // Only a shown reply is taken down; a ghost from another source stays.
        if (shownReply()) hideReply();
        return;
    }
    // Everything may have changed during the wait, so the tail, the activity and the composition
    // are tested again.
    later(settleSeconds, [this, view, text = *reply, stableTail] {
        if (!view) return;
        if (stabilityTail() != stableTail || !inputActivity() || host_.composing()) {
            log("agentReply: discard (settle window)");
            return;
        }
        if (boxEmptyOrAbsent(lines(), kind())) {
            log("agentReply: " + text);
            // A newly shown reply replaces an older held one, which must not come back later.
            held_.reset();
            showReply(text);
        } else {
            held_ = text;
            log("agentReply: hold (box not empty)");
        }
    });
}

void AgentReplyController::tryRestoreAgentReply() {
    // Tested now and again after a delay, so a box that is empty only for a moment during a redraw
    // does not bring the reply back.
    auto ready = [this] {
        const std::optional<AgentKind> agent = kind();
        if (!held_ || host_.shellForeground() || host_.composing() || host_.secretInput() || !agent) return false;
        const auto box = PromptBoxDetector::probe(lines(), *agent);
        return box && box->isEmpty;
    };
    if (!ready() || restoreArmed_) return;
    restoreArmed_ = true;
    QPointer<QWidget> view(&host_.surface());
    later(restoreCheckSeconds, [this, view, ready] {
        if (!view) return;
        // Cleared before the second test, so that if it fails a later output can try again.
        restoreArmed_ = false;
        if (!ready()) return;
        // ready() has just confirmed that held_ has a value. It is emptied before showing, so
        // later output does not restore the same reply twice.
        const std::string text = *held_;
        held_.reset();
        log("agentReply: restored (input box empty again)");
        showReply(text);
    });
}

void AgentReplyController::holdTypedOver() {
    if (host_.shellForeground()) return;
    const std::optional<std::string> shown = shownReply();
    if (!shown) return;
    held_ = *shown;
    log("agentReply: held (typing)");
    hideReply();
}

// The result tells onLineSubmitted whether there is anything to log.
bool AgentReplyController::dropHeld() {
    const bool had = held_.has_value();
    held_.reset();
    return had;
}

void AgentReplyController::armApprovalChips(double seconds) {
    const long long generation = chipsGen_;
    QPointer<QWidget> view(&host_.surface());
    later(seconds, [this, view, generation] {
        if (!view) return;
        // Stricter than the reply check: any output since arming postpones the chips, even if the
        // text is unchanged. If 0.4 s of quiet were needed and output came 0.1 s ago, the next
        // wait would be 0.3 s.
        if (generation == chipsGen_) {
            chipsArmed_ = false;
            refreshApprovalChips();
            return;
        }
        const double quiet = std::chrono::duration<double>(host_.now() - host_.lastOutputAt()).count();
        armApprovalChips(std::max(chipsDelaySeconds - quiet, 0.05));
    });
}

// Every case that does not end with options on screen falls through to hideChips(), so old chips
// do not outlive their prompt.
void AgentReplyController::refreshApprovalChips() {
    const AgentDecision decision = host_.agentDecision();
    const bool wanted = AppSettings::agentReplyEnabled() && !host_.shellForeground() &&
                        (decision.activity == SessionActivity::approval || host_.agentTurn().askPending) &&
                        !host_.composing();
    if (wanted) {
        const ScreenLines screen = lines();
        const std::vector<ApprovalOption> options = ApprovalOptionParser::parse(screen);
        if (!options.empty()) {
            if (!chips_) {
                chips_ = new ApprovalChipsView(&host_.surface());
                QPointer<QWidget> view(&host_.surface());
                chips_->onPick = [this, view](int index) {
                    if (view) pickApprovalChip(index);
                };
            }
            // The options go in before placing, because chipsCorner works from the chips' current
            // width and height.
            chips_->update(options);
            chips_->place(chipsCorner(screen));
            chips_->show();
            chips_->raise();
            return;
        }
    }
    hideChips();
}

// Needs chips_ to exist. Without a usable cell size it answers left, which also keeps the
// divisions below from a zero divisor.
ApprovalChipsView::Corner AgentReplyController::chipsCorner(const ScreenLines& screen) {
    const auto cell = host_.cellSize();
    if (!cell || cell->width() <= 0 || cell->height() <= 0) return ApprovalChipsView::Corner::left;
    int rows = 0, cols = 0;
    host_.readGrid([&](ansiloom::Terminal& t) {
        rows = t.rows();
        cols = t.cols();
    });
    const int margin = ApprovalChipsView::margin;
    // Turns pixels into grid cells, margin included: chips 30 high with a margin of 10 over cells
    // 20 high cover 2 rows.
    const int coveredRows = static_cast<int>(std::ceil((chips_->height() + margin) / cell->height()));
    const int coveredCols = static_cast<int>(std::ceil((chips_->width() + margin) / cell->width()));
    return ApprovalChipsView::corner(screen, rows, cols, coveredRows, coveredCols);
}

void AgentReplyController::hideChips() {
    if (chips_) chips_->hide();
}

bool AgentReplyController::chipsVisible() const { return chips_ && !chips_->isHidden(); }

void AgentReplyController::pickApprovalChip(int index) {
    if (!chipsVisible()) return;
    const std::optional<ChipAnswer> answer = chipAnswer(chips_->options(), index);
    if (!answer) return;
    // Hidden before the bytes go out, so a second click or key finds no visible chips and the
    // answer is not sent twice.
    chips_->hide();
    host_.sendBytes(answer->bytes);
    if (answer->counted) bump("accepted.approvalChip");
}

// Returning false leaves the key to others, so Ctrl with a digit is taken only while a chip for it
// is showing.
bool AgentReplyController::handleChipKey(const QKeyEvent& event) {
    if (!chipsVisible()) return false;
    // Control alone; the numeric-pad flag is ignored, Caps Lock counts.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier || ansiloom::view::KeyRecord::from(event).capsLock) return false;
    // The digit from the key: Qt gives Ctrl+3 a control character or no text.
    const int digit = event.key() - Qt::Key_0;
    // Ctrl+2 gives digit 2 and picks index 1; with a single option, 2 exceeds the count and the
    // key is not taken.
    if (digit < 1 || digit > maxChips || digit > static_cast<int>(chips_->options().size())) return false;
    pickApprovalChip(digit - 1);
    return true;
}

}  // namespace tarnwick
