/*
 * Decodes call arguments, converts times and puts the tree's lists in display order. The functions
 * keep no state: the caller passes the lists, the pulse map and "now", and the lists are changed
 * in place. Card orderings look up pulses by a prefix plus the card's id, so whoever records a
 * pulse must build the same key. All sorts are stable, which keeps equal cards from swapping
 * places between refreshes.
 */
#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

#include <algorithm>
#include <charconv>

#include "Tarnwick/Core/AgentActivity/Json5.h"

namespace tarnwick {

std::optional<AgentTreeRecords::ClaudeCallArguments> AgentTreeRecords::ClaudeCallArguments::decodeJson5(
    std::string_view text) {
    auto value = json5::decode(text);
    if (!value || !value->is_object())
        return std::nullopt;
    auto prompt = value->find("prompt");
    if (prompt == value->end() || !prompt->is_string())
        return std::nullopt;
    ClaudeCallArguments args;
    args.prompt = prompt->get<std::string>();
    // Returns false only for a value of the wrong type, which fails the whole decode.
    // {"prompt":"hi","model":null} decodes with no model, while "model":3 gives nullopt.
    auto optionalText = [&](const char* key, std::optional<std::string>& field) {
        auto it = value->find(key);
        if (it == value->end() || it->is_null())
            return true;
        if (!it->is_string())
            return false;
        field = it->get<std::string>();
        return true;
    };
    if (!optionalText("model", args.model) || !optionalText("sessionId", args.sessionId) ||
        !optionalText("cwd", args.cwd))
        return std::nullopt;
    return args;
}

AgentTreeRecords::Time AgentTreeRecords::timeFromSeconds(double seconds) {
    // system_clock counts nanoseconds in 64 bits: about 292 years either way.
    constexpr double limit = 9.0e9;
    // NaN is the only value unequal to itself. It must go before the clamp, which would let it
    // through to an integer conversion with no defined result.
    if (!(seconds == seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -limit, limit);
    return Time(std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(seconds)));
}

double AgentTreeRecords::secondsSince1970(Time time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::int64_t AgentTreeRecords::todoOrderValue(std::string_view id) {
    std::string_view text = id;
    // from_chars takes a minus sign but not a plus.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    std::size_t firstDigit = !text.empty() && text[0] == '-' ? 1 : 0;
    if (firstDigit >= text.size() || text[firstDigit] < '0' || text[firstDigit] > '9')
        return 0;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up: "+12" gives 12 and "007" gives 7, but "12a" stops early
    // and gives 0.
    if (ec != std::errc() || end != text.data() + text.size())
        return 0;  // not a number, or too large for 64 bits
    return value;
}

void AgentTreeRecords::sortTodos(std::vector<Todo>& todos) {
    // Compares numbers, not text, so "9" comes before "10". Ids that count as 0 stay in their
    // given order, ahead of the positive ones.
    std::stable_sort(todos.begin(), todos.end(), [](const Todo& a, const Todo& b) {
        return todoOrderValue(a.id) < todoOrderValue(b.id);
    });
}

bool AgentTreeRecords::pulseFresh(const Pulses& pulses, std::string_view key, Time now) {
    auto it = pulses.find(key);
    // The window is half open: a pulse 2499 ms old is fresh, one of 2500 ms is not.
    return it != pulses.end() && now - it->second < onStageWindow;
}

namespace {

// A missing start counts as the earliest possible time.
ActivityTime startOrEarliest(const std::optional<ActivityTime>& t) {
    // Newest-first sorting thus puts cards without a start last in their group.
    return t.value_or(ActivityTime::min());
}

}  // namespace

void AgentTreeRecords::sortSubagents(std::vector<Subagent>& list, const Pulses& pulses, Time now) {
    // With one fixed `now`, a card can't change group halfway through the sort, which would break
    // the comparator's ordering. A finished card whose result came back 1 s ago still ranks with
    // the running ones.
    auto onStage = [&](const Subagent& s) { return s.running || pulseFresh(pulses, "sub-" + s.id, now); };
    std::stable_sort(list.begin(), list.end(), [&](const Subagent& a, const Subagent& b) {
        bool sa = onStage(a), sb = onStage(b);
        if (sa != sb)
            return sa;
        return startOrEarliest(a.startedAt) > startOrEarliest(b.startedAt);
    });
}

void AgentTreeRecords::sortExternalCalls(std::vector<ExternalAgentCall>& list, const Pulses& pulses, Time now) {
    auto onStage = [&](const ExternalAgentCall& c) {
        return !c.endedAt || pulseFresh(pulses, "ext-" + c.id, now);
    };
    std::stable_sort(list.begin(), list.end(), [&](const ExternalAgentCall& a, const ExternalAgentCall& b) {
        bool sa = onStage(a), sb = onStage(b);
        if (sa != sb)
            return sa;
        return startOrEarliest(a.startedAt) > startOrEarliest(b.startedAt);
    });
}

void AgentTreeRecords::sortProcs(std::vector<ChildProc>& list, const Pulses& pulses, Time now) {
    auto settled = [&](const ChildProc& p) { return p.ended && !pulseFresh(pulses, "proc-" + p.id, now); };
    std::stable_sort(list.begin(), list.end(), [&](const ChildProc& a, const ChildProc& b) {
        bool sa = settled(a), sb = settled(b);
        // Reversed against the two sorts above, since the flag here marks the cards that go last.
        if (sa != sb)
            return !sa;
        // Kind outranks start time, and its order is that of the enum's values, so reordering
        // ProcKind moves the cards.
        if (a.kind != b.kind)
            return static_cast<int>(a.kind) < static_cast<int>(b.kind);
        return startOrEarliest(a.startedAt) > startOrEarliest(b.startedAt);
    });
}

void AgentTreeRecords::sortPeerSessions(std::vector<PeerSession>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const PeerSession& a, const PeerSession& b) { return a.lastAt > b.lastAt; });
}

void AgentTreeRecords::sortPeerMessages(std::vector<PeerMessage>& messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const PeerMessage& a, const PeerMessage& b) { return a.at < b.at; });
}

bool AgentTreeRecords::prunePulses(Pulses& pulses, Time now) {
    auto before = pulses.size();
    // pulseLifetime has to stay at least as long as onStageWindow, or pulses that still hold a
    // card in place would be dropped.
    std::erase_if(pulses, [&](const auto& entry) { return now - entry.second >= pulseLifetime; });
    return pulses.size() != before;
}

void AgentTreeRecords::pruneCohabSessions(std::map<std::string, CohabSession, std::less<>>& sessions, Time now) {
    std::erase_if(sessions, [&](const auto& entry) {
        // A session without an end is kept whatever its age.
        return entry.second.endedAt && now - *entry.second.endedAt >= std::chrono::seconds(3600);
    });
}

void AgentTreeRecords::removeAll(std::vector<std::string>& ids, std::string_view id) {
    // `id` must not be a view of a string inside `ids`, because erasing moves those strings while
    // the comparison still reads it.
    std::erase_if(ids, [&](const std::string& s) { return s == id; });
}

}  // namespace tarnwick
