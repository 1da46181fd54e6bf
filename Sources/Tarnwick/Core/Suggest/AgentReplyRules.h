#pragma once
// The rules behind a suggested reply to a waiting agent and the approval
// chips: which screen texts are compared and sent, when a check refuses and
// why, and which keys answer an approval menu. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentState/AgentActivity.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Suggest/ApprovalOptionParser.h"

namespace tarnwick {

class AgentTurnState;

namespace agentreply {

// Quiet time before the check: Codex redraws for longer after its turn.
inline constexpr double codexDelaySeconds = 2.0;
inline constexpr double defaultDelaySeconds = 0.8;
inline constexpr double stopHookDelaySeconds = 0.3;
inline constexpr double settleSeconds = 0.12;
inline constexpr double presentRetrySeconds = 0.5;
inline constexpr int presentAttempts = 16;
inline constexpr double restoreCheckSeconds = 0.3;
inline constexpr std::size_t maxReplyBytes = 512;
inline constexpr std::size_t stabilityLines = 24;
inline constexpr std::size_t suggestLines = 14;
inline constexpr std::size_t maxSuggestCharacters = 1200;

double delayFor(std::optional<AgentKind> kind);

// Without what changes while the agent merely animates: block cursors,
// spinner glyphs, every number character and Braille patterns.
std::string stripCaretNoise(std::string_view text);
// The last 24 lines joined with "\n".
std::string visibleTail(const ScreenLines& lines);
// What the service is given: the last 14 lines without box drawing, trimmed,
// blank ones dropped, at most the last 1,200 characters.
std::string suggestTail(const ScreenLines& lines);

// The agent signalled that it waits for input.
bool hasExplicitInputProof(const AgentTurnState& turn);

std::string_view activityName(SessionActivity activity);

struct CheckFacts {
    bool shellForeground = false;
    bool markedText = false;
    std::optional<AgentKind> kind;
    std::optional<std::string> process;  // for the log when no agent is known
    bool explicitInputProof = false;
    SessionActivity activity = SessionActivity::idle;
    ScreenLines lines;
    std::optional<std::string> lastSuggestTail;
};

struct CheckVerdict {
    // Set when the service is to be asked: the tail to send.
    std::optional<std::string> tail;
    // Empty for the silent stop.
    std::string log;
    std::optional<std::string> counter;
};

// The check's refusals in order, after the screen settled.
CheckVerdict checkAgentReply(const CheckFacts& facts);

// A reply fit to show: one clean line of at most 512 bytes.
bool replyAcceptable(const std::optional<std::string>& reply);

// --- Approval chips
inline constexpr int maxChips = 3;
inline constexpr std::size_t maxChipLabelCharacters = 38;
inline constexpr double chipsDelaySeconds = 0.4;

// "Ctrl+1  Yes", the label cut at 38 characters with "…".
std::string chipTitle(int index, std::string_view label);

struct ChipAnswer {
    std::string bytes;
    bool counted = false;  // "accepted.approvalChip"
};
// The keys that move the agent's own selection to option `index` and
// confirm it; the label and a CR for a yes/no prompt. Nothing when the
// index is out of range.
std::optional<ChipAnswer> chipAnswer(const std::vector<ApprovalOption>& options, int index);

}  // namespace agentreply
}  // namespace tarnwick
