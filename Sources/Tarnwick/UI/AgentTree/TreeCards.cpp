/*
 * Turns records of the tree model into TreeCard values that the view paints and the popovers look
 * up by key. The four builders follow one pattern: choose icon and tile, then kicker, title and
 * meta line, then the chip, and last the selected and dismissible flags from the context and the
 * record. Meta lines are lists of optional parts handed to join, so a missing value takes its
 * separator with it. Nothing is kept between calls; changing data such as elapsed time shows up
 * when a card is built again with a later now.
 */
#include "Tarnwick/UI/AgentTree/TreeCards.h"

#include <cstdio>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QTextBoundaryFinder>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

namespace {

using Time = AgentTreeRecords::Time;
// A middle dot in UTF-8 with a space on each side.
const std::string dotSep = " \xC2\xB7 ";

std::string join(const std::vector<std::optional<std::string>>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!p) continue;
        if (!out.empty()) out += dotSep;
        out += *p;
    }
    return out;
}

// Goes through QString so that letters outside ASCII are raised too, which a bytewise toupper on
// UTF-8 would not do.
std::string upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

std::string tr(const char* key) { return L10n::shared().string(key); }

AgentSpriteState spriteOf(const AgentTreeModel::AgentSpriteState& s) { return AgentSpriteState(s.key, s.since); }

// An unset selection matches no card, not even one with an empty id.
bool equals(const std::optional<std::string>& selection, const std::string& id) {
    return selection && *selection == id;
}

}  // namespace

std::string_view cardKindName(TreeCard::Kind kind) {
    switch (kind) {
        case TreeCard::Kind::subagent: return "subagent";
        case TreeCard::Kind::external: return "external";
        case TreeCard::Kind::peer: return "peer";
        case TreeCard::Kind::proc: return "proc";
    }
    return "proc";
}

// The match is case-sensitive, so "Codex" gets the neutral ink. procCard also passes agent kind
// names through here, which gives a process run by an agent the same accent as an external call to
// it.
QColor externalTint(const std::string& agent) {
    if (agent == "codex") return TreeStyle::green();
    if (agent == "gemini") return TreeStyle::cyan();
    if (agent == "claude") return TreeStyle::orange();
    return TreeStyle::ink(0.55, 0.62);
}

