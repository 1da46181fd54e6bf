// Tab-wide input broadcast: the keys and pastes the user sends to one
// terminal pane of a tab go to its other terminal panes. Any of them reading
// a password, replaying kept output, showing a full-screen program or driven
// by an agent pauses the broadcast for the whole tab until it is toggled.
// Also the header's broadcast chip and the general badge.

#include <QApplication>
#include <QLabel>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/HeaderChipView.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

constexpr int badgeLeading = 8;

// Why the pane stops a broadcast, or nothing.
const char* blockReason(Pane& pane) {
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(pane);
    if (!view) return nullptr;
    if (view->agentOwned) return "agent";
    if (view->keeperReplayActive()) return "replay";
    if (view->isSecretInput()) return "secret";
    if (view->withTerminalState([&] { return view->getTerminal().isCurrentBufferAlternate(); })) return "fullscreen";
    return nullptr;
}

Pane::BroadcastState stateFor(const Session& session, const Pane& pane) {
    if (!session.broadcastEnabled || pane.content() != Pane::Content::terminal) return Pane::BroadcastState::off;
    return session.broadcastPaused ? Pane::BroadcastState::paused : Pane::BroadcastState::on;
}

void applyStates(Session& session) {
    for (const auto& p : session.panes) p->setBroadcastState(stateFor(session, *p));
}

QFont badgeFont(const QWidget& header) {
    QFont font = header.font();
    font.setPointSizeF(9.5);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

// --- Session

void Session::broadcast(Pane& from, std::span<const std::uint8_t> data) {
    if (!broadcastEnabled || broadcastPaused || data.empty()) return;
    std::vector<Pane*> targets;
    for (const auto& p : panes)
        if (p->content() == Pane::Content::terminal) targets.push_back(p.get());
    if (targets.size() < 2) return;
    for (Pane* target : targets)
        if (const char* reason = blockReason(*target)) {
            TWDebugLog::log(std::string("broadcast: paused by pane=") + target->dragID() + " (" + reason + ")");
            broadcastPaused = true;
            applyStates(*this);
            return;
        }
    for (Pane* target : targets) {
        SuggestingTerminalView* view = TerminalPaneBody::viewOf(*target);
        if (target == &from || !view) continue;
        auto& connection = view->connection();
        if (!connection.running()) continue;
        connection.write(data);
    }
}

void Session::toggleBroadcast() {
    broadcastEnabled = !broadcastEnabled;
    broadcastPaused = false;
    applyStates(*this);
    TWDebugLog::log(std::string("broadcast: ") + (broadcastEnabled ? "on" : "off") + " tab=" + dragID);
}

// --- Pane

void Pane::setBroadcastState(BroadcastState state) {
    broadcastState_ = state;
    QWidget* header = headerWidget();
    if (state == BroadcastState::off || !header) {
        delete broadcastBadge_;
        updateHeaderChipLayout();
        return;
    }
    if (!broadcastBadge_) {
        broadcastBadge_ = new HeaderChipView(QString(), badgeFont(*header), QColor(), 3, header);
        broadcastBadge_->setObjectName(QStringLiteral("broadcastChip"));
        header->installEventFilter(this);
        broadcastBadge_->show();
    }
    const bool on = state == BroadcastState::on;
    QColor fill = on ? QColor(0, 122, 255) : QColor(255, 149, 0);
    fill.setAlphaF(on ? 0.85f : 0.9f);
    broadcastBadge_->fillColor = fill;
    broadcastBadge_->setText(L10n::shared().text(on ? "broadcast.badge" : "broadcast.paused"));
    broadcastBadge_->update();
    updateHeaderChipLayout();
}

void Pane::setAuxBadge(const std::optional<std::string>& text, const QColor& color) {
    QWidget* header = headerWidget();
    if (!text || !header) {
        delete auxBadge_;
        return;
    }
    if (!auxBadge_) {
        auxBadge_ = new PlainLabel(header);
        auxBadge_->setObjectName(QStringLiteral("auxBadge"));
        auxBadge_->setFont(badgeFont(*header));
        auxBadge_->setAlignment(Qt::AlignCenter);
        auxBadge_->show();
    }
    QColor fill = color;
    fill.setAlphaF(0.85f);
    auxBadge_->setStyleSheet(QStringLiteral("QLabel { color: white; border-radius: 4px; background-color: rgba(%1, %2, "
                                            "%3, %4); }")
                                 .arg(fill.red())
                                 .arg(fill.green())
                                 .arg(fill.blue())
                                 .arg(fill.alpha()));
    auxBadge_->setText(QString::fromStdString(" " + *text + " "));
    auxBadge_->adjustSize();
    auxBadge_->move(badgeLeading, (header->height() - auxBadge_->height()) / 2);
    auxBadge_->raise();
}

}  // namespace tarnwick
