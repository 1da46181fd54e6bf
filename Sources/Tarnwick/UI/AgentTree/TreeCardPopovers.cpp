/*
 * Brings the open popovers and the stop dialog into line with the state held by AgentTreeCards
 * whenever the host calls sync. The popover pass closes what is no longer wanted or whose record
 * changed, then opens what is wanted and missing, so a changed record is closed and rebuilt within
 * one call. A change is found by comparing a JSON signature of the record with the one stored when
 * its popover opened. User actions go back to AgentTreeCards through popoverClosed, requestStop
 * and answerStop.
 */
#include "Tarnwick/UI/AgentTree/TreeCardPopovers.h"

#include <chrono>

#include <QPushButton>

#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "TarnwickBase/JsonBytes.h"

namespace tarnwick {

TreeCardPopovers::TreeCardPopovers(AgentTreeCards& cards, QWidget* owner)
    : QObject(owner), cards_(cards), owner_(owner) {}

void TreeCardPopovers::sync(const Anchor& anchor) {
    syncPopovers(anchor);
    syncDialog();
}

// Walks the map in key order, so with several open an "ext-" popover is returned before a "sub-"
// one. Entries whose widget has been destroyed are skipped, as their QPointer reads null.
TreePopover* TreeCardPopovers::popover() const {
    for (const auto& [key, p] : popovers_)
        if (p) return p;
    return nullptr;
}

QWidget* TreeCardPopovers::content(AgentTreeCards& cards, const std::string& key, AgentTreeRecords::Time now) {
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
                // The stop callback may run after the cards object or this record is gone, so it
                // holds a guarded pointer and its own copy of the id.
                QPointer<AgentTreeCards> owner(&cards);
                return procPopover(p, model->ended(), now, [owner, id = p.id] {
                    if (owner) owner->requestStop(id);
                });
            }
            break;
    }
    return nullptr;
}

// Must cover what content() takes from the model for the same kind, or an open popover would stay
// outdated. No clock goes in, so passing time alone rebuilds nothing. A vanished record leaves j
// null, whose text differs from the stored one and so gets the popover closed.
std::string TreeCardPopovers::signature(const std::string& key) const {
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
    return base::dumpRepaired(j);
}

void TreeCardPopovers::syncPopovers(const Anchor& anchor) {
    std::map<std::string, bool> wanted;
    // A selected card without a rectangle is not wanted, so its popover closes while the card is
    // off screen.
    for (const auto& key : cards_.openPopovers())
        if (anchor(key)) wanted[key] = true;
    for (auto it = popovers_.begin(); it != popovers_.end();) {
        const bool stale = it->second && shown_[it->first] != signature(it->first);
        // A stale entry is erased even though it is still wanted, which lets the loop below build
        // it anew from the current record.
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
        QWidget* body = content(cards_, key, std::chrono::system_clock::now());
        if (!body) continue;
        auto* popover = new TreePopover(key, body, owner_);
        connect(popover, &TreePopover::dismissed, &cards_, &AgentTreeCards::popoverClosed);
        // The anchor is asked a second time and dereferenced, so it must answer for a key the same
        // way throughout one sync.
        popover->showUnder(*anchor(key));
        popovers_[key] = popover;
        shown_[key] = signature(key);
    }
}

void TreeCardPopovers::syncDialog() {
    const auto& copy = cards_.confirmingStopProc();
    if (!copy) {
        if (dialog_) {
            // The finished handler is cut off first, so closing the box from here does not reach
            // answerStop.
            dialog_->disconnect(this);
            dialog_->close();
            dialog_->deleteLater();
        }
        return;
    }
    if (dialog_) return;
    auto& l10n = L10n::shared();
    auto* box = new QMessageBox(owner_);
    // The text carries a process title, which Qt could otherwise take for rich text.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    const QString title = QString::fromStdString(l10n.format("tree.stopConfirmTitle", {copy->title}));
    box->setWindowTitle(title);
    box->setText(title);
    setPlainInformativeText(*box, l10n.text("tree.stopConfirmMsg"));
    QAbstractButton* stop = box->addButton(l10n.text("tree.stop"), QMessageBox::DestructiveRole);
    QAbstractButton* cancel = box->addButton(l10n.text("common.cancel"), QMessageBox::RejectRole);
    // Both Enter and Escape lead to cancel, so stopping takes a deliberate choice.
    box->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    box->setEscapeButton(cancel);
    dialog_ = box;
    dialogStop_ = stop;
    connect(box, &QMessageBox::finished, this, [this, box, stop] {
        const bool confirmed = box->clickedButton() == stop;
        // Cleared before answerStop, so a sync reached from there finds no dialog still recorded.
        dialog_ = nullptr;
        dialogStop_ = nullptr;
        cards_.answerStop(confirmed);
    });
    box->open();
}

}  // namespace tarnwick
