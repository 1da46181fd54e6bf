/*
 * Shows one view per card in a vertical layout and keeps it in step with the model, the selection
 * and the theme. Change signals queue one rebuild, which reuses the view of a key that is still
 * listed, creates the missing ones, deletes the leftovers and then syncs the popovers. Taps and
 * dismissals go from the views to AgentTreeCards.
 */
#include "Tarnwick/UI/AgentTree/TreeCardColumn.h"

#include <QTimer>
#include <QVBoxLayout>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/AgentTree/TreeCardView.h"

namespace tarnwick {

TreeCardColumn::TreeCardColumn(AgentTreeCards& cards, QWidget* parent) : QWidget(parent), cards_(cards) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    column_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // Cards are inserted ahead of this stretch, so spare height collects below them.
    column_->addStretch(1);
    popovers_ = new TreeCardPopovers(cards_, this);
    // The model signals before it assigns: read it on the next turn.
    auto later = [this] {
        // Several signals in one turn share a single rebuild.
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before rebuilding, so a change signalled during the rebuild queues another
            // pass.
            rebuildQueued_ = false;
            rebuild();
        });
    };
    if (auto* model = cards_.model()) {
        for (auto signal :
             {&AgentTreeModel::subagentsChanged, &AgentTreeModel::procsChanged, &AgentTreeModel::externalCallsChanged,
              &AgentTreeModel::peerSessionsChanged, &AgentTreeModel::logTargetChanged, &AgentTreeModel::logRowsChanged,
              &AgentTreeModel::endedChanged, &AgentTreeModel::returnPulsesChanged})
            connect(model, signal, this, later);
    }
    connect(&cards_, &AgentTreeCards::selectionChanged, this, later);
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, later);
    rebuild();
}

void TreeCardColumn::rebuild() {
    const auto now = std::chrono::system_clock::now();
    const auto list = cards_.cards(now);
    std::map<std::string, TreeCardView*> kept;
    for (const TreeCard& card : list) {
        TreeCardView* view = nullptr;
        if (auto it = views_.find(card.key); it != views_.end()) {
            view = it->second;
            // Reused views leave views_, so after the loop it holds just those whose card is gone.
            views_.erase(it);
        } else {
            view = new TreeCardView(this);
            connect(view, &TreeCardView::tapped, &cards_, &AgentTreeCards::tap);
            connect(view, &TreeCardView::dismissed, &cards_, &AgentTreeCards::dismiss);
        }
        view->setCard(card, card.ring ? cards_.arrivals(card.key) : std::vector<ReceiveRing::Time>{});
        column_->removeWidget(view);
        // kept.size() is the number of cards already placed, so the layout follows the list's
        // order while old views shift down.
        column_->insertWidget(static_cast<int>(kept.size()), view, 0, Qt::AlignLeft);
        view->show();
        kept[card.key] = view;
    }
    for (auto& [key, view] : views_) delete view;
    views_ = std::move(kept);
    adjustSize();
    // Comes after views_ is replaced and the column resized: the lookup goes through view() and
    // reports the global rectangles of the current cards.
    popovers_->sync([this](const std::string& key) -> std::optional<QRect> {
        TreeCardView* v = view(key);
        if (!v) return std::nullopt;
        return QRect(v->mapToGlobal(QPoint(0, 0)), v->size());
    });
}

TreeCardView* TreeCardColumn::view(const std::string& key) const {
    auto it = views_.find(key);
    return it == views_.end() ? nullptr : it->second;
}

std::vector<TreeCardView*> TreeCardColumn::views() const {
    std::vector<TreeCardView*> out;
    // Walks the layout and not views_, which is sorted by key, to return the cards top to bottom;
    // the stretch has no widget and is skipped.
    for (int i = 0; i < column_->count(); ++i)
        if (auto* v = qobject_cast<TreeCardView*>(column_->itemAt(i)->widget())) out.push_back(v);
    return out;
}

TreePopover* TreeCardColumn::popover() const { return popovers_->popover(); }

QMessageBox* TreeCardColumn::stopDialog() const { return popovers_->stopDialog(); }

QAbstractButton* TreeCardColumn::dialogStopButton() const { return popovers_->dialogStopButton(); }

}  // namespace tarnwick
