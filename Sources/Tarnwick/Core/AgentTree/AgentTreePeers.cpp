// Peer sessions: the other agent sessions the main agent exchanges messages
// with, from its SendMessage calls and the tagged user turns it receives.

#include <signal.h>

#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentActivity/LogTail.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

namespace tarnwick {

namespace {

// Messages reach the session map peerById_ by two routes: notePeerMessage takes one at a time, and
// backfillPeerMessages replays the tail of a log through scanPeerMessages into that same method.
// publishPeerSessions then decides which sessions still live, closes old ones and copies the map
// into peerSessions_, the list that observers are told about. The map is working state, so a noted
// message shows in the list after the next publish. Dismissals are shared through dismissed_ under
// "peer-" plus the session id. The spriteState functions turn the resulting end times and sprites
// into what a card draws.
const AgentTreeModel::Time kDistantPast = AgentTreeRecords::timeFromSeconds(-62'135'596'800.0);

// "uds:/run/x/1234.sock" names the peer's process; nothing else does.
std::optional<pid_t> peerProcess(const std::optional<std::string>& address) {
    if (!address || !address->starts_with("uds:")) return std::nullopt;
    std::string_view path = std::string_view(*address).substr(4);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!name.ends_with(".sock")) return std::nullopt;
    name.remove_suffix(5);
    std::size_t digits = 0;
    // Counts digits back from the end, so a prefix is allowed: "1234.sock" and "peer-1234.sock"
    // both give 1234, while "1234-a.sock" gives nothing.
    while (digits < name.size() && name[name.size() - 1 - digits] >= '0' && name[name.size() - 1 - digits] <= '9') {
        ++digits;
    }
    // Nine digits at most keeps the value at or below 999999999, which fits a 32-bit pid and
    // cannot make stol throw.
    if (digits == 0 || digits > 9) return std::nullopt;
    long value = std::stol(std::string(name.substr(name.size() - digits)));
    // A minus sign is never among the counted digits, so what this turns away is zero, which is no
    // single process to probe.
    if (value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

}  // namespace

void AgentTreeModel::notePeerMessage(const std::string& peer, bool outgoing, const std::string& text, Time at,
                                     const std::optional<std::string>& address) {
    const std::string base = peerBaseName(peer);
    if (base.empty()) return;
    // A name arriving together with an address ties the two. If "uds:/run/x/7.sock" already has a
    // session of its own and a message then comes from "bob" at that address, the old history
    // moves under "bob", and later messages keyed by the address land there too.
    if (address && *address != base) {
        peerAliases_[*address] = base;
        if (auto known = peerById_.find(*address); known != peerById_.end()) {
            PeerSession moved = std::move(known->second);
            peerById_.erase(known);
            auto [named, fresh] = peerById_.try_emplace(base);
            if (fresh) {
                named->second.id = base;
                named->second.lastAt = moved.lastAt;
            }
            auto& session = named->second;
            session.messages.insert(session.messages.end(), moved.messages.begin(), moved.messages.end());
            // Two histories were just joined end to end, so they need sorting before the trim
            // below drops entries from the front.
            sortPeerMessages(session.messages);
            session.lastAt = std::max(session.lastAt, moved.lastAt);
        }
    }
    auto alias = peerAliases_.find(base);
    const std::string key = alias != peerAliases_.end() ? alias->second : base;
    auto [found, fresh] = peerById_.try_emplace(key);
    auto& session = found->second;
    if (fresh) {
        session.id = key;
        session.lastAt = at;
    }
    session.messages.push_back(PeerMessage{outgoing, agenttext::prefixCharacters(text, peerTextLimit), at});
    // Usually one entry over the limit, but a merge above can leave many more, so the whole excess
    // goes at once.
    if (session.messages.size() > peerMessageLimit) {
        session.messages.erase(session.messages.begin(),
                               session.messages.begin() + static_cast<std::ptrdiff_t>(session.messages.size() - peerMessageLimit));
    }
    // Replayed messages can be older than what is already known; they must not move lastAt back
    // and make the peer look quiet.
    if (at >= session.lastAt) session.lastAt = at;
    if (address) {
        session.address = address;
    } else if (key.starts_with("uds:")) {
        session.address = key;
    }
    session.endedAt.reset();
    const Time current = now();
    // Only a recent message brings back a dismissed card. Old ones replayed from the log leave the
    // dismissal in place, and the next publish drops the session again.
    if (current - at < peerReopenWindow) eraseDismissed("peer-" + key);
    if (!outgoing && current - at < resultPulseWindow) stampPulse("peer-" + key, current);
}

std::vector<AgentTreeModel::ScannedPeerMessage> AgentTreeModel::scanPeerMessages(std::string_view inTail) {
    std::vector<ScannedPeerMessage> out;
    std::size_t start = 0;
    while (start < inTail.size()) {
        auto lf = inTail.find('\n', start);
        auto line = inTail.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? inTail.size() : lf + 1;
        if (line.empty()) continue;
        // A cheap text search spares most lines the JSON parse. It may let unrelated lines
        // through, since the checks below decide on the parsed record.
        if (line.find("SendMessage") == std::string_view::npos &&
            line.find("<cross-session-message ") == std::string_view::npos &&
            line.find("<teammate-message ") == std::string_view::npos) {
            continue;
        }
        auto record = agenttext::parseJson(line);
        if (!record || !record->is_object()) continue;
        auto message = record->find("message");
        if (message == record->end() || !message->is_object()) continue;
        std::optional<Time> at;
        if (const auto* stamp = agenttext::stringMember(*record, "timestamp")) at = LogTail::parseIso8601(*stamp);
        const auto* type = agenttext::stringMember(*record, "type");
        if (!type) continue;
        auto content = message->find("content");
        if (content == message->end()) continue;
        if (*type == "assistant" && content->is_array()) {
            for (const auto& item : *content) {
                if (!item.is_object()) continue;
                const auto* itemType = agenttext::stringMember(item, "type");
                const auto* name = agenttext::stringMember(item, "name");
                auto input = item.find("input");
                if (!itemType || *itemType != "tool_use" || !name || *name != "SendMessage" || input == item.end() ||
                    !input->is_object()) {
                    continue;
                }
                const auto* to = agenttext::stringMember(*input, "to");
                const auto* text = agenttext::stringMember(*input, "message");
                if (!to || *to == "main" || !text) continue;
                out.push_back(ScannedPeerMessage{*to, true, *text, at, std::nullopt});
            }
        } else if (*type == "user" && content->is_string()) {
            if (auto parsed = parseCrossSessionMessage(content->get_ref<const std::string&>())) {
                out.push_back(ScannedPeerMessage{parsed->peer, false, parsed->body, at, parsed->address});
            }
        }
    }
    return out;
}

void AgentTreeModel::backfillPeerMessages(const std::string& path) {
    auto tail = agentfiles::readTail(path, peerBackfillWindow);
    if (!tail) return;
    std::string text = repairUtf8(tail->bytes);
    // A tail as long as the file starts at its first record, so nothing is cut off then.
    if (tail->fileSize > tail->bytes.size()) {
        // The window's first line is cut: only whole records count.
        if (auto lf = text.find('\n'); lf != std::string::npos) text.erase(0, lf + 1);
    }
    for (const auto& entry : scanPeerMessages(text)) {
        // An entry without a time counts as very old: it cannot advance lastAt of a known session,
        // undo a dismissal or cause a pulse.
        notePeerMessage(entry.peer, entry.outgoing, entry.text, entry.at.value_or(kDistantPast), entry.address);
    }
}

void AgentTreeModel::publishPeerSessions() {
    const Time current = now();
    const bool autoClose = services_.autoCloseDone();
    for (auto it = peerById_.begin(); it != peerById_.end();) {
        auto& session = it->second;
        const std::string key = "peer-" + session.id;
        if (dismissed_.contains(key)) {
            it = peerById_.erase(it);
            continue;
        }
        auto pid = peerProcess(session.address);
        bool alive;
        if (pid) {
            int probe = services_.probe(*pid);
            // EPERM means the process exists but may not be signalled, so it counts as alive.
            alive = probe == 0 || probe == EPERM;
        } else {
            // Without a pid, silence is the sole evidence: the peer is held alive until
            // peerQuietLifetime has passed since its last message.
            alive = current - session.lastAt < peerQuietLifetime;
        }
        if (alive) {
            session.endedAt.reset();
            if (pid) {
                // Cleared before the search so that a peer whose pane has gone does not keep
                // showing that pane's last state.
                session.activity.reset();
                session.sprite.reset();
                session.observedAt.reset();
                for (auto* pane : services_.sidebarOrderedPanes()) {
                    if (!pane || pane->agentPresentationPID() != *pid) continue;
                    session.activity = pane->agentPresentationActivity();
                    session.sprite = pane->agentPresentationSprite();
                    session.observedAt = timeFromSeconds(pane->agentPresentationObservedAt());
                    break;
                }
            }
        } else if (!session.endedAt) {
            session.endedAt = current;
            session.activity.reset();
            session.sprite.reset();
            session.observedAt.reset();
        }
        if (autoClose && session.endedAt && current - *session.endedAt > autoCloseAfter) {
            // Recording the dismissal keeps the card closed if old messages are replayed later.
            insertDismissed(key);
            it = peerById_.erase(it);
            continue;
        }
        ++it;
    }
    std::vector<PeerSession> list;
    list.reserve(peerById_.size());
    for (const auto& [id, session] : peerById_) list.push_back(session);
    sortPeerSessions(list);
    // An unchanged list returns here, so observers hear nothing on idle passes.
    if (list == peerSessions_) return;
    publish(peerSessions_, std::move(list), &AgentTreeModel::peerSessionsChanged);
}

void AgentTreeModel::dismissPeer(const std::string& id) {
    // Both the map and the published list lose the entry: left in the map, it would return with
    // the next publish; left in the list, it would stay visible until then.
    peerById_.erase(id);
    auto list = peerSessions_;
    if (std::erase_if(list, [&](const PeerSession& p) { return p.id == id; }) == 0) return;
    publish(peerSessions_, std::move(list), &AgentTreeModel::peerSessionsChanged);
}

AgentTreeModel::AgentSpriteState AgentTreeModel::spriteState(const PeerSession& peer) {
    // The time paired with the sprite is when the pane's state was observed for a live peer, and
    // when it ended for a finished one.
    if (!peer.endedAt) return {peer.sprite.value_or("logo"), peer.observedAt};
    return {"done", peer.endedAt};
}

AgentTreeModel::AgentSpriteState AgentTreeModel::spriteState(const Subagent& sub) {
    if (sub.running) return {sub.phase.value_or("running"), std::nullopt};
    return {"done", sub.endedAt};
}

AgentTreeModel::AgentSpriteState AgentTreeModel::mainSpriteState() const {
    // The end is tested before the pane, because a pane can still be there after its agent has
    // ended.
    if (ended_) return {"done", endedAt_};
    if (auto* pane = sourcePane_.data()) {
        return {pane->agentPresentationSprite().value_or("logo"), timeFromSeconds(pane->agentPresentationObservedAt())};
    }
    return {"logo", std::nullopt};
}

}  // namespace tarnwick
