/*
 * Moves the terminal view between the card's layout and a WideTerminalScroll put at the same place
 * in that layout. set() does the whole swap and is the one place that changes on_; tapped() and
 * the two lending calls go through it. While lent_ is set, wideSwitchApplies is told so, and
 * onBeforeLend_ remembers the mode to bring back.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"

#include <algorithm>
#include <utility>

#include <QBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/WideMode.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Panes/FloatingPaneButton.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/WideTerminalScroll.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick {

namespace {

std::optional<int> wideScreenWidth(const QScreen* screen) {
    if (!screen) return std::nullopt;
    return screen->geometry().width();
}

}  // namespace

TerminalWideMode::TerminalWideMode(Pane& pane, QWidget* view) : pane_(pane), view_(view) {}

QToolButton* TerminalWideMode::button() const { return button_; }

WideTerminalScroll* TerminalWideMode::scroll() const { return scroll_; }

// Looks at the box layouts directly inside the card's layout. In wide mode the view is a child of
// the scroll area and in no box layout, so scroll_ is searched for as well.
QBoxLayout* TerminalWideMode::holder() const {
    PaneContainerView* card = pane_.container();
    QLayout* column = card ? card->layout() : nullptr;
    QWidget* view = view_;
    if (!column || !view) return nullptr;
    for (int i = 0; i < column->count(); ++i) {
        auto* holder = qobject_cast<QBoxLayout*>(column->itemAt(i)->layout());
        if (holder && (holder->indexOf(view) >= 0 || (scroll_ && holder->indexOf(scroll_) >= 0))) return holder;
    }
    return nullptr;
}

void TerminalWideMode::set(bool on) {
    if (!panes::wideSwitchApplies({.requested = on, .current = on_, .terminal = true, .lentOut = lent_})) return;
    QBoxLayout* holder = this->holder();
    QWidget* view = view_;
    PaneContainerView* card = pane_.container();
    if (!holder || !view || !card) return;
    // The lookups come first so that an early return leaves on_ and the widgets as they were.
    on_ = on;
    std::string word;
    if (!on) {
        const int index = holder->indexOf(scroll_);
        // The scroll area owns its widget, so the view must be taken out before deleteLater or it
        // would be destroyed too.
        scroll_->release();
        holder->removeWidget(scroll_);
        scroll_->deleteLater();
        scroll_ = nullptr;
        view->setParent(card);
        holder->insertWidget(std::max(index, 0), view);
        view->show();
        word = "off";
    } else {
        const QWindow* window = card->window() ? card->window()->windowHandle() : nullptr;
        const int width = panes::wideViewWidth(wideScreenWidth(window ? window->screen() : nullptr),
                                               wideScreenWidth(QGuiApplication::primaryScreen()));
        const int index = holder->indexOf(view);
        holder->removeWidget(view);
        auto* scroll = new WideTerminalScroll(card);
        scroll->hold(view, width);
        holder->insertWidget(std::max(index, 0), scroll);
        scroll->show();
        scroll_ = scroll;
        word = "on";
    }
    // The layout has to settle first, because the resize below reads the viewport's size. With
    // 1920 held, an 800 pixel viewport gives a width of 1920 and a 2560 one gives 2560.
    if (card->layout()) card->layout()->activate();
    if (scroll_)
        scroll_->widget()->resize(std::max(scroll_->heldWidth(), scroll_->viewport()->width()),
                                  scroll_->viewport()->height());
    updateButton();
    TWDebugLog::log("pane: contentWide " + word + " " + pane_.dragID() +
                    " view=" + SavedWindowsStore::rectString(view->geometry()));
}

void TerminalWideMode::tapped() {
    set(!on_);
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

void TerminalWideMode::updateButton() {
    if (auto* button = qobject_cast<FloatingPaneButton*>(button_.data())) {
        button->setLook(on_, lightThemeNow(), Lucide::unfoldHorizontal(panes::floatingIconSide, floatingIconColor()));
        button->setChecked(on_);
    }
}

void TerminalWideMode::buildButton(QWidget* card) {
    auto* button = new FloatingPaneButton(card);
    button->setObjectName(QStringLiteral("wideButton"));
    button->setCheckable(true);
    button->setToolTip(L10n::shared().text("pane.wideTooltip"));
    QPointer<Pane> weak(&pane_);
    TerminalWideMode* self = this;
    // Tied to clicked, not toggled: updateButton calls setChecked, and after a set(true) from
    // elsewhere a toggled signal would reach tapped() and switch the mode straight back.
    QObject::connect(button, &QToolButton::clicked, &pane_, [weak, self] {
        if (weak) self->tapped();
    });
    button_ = button;
    updateButton();
}

void TerminalWideMode::suspendForLending() {
    // Saved before set(false) clears on_; lent_ is raised after it so that this switch is still
    // judged as not lent.
    onBeforeLend_ = on_;
    set(false);
    lent_ = true;
}

void TerminalWideMode::resumeAfterLending() {
    lent_ = false;
    // The exchange also clears the flag, so a second resume does not switch the mode on again.
    if (std::exchange(onBeforeLend_, false)) set(true);
}

}  // namespace tarnwick
