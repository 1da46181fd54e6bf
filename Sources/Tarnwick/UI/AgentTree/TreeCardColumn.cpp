#include "Tarnwick/UI/AgentTree/TreeCardColumn.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeCardView.h"

namespace tarnwick {

TreeCardColumn::TreeCardColumn(AgentTreeCards& cards, QWidget* parent) : QWidget(parent), cards_(cards) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    column_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    column_->addStretch(1);
    // The model signals before it assigns: read it on the next turn.
    auto later = [this] {
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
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
            views_.erase(it);
        } else {
            view = new TreeCardView(this);
            connect(view, &TreeCardView::tapped, &cards_, &AgentTreeCards::tap);
            connect(view, &TreeCardView::dismissed, &cards_, &AgentTreeCards::dismiss);
        }
        view->setCard(card, card.ring ? cards_.arrivals(card.key) : std::vector<ReceiveRing::Time>{});
        column_->removeWidget(view);
        column_->insertWidget(static_cast<int>(kept.size()), view, 0, Qt::AlignLeft);
        view->show();
        kept[card.key] = view;
    }
    for (auto& [key, view] : views_) delete view;
    views_ = std::move(kept);
    adjustSize();
    syncPopovers();
    syncDialog();
}

TreeCardView* TreeCardColumn::view(const std::string& key) const {
    auto it = views_.find(key);
    return it == views_.end() ? nullptr : it->second;
}

std::vector<TreeCardView*> TreeCardColumn::views() const {
    std::vector<TreeCardView*> out;
    for (int i = 0; i < column_->count(); ++i)
        if (auto* v = qobject_cast<TreeCardView*>(column_->itemAt(i)->widget())) out.push_back(v);
    return out;
}

TreePopover* TreeCardColumn::popover() const {
    for (const auto& [key, p] : popovers_)
        if (p) return p;
    return nullptr;
}

QWidget* TreeCardColumn::popoverContent(AgentTreeCards& cards, const std::string& key, AgentTreeRecords::Time now) {
    auto parsed = parseCardKey(key);
    auto* model = cards.model();
    if (!parsed || !model) return nullptr;
    const auto& [kind, id] = *parsed;
    switch (kind) {
        case TreeCard::Kind::subagent:
            for (const auto& s : model->subagents())
                if (s.id == id) return logPopover(s.desc.empty() ? s.name : s.desc, model->logRows());
            break;
        case TreeCard::Kind::external:
            for (const auto& c : model->externalCalls())
                if (c.id == id) return externalPopover(c);
            break;
        case TreeCard::Kind::peer:
            for (const auto& p : model->peerSessions())
                if (p.id == id) return peerPopover(p);
            break;
        case TreeCard::Kind::proc:
            for (const auto& p : model->procs()) {
                if (p.id != id) continue;
                QPointer<AgentTreeCards> owner(&cards);
                return procPopover(p, model->ended(), now, [owner, id = p.id] {
                    if (owner) owner->requestStop(id);
                });
            }
            break;
    }
    return nullptr;
}

std::string TreeCardColumn::signature(const std::string& key) const {
    auto parsed = parseCardKey(key);
    auto* model = cards_.model();
    if (!parsed || !model) return {};
    const auto& id = parsed->second;
    nlohmann::json j;
    switch (parsed->first) {
        case TreeCard::Kind::subagent:
            for (const auto& s : model->subagents())
                if (s.id == id) j = {activityjson::toJson(s), activityjson::toJson(model->logRows())};
            break;
        case TreeCard::Kind::external:
            for (const auto& c : model->externalCalls())
                if (c.id == id) j = activityjson::toJson(c);
            break;
        case TreeCard::Kind::peer:
            for (const auto& p : model->peerSessions())
                if (p.id == id) j = activityjson::toJson(p);
            break;
        case TreeCard::Kind::proc:
            for (const auto& p : model->procs())
                if (p.id == id) j = {activityjson::toJson(p), model->ended()};
            break;
    }
    return j.dump();
}

void TreeCardColumn::syncPopovers() {
    std::map<std::string, bool> wanted;
    for (const auto& key : cards_.openPopovers())
        if (views_.count(key)) wanted[key] = true;
    for (auto it = popovers_.begin(); it != popovers_.end();) {
        const bool stale = it->second && shown_[it->first] != signature(it->first);
        if (!it->second || !wanted.count(it->first) || stale) {
            if (it->second) it->second->closeQuietly();
            shown_.erase(it->first);
            it = popovers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [key, on] : wanted) {
        if (popovers_.count(key)) continue;
        QWidget* content = popoverContent(cards_, key, std::chrono::system_clock::now());
        if (!content) continue;
        auto* popover = new TreePopover(key, content, this);
        connect(popover, &TreePopover::dismissed, &cards_, &AgentTreeCards::popoverClosed);
        TreeCardView* anchor = views_.at(key);
        popover->showUnder(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
        popovers_[key] = popover;
        shown_[key] = signature(key);
    }
}

void TreeCardColumn::syncDialog() {
    const auto& copy = cards_.confirmingStopProc();
    if (!copy) {
        if (dialog_) {
            dialog_->disconnect(this);
            dialog_->close();
            dialog_->deleteLater();
        }
        return;
    }
    if (dialog_) return;
    auto& l10n = L10n::shared();
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    const QString title = QString::fromStdString(l10n.format("tree.stopConfirmTitle", {copy->title}));
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(l10n.text("tree.stopConfirmMsg"));
    box->setTextFormat(Qt::PlainText);
    QAbstractButton* stop = box->addButton(l10n.text("tree.stop"), QMessageBox::DestructiveRole);
    QAbstractButton* cancel = box->addButton(l10n.text("common.cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    box->setEscapeButton(cancel);
    dialog_ = box;
    dialogStop_ = stop;
    connect(box, &QMessageBox::finished, this, [this, box, stop] {
        const bool confirmed = box->clickedButton() == stop;
        dialog_ = nullptr;
        dialogStop_ = nullptr;
        cards_.answerStop(confirmed);
    });
    box->open();
}

}  // namespace tarnwick
