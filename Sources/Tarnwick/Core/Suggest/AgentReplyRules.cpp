/*
 * These functions turn screen lines and agent signals into decisions, and the caller does the
 * waiting, sending and typing. checkAgentReply is the centre: it refuses in a fixed order, each
 * later test relying on the earlier ones, and returns a tail from suggestTail when the service
 * should be asked. The chip functions take the parsed approval options and give a title or the key
 * bytes that answer the menu. Nothing is remembered between calls, so the previous tail has to
 * come in with the facts.
 */
#include "Tarnwick/Core/Suggest/AgentReplyRules.h"

#include <cstdlib>

#include <QList>
#include <QString>

#include "Tarnwick/Core/AgentState/AgentTurnState.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"
#include "Tarnwick/Core/Suggest/QuestionDetector.h"

namespace tarnwick::agentreply {

namespace {

// Both lists are searched one UTF-16 unit at a time, so every glyph in them must fit in a single
// unit; one outside the Basic Multilingual Plane would never be matched as a whole.
const QString caretNoise = QStringLiteral("▌█▉▊▋▍▎▏✳✻✢✶✽·∗⏺");
const QString boxDrawing = QStringLiteral("─━│┃╭╮╰╯┌┐└┘├┤▁▔═║╔╗╚╝");

ScreenLines lastLines(const ScreenLines& lines, std::size_t n) {
    // The min keeps the start inside the vector: with 5 lines and n = 14 all 5 are returned.
    return ScreenLines(lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end());
}

std::string joined(const ScreenLines& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// The line's last 40 characters, quoted and escaped for a log line.
std::string quotedTail(const std::string& line) {
    QString text = QString::fromStdString(line);
    const QList<uint> points = text.toUcs4();
    // The cut counts code points rather than UTF-16 units, so it cannot split a surrogate pair.
    if (points.size() > 40)
        text = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + points.size() - 40, 40);
    std::string out = "\"";
    for (char c : text.toStdString()) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

double delayFor(std::optional<AgentKind> kind) {
    // An empty optional never equals codex, so an unknown agent gets the default delay.
    return kind == AgentKind::codex ? codexDelaySeconds : defaultDelaySeconds;
}

// Two frames of one animation should compare equal: "✻ Working 12s" and "✶ Working 13s" both
// become " Working s". As digits go everywhere, screens that differ only in a number look the same
// too.
std::string stripCaretNoise(std::string_view text) {
    QString out;
    for (const uint cp : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4()) {
        const char32_t c = cp;
        if (c >= 0x2800 && c <= 0x28FF) continue;
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Number_DecimalDigit || category == QChar::Number_Letter ||
            category == QChar::Number_Other)
            continue;
        if (c <= 0xFFFF && caretNoise.contains(QChar(static_cast<char16_t>(c)))) continue;
        out += QString::fromUcs4(&c, 1);
    }
    return out.toStdString();
}

std::string visibleTail(const ScreenLines& lines) { return joined(lastLines(lines, stabilityLines)); }

std::string suggestTail(const ScreenLines& lines) {
    ScreenLines kept;
    for (const std::string& line : lastLines(lines, suggestLines)) {
        QString text = QString::fromStdString(line);
        QString plain;
        // Borders go before trimming, so "│ yes │" becomes "yes" and a line made of "─" alone
        // becomes empty and is dropped.
        for (const QChar c : text)
            if (!boxDrawing.contains(c)) plain += c;
        plain = plain.trimmed();
        if (!plain.isEmpty()) kept.push_back(plain.toStdString());
    }
    const QString all = QString::fromStdString(joined(kept));
    const QList<uint> points = all.toUcs4();
    if (points.size() <= static_cast<qsizetype>(maxSuggestCharacters)) return all.toStdString();
    // The end is kept because the newest text is at the bottom: of 1,500 code points the first 300
    // are skipped.
    const auto from = points.size() - static_cast<qsizetype>(maxSuggestCharacters);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + from,
                             static_cast<qsizetype>(maxSuggestCharacters))
        .toStdString();
}

bool hasExplicitInputProof(const AgentTurnState& turn) {
    // A title that is not busy counts only once it has shown busy; one that never did proves
    // nothing here. Each of the other signals is enough alone.
    return turn.askPending || turn.progressBusy == false || turn.agentEventBusy == false ||
           (turn.titleBusy == false && turn.titleShowedBusyOnce);
}

std::string_view activityName(SessionActivity activity) {
    switch (activity) {
        case SessionActivity::idle: return "idle";
        case SessionActivity::thinking: return "thinking";
        case SessionActivity::running: return "running";
        case SessionActivity::input: return "input";
        case SessionActivity::stalled: return "stalled";
        case SessionActivity::approval: return "approval";
    }
    return "idle";
}

// The order decides which reason is logged and counted when several apply. A shell in front or
// text being composed ends the check with an empty verdict, without log or counter.
CheckVerdict checkAgentReply(const CheckFacts& f) {
    if (f.shellForeground || f.markedText) return {};
    if (!f.kind)
        return {.log = "agentReply: skip (no agent kind, proc=" + f.process.value_or("nil") + ")",
                .counter = "denied.agentReply.noKind"};
    const AgentKind kind = *f.kind;
    const std::string name(agentKindName(kind));
    const std::optional<PromptBoxDetector::Box> box = PromptBoxDetector::probe(f.lines, kind);
    // For Claude and Gemini an input box that was found and is empty can stand in for an explicit
    // signal. Other agents need explicitInputProof, whatever the box shows.
    const bool boxProof = (kind == AgentKind::claude || kind == AgentKind::gemini) && box && box->isEmpty;
    if (!AgentCapability::allowsInlineGhost(kind, f.explicitInputProof || boxProof))
        return {.log = "agentReply: skip (no proven input for " + name + ")", .counter = "denied.agentReply.noProof"};
    // Text in the box refuses even when input is proven, so no suggestion competes with what is
    // already typed. A box that was not found does not refuse.
    if (box && !box->isEmpty)
        return {.log = "agentReply: skip (box not empty)", .counter = "denied.agentReply.boxTyped"};
    if (f.activity != SessionActivity::input)
        return {.log = "agentReply: skip (activity=" + std::string(activityName(f.activity)) + ")",
                .counter = "denied.agentReply.activity"};
    if (!ApprovalOptionParser::parse(f.lines).empty())
        return {.log = "agentReply: skip (options on screen — chips の担当)", .counter = "denied.agentReply.options"};
    if (!QuestionDetector::endsWithQuestion(f.lines, kind)) {
        std::string tail;
        for (const std::string& line : QuestionDetector::messageTail(f.lines, kind))
            tail += (tail.empty() ? "" : " | ") + quotedTail(line);
        return {.log = "agentReply: skip (not a question) 末尾=" + tail, .counter = "denied.agentReply.notQuestion"};
    }
    std::string tail = suggestTail(f.lines);
    if (tail.empty()) return {.log = "agentReply: skip (tail empty)"};
    // With no earlier tail the comparison is false, so a first check goes through. A repeat is
    // caught only when the caller passes back the tail it last used.
    if (tail == f.lastSuggestTail) return {.log = "agentReply: skip (tail unchanged)"};
    // The log is built while tail still holds its text; the return below moves it out.
    const std::string log =
        "agentReply: try (" + name + " tail=" + std::to_string(QString::fromStdString(tail).toUcs4().size()) + "ch)";
    return {.tail = std::move(tail), .log = log};
}

bool replyAcceptable(const std::optional<std::string>& reply) {
    return reply && CommandSafety::isCleanSingleLine(*reply, maxReplyBytes);
}

std::string chipTitle(int index, std::string_view label) {
    const QList<uint> points = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).toUcs4();
    std::string shown(label);
    if (points.size() > static_cast<qsizetype>(maxChipLabelCharacters))
        shown = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                  static_cast<qsizetype>(maxChipLabelCharacters))
                    .toStdString() +
                "…";
    // The index is 0-based and the shown key 1-based: index 0 is "Ctrl+1".
    return "Ctrl+" + std::to_string(index + 1) + "  " + shown;
}

std::optional<ChipAnswer> chipAnswer(const std::vector<ApprovalOption>& options, int index) {
    if (index < 0 || index >= static_cast<int>(options.size())) return std::nullopt;
    const ApprovalOption& chosen = options[static_cast<std::size_t>(index)];
    // A yes/no choice has no marker to move, so its label is typed: "y" and a CR.
    if (!chosen.number) return ChipAnswer{.bytes = chosen.label + "\r", .counted = false};
    // If no option carries the marker, steps are counted from the first one.
    int marked = 0;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].selected) {
            marked = static_cast<int>(i);
            break;
        }
    const int steps = index - marked;
    std::string bytes;
    // Cursor up is ESC [ A and cursor down ESC [ B. With the marker on index 0, choosing index 2
    // sends two downs and a CR; from index 2 to 0 it sends two ups and a CR. Choosing the marked
    // option sends the CR alone.
    for (int i = 0; i < std::abs(steps); ++i) bytes += steps < 0 ? "\x1b[A" : "\x1b[B";
    return ChipAnswer{.bytes = bytes + "\r", .counted = true};
}

}  // namespace tarnwick::agentreply