std::string peerTimeFmt(Time at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

// Counts below 1000 stay exact, above that one decimal is kept: 999 gives "out 999 tok", 1000
// gives "out 1.0k tok" and 1234 gives "out 1.2k tok". There is no step beyond k, so 2500000 reads
// "out 2500.0k tok".
std::optional<std::string> tokenText(std::int64_t tokensOut) {
    if (tokensOut < 1) return std::nullopt;
    if (tokensOut < 1000) return "out " + std::to_string(tokensOut) + " tok";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1fk", static_cast<double>(tokensOut) / 1000.0);
    return "out " + std::string(buffer) + " tok";
}

std::string subagentKicker(const AgentTreeModel::Subagent& sub) {
    std::string kicker = tr("tree.subagent");
    if (sub.agentType) kicker += " / " + upper(*sub.agentType);
    return kicker;
}

std::string subagentMeta(const AgentTreeModel::Subagent& sub) {
    return join({sub.name, sub.model, tokenText(sub.tokensOut)});
}

TreeCard subagentCard(const AgentTreeModel::Subagent& sub, const CardContext& context) {
    TreeCard card{.kind = TreeCard::Kind::subagent, .id = sub.id, .key = "sub-" + sub.id, .ring = true};
    CardFace& f = card.face;
    // A record in rollout format is drawn as codex whatever agent owns the tree; others take the
    // owner's kind.
    const AgentKind kind = sub.rolloutFormat ? AgentKind::codex : context.agentKind;
    f.icon = CardIcon::agent(kind, spriteOf(AgentTreeModel::spriteState(sub)));
    f.tileBackground = TreeStyle::withAlpha(TreeStyle::blue(), 0.16);
    f.kicker = subagentKicker(sub);
    // The same fallback as the popover title in TreeCardPopovers::content, so card and popover
    // carry one name. Without a description the name stands both here and in the meta line.
    f.title = sub.desc.empty() ? sub.name : sub.desc;
    f.meta = subagentMeta(sub);
    // The phase counts only while the sub-agent runs, and a missing one reads as "running". Once
    // it has ended the chip is "done", whatever phase was last recorded.
    f.chip = presentationChip(sub.running ? std::optional<std::string>(sub.phase.value_or("running"))
                                          : std::optional<std::string>("done"));
    f.selected = equals(context.logTarget, sub.id);
    f.dismissible = !sub.running;
    return card;
}

std::string externalMeta(const AgentTreeModel::ExternalAgentCall& call, Time now) {
    std::optional<std::string> elapsed;
    if (call.startedAt) elapsed = TreeStyle::fmtElapsed(*call.startedAt, call.endedAt, now);
    // The activity is dropped when the call ends, so a finished call does not go on showing its
    // last step.
    return join({call.model, call.running() ? call.activity : std::nullopt, elapsed});
}

TreeCard externalCard(const AgentTreeModel::ExternalAgentCall& call, const CardContext& context) {
    TreeCard card{.kind = TreeCard::Kind::external, .id = call.id, .key = "ext-" + call.id};
    CardFace& f = card.face;
    const QColor tint = externalTint(call.agent);
    const bool exactKind = call.agent == "claude" || call.agent == "codex" || call.agent == "gemini";
    // This test guards the dereference of agentKindFromName below: the three names it admits must
    // be ones that function knows. Any other agent gets a tinted glyph instead of a sprite.
    if (exactKind) {
        const AgentSpriteState state =
            call.running() ? AgentSpriteState("running") : AgentSpriteState("done", call.endedAt);
        f.icon = CardIcon::agent(*agentKindFromName(call.agent), state);
    } else {
        f.icon = CardIcon::glyphIcon(LucideIcon::Glyph::bot, tint);
    }
    f.tileBackground = TreeStyle::withAlpha(tint, 0.16);
    f.kicker = upper(call.agent) +
               (call.via == AgentTreeRecords::ExternalAgentCall::Via::cli ? " \xC2\xB7 CLI" : " \xC2\xB7 MCP");
    f.title = call.title;
    f.meta = externalMeta(call, context.now);
    if (call.running())
        f.chip = {tr("tree.running"), TreeStyle::blue(), TreeStyle::withAlpha(TreeStyle::blue(), 0.16), ChipKind::dot};
    else
        f.chip = {tr("tree.done"), TreeStyle::green(), TreeStyle::withAlpha(TreeStyle::green(), 0.15), ChipKind::check};
    f.selected = equals(context.selectedExternal, call.id);
    f.dismissible = !call.running();
    return card;
}

// Previews the last message: an arrow for its direction, then its first line that is not empty,
// cut at 48 characters as a reader counts them. An outgoing "\n\nHello\nWorld" gives the right
// arrow and "Hello".
std::string peerMeta(const AgentTreeModel::PeerSession& peer) {
    if (peer.messages.empty()) return {};
    const auto& last = peer.messages.back();
    // Split by user-perceived characters: a "\r\n" pair is one and no split.
    const QString text = QString::fromStdString(last.text);
    // Counting graphemes keeps an emoji sequence or a letter with combining marks whole where the
    // text is cut, which counting UTF-16 units would not.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::vector<QString> graphemes;
    int start = 0;
    // Each boundary is an offset in UTF-16 units, so the piece between two of them can be taken
    // with mid. Empty text yields no boundary beyond the start and leaves the list empty.
    for (int end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        graphemes.push_back(text.mid(start, end - start));
        start = end;
    }
    QString first;
    std::size_t taken = 0;
    bool inLine = false;
    for (const QString& g : graphemes) {
        if (g == QStringLiteral("\n")) {
            // Newlines before the first text are passed over; the first one after it ends the
            // preview.
            if (inLine) break;
            continue;
        }
        inLine = true;
        // Cut without an ellipsis: of a 60-character line the first 48 remain.
        if (taken == 48) break;
        first += g;
        ++taken;
    }
    return (last.outgoing ? "\xE2\x86\x92 " : "\xE2\x86\x90 ") + first.toStdString();
}

TreeCard peerCard(const AgentTreeModel::PeerSession& peer, const CardContext& context) {
    TreeCard card{.kind = TreeCard::Kind::peer, .id = peer.id, .key = "peer-" + peer.id};
    CardFace& f = card.face;
    f.icon = CardIcon::agent(AgentKind::claude, spriteOf(AgentTreeModel::spriteState(peer)));
    f.tileBackground = TreeStyle::withAlpha(TreeStyle::orange(), 0.16);
    f.kicker = "CLAUDE \xC2\xB7 SESSION";
    f.title = peer.id;
    f.meta = peerMeta(peer);
    f.chip = presentationChip(peer.endedAt ? std::optional<std::string>("done") : peer.activity);
    f.selected = equals(context.selectedPeer, peer.id);
    // Unlike the other kinds, a peer card can be dismissed while its session is still going.
    f.dismissible = true;
    return card;
}

// Like procFooter, but led by the detail of the agent the process runs, if it has one. A process
// without agent, pid or start time gives an empty line.
std::string procMeta(const AgentTreeModel::ChildProc& proc, Time now) {
    std::optional<std::string> detail = proc.agent ? proc.agent->detail() : std::nullopt;
    std::optional<std::string> pid =
        proc.pid ? std::optional<std::string>("PID " + std::to_string(*proc.pid)) : std::nullopt;
    std::optional<std::string> elapsed;
    if (proc.startedAt) elapsed = TreeStyle::fmtElapsed(*proc.startedAt, proc.endedAt, now);
    return join({detail, pid, elapsed});
}

std::string procFooter(const AgentTreeModel::ChildProc& proc, Time now) {
    std::optional<std::string> pid =
        proc.pid ? std::optional<std::string>("PID " + std::to_string(*proc.pid)) : std::nullopt;
    std::optional<std::string> elapsed;
    if (proc.startedAt) elapsed = TreeStyle::fmtElapsed(*proc.startedAt, proc.endedAt, now);
    return join({pid, elapsed});
}

// The order of the tests sets the priority. Ended wins over stopping, so a process that was asked
// to stop turns to "done" when it exits; stopping in turn hides both the serving and the running
// chip.
ChipValues procChip(const AgentTreeModel::ChildProc& proc) {
    using namespace TreeStyle;
    using Kind = AgentTreeRecords::ProcKind;
    if (proc.ended) return {tr("tree.done"), green(), withAlpha(green(), 0.15), ChipKind::check};
    if (!proc.stopping && (proc.kind == Kind::mcp || proc.kind == Kind::lsp))
        return {tr("tree.serving"), cyan(), withAlpha(cyan(), 0.14), ChipKind::dot};
    if (!proc.stopping) return {tr("tree.running"), blue(), withAlpha(blue(), 0.16), ChipKind::dot};
    return {tr("tree.stopping"), ink(0.38, 0.40), ink(0.10, 0.10), ChipKind::plain};
}

// MCP and LSP processes are never offered a stop, and without a pid the others are not either. The
// stopping flag is not consulted.
bool procStopOffered(const AgentTreeModel::ChildProc& proc, bool modelEnded) {
    using Kind = AgentTreeRecords::ProcKind;
    return !modelEnded && proc.pid && !proc.ended && (proc.kind == Kind::shell || proc.kind == Kind::other);
}

std::string procStopLabel(const AgentTreeModel::ChildProc& proc) {
    return tr(proc.kind == AgentTreeRecords::ProcKind::shell ? "tree.stopWarn" : "tree.stop");
}

TreeCard procCard(const AgentTreeModel::ChildProc& proc, const CardContext& context) {
    using namespace TreeStyle;
    using Kind = AgentTreeRecords::ProcKind;
    using Glyph = LucideIcon::Glyph;
    TreeCard card{.kind = TreeCard::Kind::proc, .id = proc.id, .key = "proc-" + proc.id, .ring = true};
    CardFace& f = card.face;
    // A recognised agent decides icon, tile and kicker in place of the process kind. The chip
    // further down still goes by the process kind.
    if (proc.agent) {
        const std::string shortName(agentKindName(proc.agent->kind));
        const AgentSpriteState state =
            proc.ended ? AgentSpriteState("done", proc.endedAt) : AgentSpriteState("running");
        f.icon = CardIcon::agent(proc.agent->kind, state);
        f.tileBackground = withAlpha(externalTint(shortName), 0.16);
        f.kicker = upper(shortName) + " \xC2\xB7 CLI";
    } else {
        // There is no default branch: a new ProcKind needs its own case, or its card is left
        // without icon, tile colour and kicker.
        switch (proc.kind) {
            case Kind::shell:
                f.icon = CardIcon::glyphIcon(Glyph::terminal, ink(0.55, 0.62));
                f.tileBackground = ink(0.104, 0.08);
                f.kicker = tr("tree.shell");
                break;
            case Kind::mcp:
                f.icon = CardIcon::glyphIcon(Glyph::plug, cyan());
                f.tileBackground = withAlpha(cyan(), 0.16);
                f.kicker = tr("tree.mcp");
                break;
            case Kind::lsp:
                f.icon = CardIcon::glyphIcon(Glyph::code, ink(0.55, 0.62));
                f.tileBackground = ink(0.104, 0.08);
                f.kicker = "LSP";
                break;
            case Kind::other:
                f.icon = CardIcon::glyphIcon(Glyph::box, ink(0.55, 0.62));
                f.tileBackground = ink(0.104, 0.08);
                f.kicker = tr("tree.proc");
                break;
        }
    }
    f.title = proc.title;
    f.titleMono = true;
    f.meta = procMeta(proc, context.now);
    f.chip = procChip(proc);
    f.selected = equals(context.selectedProc, proc.id);
    // A running process cannot be dismissed; the card first has to reach its ended state.
    f.dismissible = proc.ended;
    return card;
}

}  // namespace tarnwick
