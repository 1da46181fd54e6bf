/*
 * Keeps a live sprite view over the icon box of each agent row, since the delegate leaves that box
 * empty. Model changes and viewport resizes go through `scheduleSync`, which folds a burst into
 * one `sync`; scrolling calls `sync` at once so the sprites move with the rows. `sync` walks the
 * model's views, reuses or replaces the sprite stored under each row number, places it, and
 * deletes those whose row no longer needs one.
 */
#include "Tarnwick/UI/Sidebar/SidebarSprites.h"

#include <QEvent>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

namespace tarnwick {

namespace {
// The agent pane's state, looked up by id at each read: the row holds no
// pane alive. A closed pane shows the logo.
AgentSpriteState paneSpriteState(const std::string& paneID) {
    // The cast gives null for a null session as well as for one that is not a `Pane`, so one check
    // covers both.
    auto pane = std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(paneID));
    if (!pane || !pane->agent()) return AgentSpriteState("logo");
    return pane->agent()->spriteState();
}
}  // namespace

SidebarSprites::SidebarSprites(QListView* list, SidebarModel* model) : QObject(list), list_(list), model_(model) {
    connect(model_, &QAbstractItemModel::modelReset, this, &SidebarSprites::scheduleSync);
    connect(model_, &QAbstractItemModel::dataChanged, this, &SidebarSprites::scheduleSync);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &SidebarSprites::scheduleSync);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SidebarSprites::sync);
    list_->viewport()->installEventFilter(this);
}

bool SidebarSprites::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) scheduleSync();
    // The resize is only observed; the viewport still handles it.
    return QObject::eventFilter(watched, event);
}

void SidebarSprites::scheduleSync() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before `sync`, so a change raised during it can schedule another pass.
        pending_ = false;
        sync();
    });
}

AgentDotSpriteView* SidebarSprites::sprite(int row) const {
    auto it = sprites_.find(row);
    return it == sprites_.end() ? nullptr : it->second.data();
}

void SidebarSprites::sync() {
    // Forces the pending layout now; without it `visualRect` could return places from before the
    // change.
    list_->doItemsLayout();
    std::map<int, QPointer<AgentDotSpriteView>> kept;
    const auto& views = model_->views();
    for (int row = 0; row < static_cast<int>(views.size()); ++row) {
        const sidebar::RowView& v = views[static_cast<std::size_t>(row)];
        if (v.icon != sidebar::Icon::agent || !v.spriteKind) continue;
        AgentDotSpriteView* view = sprite(row);
        // Sprites are stored by row number, so after rows shift this one may belong to another
        // pane; a different kind, size or label has it rebuilt.
        if (view && (view->kind() != v.spriteKind || view->side() != v.iconSide ||
                     view->debugLabel.value_or("") != v.spriteLabel)) {
            delete view;
            view = nullptr;
        }
        if (!view) {
            // A copy, because the closure outlives `v`, which refers into a list the model
            // replaces on reset.
            const std::string pane = v.spritePane;
            view = new AgentDotSpriteView(
                v.spriteKind, v.iconSide, [pane] { return paneSpriteState(pane); }, std::nullopt, list_->viewport());
            view->debugLabel = v.spriteLabel;
            view->setToolTip(QString::fromStdString(v.iconTooltip));
        }
        const QRect r = list_->visualRect(model_->index(row));
        // For a tab row with indent 4, column 18 and side 15, x is left + 4 + 1; a 44-high row at
        // 0 has its centre at 21, so y is 21 - 7 + 1 = 15.
        view->move(r.left() + v.indent + (v.iconColumn - v.iconSide) / 2, r.center().y() - v.iconSide / 2 + 1);
        // Also shows a new sprite, as a child added to a visible parent starts hidden.
        view->setVisible(r.isValid());
        kept[row] = view;
    }
    // A sprite replaced above has already cleared its `QPointer` here, so it is not deleted twice.
    for (auto& [row, view] : sprites_)
        if (view && kept.find(row) == kept.end()) delete view.data();
    sprites_ = std::move(kept);
}

}  // namespace tarnwick
