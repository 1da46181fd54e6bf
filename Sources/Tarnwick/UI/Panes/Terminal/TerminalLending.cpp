/*
 * Moves a terminal view out of its card and back, with a placeholder in its spot meanwhile. lend()
 * and giveBack() are a pair guarded by lentOut_, so a repeated call of either does nothing;
 * refocus() follows giveBack() and also brings the account bar up to date. Both directions find
 * the spot as the first nested layout inside the card's own.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"

#include <QFont>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeFeature.h"
#include "Tarnwick/UI/Terminal/ViewFeatureOf.h"

namespace tarnwick {

TerminalLending::TerminalLending(Pane& pane, SuggestingTerminalView* view)
    : pane_(pane), view_(view), widget_(engineView(view)) {}

void TerminalLending::lend(const std::string& placeholderKey, std::function<void()> reclaim) {
    auto* view = engineView(this->view());
    if (lentOut_ || !view) return;
    Pane& pane = pane_;
    lentOut_ = true;
    TWDebugLog::log("pane: lendView " + pane.dragID() + " (" + placeholderKey + ")");
    // Read before the view is detached, since afterwards the view no longer knows its parent.
    auto* holder = view->parentWidget();
    view->setParent(nullptr);
    if (placeholder_) placeholder_->deleteLater();
    auto* placeholder = new QWidget(holder);
    placeholder->setObjectName(QStringLiteral("lentPlaceholder"));
    placeholder->setAutoFillBackground(true);
    QPalette pal = placeholder->palette();
    pal.setColor(QPalette::Window, view->nativeBackgroundColor());
    placeholder->setPalette(pal);
    auto* column = new QVBoxLayout(placeholder);
    auto* label = new PlainLabel(L10n::shared().text(placeholderKey), placeholder);
    QFont font = label->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(label, 0, Qt::AlignCenter);
    if (reclaim) {
        column->addSpacing(12);
        auto* reclaimButton = new QPushButton(L10n::shared().text("pane.reclaimFromIPhone"), placeholder);
        reclaimButton->setObjectName(QStringLiteral("reclaimFromIPhone"));
        // The pane is the connection's context, so the callback cannot run once the pane is
        // destroyed.
        QObject::connect(reclaimButton, &QPushButton::clicked, &pane, std::move(reclaim));
        column->addWidget(reclaimButton, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    if (auto* layout = holder ? holder->layout() : nullptr) {
        // The view sat in the card's column in a holder layout of its own.
        for (int i = 0; i < layout->count(); ++i)
            if (auto* inner = layout->itemAt(i)->layout()) {
                inner->addWidget(placeholder);
                break;
            }
    }
    // Qt does not show a child added to a parent that is already visible, so it has to be shown
    // explicitly.
    placeholder->show();
    placeholder_ = placeholder;
    PaneAccountBarController::refresh(pane);
}

void TerminalLending::giveBack() {
    auto* view = engineView(this->view());
    if (!lentOut_ || !view) return;
    Pane& pane = pane_;
    lentOut_ = false;
    // The remote mark belongs to one loan; left set, it would make the next loan look remote from
    // the start.
    lentToRemote_ = false;
    if (placeholder_) placeholder_->deleteLater();
    // Deletion waits for the event loop, so the pointer is cleared now and the next lend() does
    // not take the old placeholder for a current one.
    placeholder_ = nullptr;
    PaneContainerView* card = pane.container();
    if (auto* layout = card ? card->layout() : nullptr)
        for (int i = 0; i < layout->count(); ++i)
            if (auto* inner = layout->itemAt(i)->layout()) {
                view->setParent(card);
                inner->addWidget(view);
                break;
            }
    // Changing a widget's parent hides it in Qt, so the view must be shown again.
    view->show();
    // Comes last, once the view is back in the card's layout, because the grid is sized from the
    // view's frame and the borrower may have left another size.
    featureOf<ResizeFeature>(*view_).restoreSizeFromFrame();
}

void TerminalLending::refocus() {
    auto* view = engineView(this->view());
    if (!view) return;
    // Lending took the focus along: a window left with none gives it back, so
    // the next key typed there reaches the shell.
    if (!view->window()->focusWidget()) view->setFocus();
    PaneAccountBarController::refresh(pane_);
}

}  // namespace tarnwick
