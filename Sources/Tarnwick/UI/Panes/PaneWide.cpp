// A terminal pane's wide mode: the terminal keeps the width of the screen
// inside a sideways viewport, so a program that needs many columns gets them
// in a narrow pane. The header's button and the row menu switch it; the
// saved layout keeps it.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneButtons.h"
#include "Tarnwick/UI/Panes/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/WideTerminalScroll.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

// The whole screen in device-independent pixels, including areas taken by panels; none without a
// screen.
std::optional<int> screenWidth(const QScreen* screen) {
    if (!screen) return std::nullopt;
    return screen->geometry().width();
}

}  // namespace

bool Pane::contentWideMode() const { return terminal_->wide().on; }
QToolButton* Pane::wideButton() const { return terminal_->wide().button; }
WideTerminalScroll* Pane::wideScroll() const { return terminal_->wide().scroll; }

// Finds the layout by what it contains. In wide mode the view sits inside the scroll, so the
// layout is recognised by the scroll instead. Null when neither is found, and setContentWide()
// then changes nothing.
QBoxLayout* Pane::terminalHolder() const {
    QLayout* column = container_ ? container_->layout() : nullptr;
    if (!column || !view()) return nullptr;
    WideTerminalScroll* scroll = wideScroll();
    for (int i = 0; i < column->count(); ++i) {
        auto* holder = qobject_cast<QBoxLayout*>(column->itemAt(i)->layout());
        if (holder && (holder->indexOf(view()) >= 0 || (scroll && holder->indexOf(scroll) >= 0))) return holder;
    }
    return nullptr;
}

// Swaps the view and the sideways scroll at the same place in the holder layout. The mode flag
// changes only after both checks have passed, so a refused switch leaves mode and widgets in
// agreement.
void Pane::setContentWide(bool on) {
    TerminalWideMode& wide = terminal_->wide();
    if (!panes::wideSwitchApplies(
            {.requested = on, .current = wide.on, .terminal = content_ == Content::terminal, .lentOut = viewLentOut_}))
        return;
    QBoxLayout* holder = terminalHolder();
    if (!holder) return;
    wide.on = on;
    std::string word;
    if (!on) {
        // The position is taken before the removal. An index of -1 becomes 0, because a negative
        // index would make the box layout append at the end.
        const int index = holder->indexOf(wide.scroll);
        // The view must be out of the scroll before that is deleted, since a widget destroys its
        // children.
        wide.scroll->release();
        holder->removeWidget(wide.scroll);
        wide.scroll->deleteLater();
        wide.scroll = nullptr;
        view()->setParent(container_);
        holder->insertWidget(std::max(index, 0), view());
        view()->show();
        word = "off";
    } else {
        const QWindow* window = container_->window() ? container_->window()->windowHandle() : nullptr;
        // The screen the window is on and the primary screen are both passed; either may be none,
        // for instance before the window has a native handle.
        const int width = panes::wideViewWidth(screenWidth(window ? window->screen() : nullptr),
                                               screenWidth(QGuiApplication::primaryScreen()));
        const int index = holder->indexOf(view());
        holder->removeWidget(view());
        auto* scroll = new WideTerminalScroll(container_);
        scroll->hold(view(), width);
        holder->insertWidget(std::max(index, 0), scroll);
        scroll->show();
        wide.scroll = scroll;
        word = "on";
    }
    // Applies the new layout now instead of at the next event, so that the viewport has its final
    // size when it is read below.
    if (container_->layout()) container_->layout()->activate();
    // The content is never narrower than the viewport: a held width of 1920 in a 600 pixel
    // viewport stays 1920 and scrolls, while a 2560 pixel viewport widens it to 2560.
    if (wide.scroll)
        wide.scroll->widget()->resize(std::max(wide.scroll->heldWidth(), wide.scroll->viewport()->width()),
                                      wide.scroll->viewport()->height());
    updateWideButton();
    TWDebugLog::log("pane: contentWide " + word + " " + dragID_ +
                    " view=" + SavedWindowsStore::rectString(view()->geometry()));
}

// The saving is done here and not in setContentWide(), so the temporary switch made by lendView()
// does not itself ask for a save.
void Pane::wideTapped() {
    setContentWide(!contentWideMode());
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

void Pane::updateWideButton() {
    const bool on = contentWideMode();
    // Does nothing while the button has not been built, so a mode change may come first.
    if (auto* button = qobject_cast<FloatingPaneButton*>(wideButton())) {
        button->setLook(on, lightThemeNow(), Lucide::unfoldHorizontal(panes::floatingIconSide, floatingIconColor()));
        button->setChecked(on);
    }
}

QToolButton* Pane::buildWideButton(QWidget* card) {
    auto* button = new FloatingPaneButton(card);
    button->setObjectName(QStringLiteral("wideButton"));
    button->setCheckable(true);
    button->setToolTip(L10n::shared().text("pane.wideTooltip"));
    QPointer<Pane> weak(this);
    connect(button, &QToolButton::clicked, this, [weak] {
        if (weak) weak->wideTapped();
    });
    // Stored before the update below, which finds the button through wideButton().
    terminal_->wide().button = button;
    updateWideButton();
    updateFloatingButtonStack();
    return button;
}

// A missing view or container counts as an empty extent; which of the two is used is decided by
// panes::splitPixels() from the kind of content.
panes::Extent Pane::splitPixels() const {
    const auto extent = [](const QWidget* w) {
        return w ? panes::Extent{static_cast<double>(w->width()), static_cast<double>(w->height())} : panes::Extent{};
    };
    return panes::splitPixels(content_ == Content::terminal, extent(view()), extent(container_), headerHeight);
}

bool Pane::splitIsWide() const { return panes::splitIsWide(splitPixels()); }

}  // namespace tarnwick
