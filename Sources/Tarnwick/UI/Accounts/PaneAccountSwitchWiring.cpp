// The pane's account switch: made with the bar, driven by its 0.5 s timer
// and the bar's choices, its background checks on the thread pool with
// their results back on the main thread.

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Accounts/AccountLogin.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"
#include "Tarnwick/UI/Accounts/PaneAccountSwitchView.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

PaneAccountBarController::~PaneAccountBarController() {
    // The pane is closing: a switch in flight logs how to resume by hand.
    if (switch_) switch_->shutdown();
}

PaneAccountSwitch::View* PaneAccountBarController::switchView() {
    SuggestingTerminalView* view = view_;
    if (!view) return nullptr;
    if (!switchView_ || !switchView_->alive() || !switchView_->is(view))
        switchView_ = std::make_unique<PaneAccountSwitchView>(*view);
    return switchView_.get();
}

void PaneAccountBarController::holdPlacement(bool hold) {
    holdPlacement_ = hold;
    if (hold) return;
    auto held = std::move(heldPlacements_);
    heldPlacements_.clear();
    for (auto& next : held) next();
}

void PaneAccountBarController::wireAccountSwitch() {
    QPointer<PaneAccountBarController> weak(this);
    switchTimer_ = new QTimer(this);
    switchTimer_->setInterval(500);
    connect(switchTimer_, &QTimer::timeout, this, [weak] {
        if (weak && weak->switch_ && !weak->timerHeld_) weak->switch_->tick();
    });

    PaneAccountSwitch::System system;
    system.setTimer = [weak](bool run) {
        if (!weak) return;
        if (run)
            weak->switchTimer_->start();
        else
            weak->switchTimer_->stop();
    };
    // The continuation goes through the application object, so a placement
    // finishing after its pane closed still releases the switch's locks.
    system.background = [weak](std::function<std::function<void()>()> job) {
        QThreadPool::globalInstance()->start([weak, job = std::move(job)] {
            auto next = job();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, next = std::move(next)] {
                    if (weak && weak->holdPlacement_ && weak->switch_ &&
                        weak->switch_->state() == PaneAccountSwitch::State::finalizing)
                        weak->heldPlacements_.push_back(next);
                    else
                        next();
                },
                Qt::QueuedConnection);
        });
    };
    system.setupInProgress = [](const std::string& dir) { return ClaudeAccountLogin::setupInProgress(dir); };
    PaneAccountSwitch::CodexSystem codex;
    codex.later = [weak](double seconds, std::function<void()> fn) {
        if (!weak) return;
        QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(seconds * 1000)), weak.data(), std::move(fn));
    };
    switch_ = std::make_unique<PaneAccountSwitch>(
        [weak]() -> PaneAccountSwitch::View* { return weak ? weak->switchView() : nullptr; },
        [weak] { return weak ? weak->pane_.dragID() : std::string(); }, system, codex);
    switch_->onChange = [weak] {
        if (weak) weak->refreshAccountBar();
    };

    PaneAccountBar* accountBar = bar_;
    if (!accountBar) return;
    // The bar's menu entries call these while they fire; the switch redraws
    // the bar (and its menu) at once, so it acts once the entry is done.
    auto later = [this](std::function<void(PaneAccountSwitch&)> act) {
        QPointer<PaneAccountBarController> weak(this);
        QMetaObject::invokeMethod(
            this,
            [weak, act = std::move(act)] {
                if (weak && weak->switch_) act(*weak->switch_);
            },
            Qt::QueuedConnection);
    };
    accountBar->onSelect = [weak, later](const PaneAccountBar::Target& target) {
        if (!weak) return;
        TWDebugLog::log("pane: accountBar select " + target.displayName + " " + weak->shortID());
        later([target](PaneAccountSwitch& sw) { sw.select(target); });
    };
    accountBar->onCancel = [later] { later([](PaneAccountSwitch& sw) { sw.cancel("ユーザー"); }); };
    accountBar->onDismissFailure = [later] {
        later([](PaneAccountSwitch& sw) {
            if (sw.state() == PaneAccountSwitch::State::failed) sw.toIdle();
        });
    };
}

}  // namespace tarnwick
