#pragma once
// The tree's record cards as values: each builder turns one record of the
// tree model into the face of a node card, its key and what the card
// offers (dismiss, arrival ring). Pure functions of the record, the
// selections and the clock; inks follow the current terminal theme. The
// canvas and the test tool hang taps, popovers and the stop dialog on
// these (AgentTreeCards). Main thread.

#include <optional>
#include <string>

#include <QColor>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/UI/AgentTree/NodeCard.h"

namespace tarnwick {

// What a card reads besides its record.
struct CardContext {
    using Time = AgentTreeRecords::Time;
    AgentKind agentKind = AgentKind::claude;
    std::optional<std::string> logTarget{};
    std::optional<std::string> selectedExternal{};
    std::optional<std::string> selectedPeer{};
    std::optional<std::string> selectedProc{};
    bool modelEnded = false;
    Time now{};
};

struct TreeCard {
    enum class Kind { subagent, external, peer, proc };
    Kind kind = Kind::subagent;
    std::string id{};
    // "sub-", "ext-", "peer-" or "proc-" followed by the id.
    std::string key{};
    CardFace face{};
    // Sub-agent and process cards flash as results arrive.
    bool ring = false;
};

std::string_view cardKindName(TreeCard::Kind kind);

TreeCard subagentCard(const AgentTreeModel::Subagent& sub, const CardContext& context);
TreeCard externalCard(const AgentTreeModel::ExternalAgentCall& call, const CardContext& context);
TreeCard peerCard(const AgentTreeModel::PeerSession& peer, const CardContext& context);
TreeCard procCard(const AgentTreeModel::ChildProc& proc, const CardContext& context);

// The accent of a called agent by its exact short name; others get ink.
QColor externalTint(const std::string& agent);
// "HH:mm:ss" in the local time zone.
std::string peerTimeFmt(AgentTreeRecords::Time at);

// Pieces of the faces, for the popovers and the tables.
std::string subagentKicker(const AgentTreeModel::Subagent& sub);
std::string subagentMeta(const AgentTreeModel::Subagent& sub);
// "out 812 tok", "out 1.2k tok"; nothing below one token.
std::optional<std::string> tokenText(std::int64_t tokensOut);
std::string externalMeta(const AgentTreeModel::ExternalAgentCall& call, AgentTreeRecords::Time now);
std::string peerMeta(const AgentTreeModel::PeerSession& peer);
std::string procMeta(const AgentTreeModel::ChildProc& proc, AgentTreeRecords::Time now);
ChipValues procChip(const AgentTreeModel::ChildProc& proc);
// "PID 412 · 0:07", each part where present.
std::string procFooter(const AgentTreeModel::ChildProc& proc, AgentTreeRecords::Time now);
// Stop is offered for a live shell or other process with a pid while the
// model lives; its label warns for shells.
bool procStopOffered(const AgentTreeModel::ChildProc& proc, bool modelEnded);
std::string procStopLabel(const AgentTreeModel::ChildProc& proc);

}  // namespace tarnwick
