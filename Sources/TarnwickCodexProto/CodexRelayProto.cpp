#include "TarnwickCodexProto/CodexRelayProto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include <nlohmann/json.hpp>

#include "Ansiloom/Unicode/Utf8.h"
#include "TarnwickBase/JsonFields.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick::codexproto {

using base::readValue;
using Kind = CodexRelayProto::Event::Kind;

namespace {

constexpr std::array<std::pair<Kind, std::string_view>, 7> kindNames{{
    {Kind::hello, "hello"},
    {Kind::tuiOpened, "tuiOpened"},
    {Kind::tuiClosed, "tuiClosed"},
    {Kind::threadBound, "threadBound"},
    {Kind::threadUnbound, "threadUnbound"},
    {Kind::threadRequested, "threadRequested"},
    {Kind::observationLost, "observationLost"},
}};

// Lists an event's optional fields once, for both directions.
template <typename Visitor, typename EventT>
void visitEventFields(Visitor& visit, EventT& e) {
    visit("v", e.v);
    visit("pane", e.pane);
    visit("epoch", e.epoch);
    visit("gen", e.gen);
    visit("connected", e.connected);
    visit("threadId", e.threadId);
    visit("method", e.method);
    visit("upstream", e.upstream);
    visit("requested", e.requested);
}

template <typename Visitor, typename MetaT>
void visitMetaFields(Visitor& visit, MetaT& m) {
    visit("pid", m.pid);
    visit("startSec", m.startSec);
    visit("startUsec", m.startUsec);
    visit("pane", m.pane);
    visit("protocolVersion", m.protocolVersion);
}

std::optional<nlohmann::json> parseObject(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::string> dump(const nlohmann::ordered_json& object) {
    auto text = base::dumpCompact(object);
    if (!text) return std::nullopt;
    return std::move(*text);
}

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::string> laneName(std::string_view prefix, std::string_view pane, std::string_view suffix) {
    if (!CodexRelayProto::isSafePaneId(pane)) return std::nullopt;
    std::string name;
    name.reserve(prefix.size() + pane.size() + suffix.size());
    name.append(prefix).append(pane).append(suffix);
    return name;
}

}  // namespace

std::string_view CodexRelayProto::kindName(Kind kind) {
    for (const auto& [k, name] : kindNames)
        if (k == kind) return name;
    return {};
}

std::optional<Kind> CodexRelayProto::kindFromName(std::string_view name) {
    for (const auto& [k, n] : kindNames)
        if (n == name) return k;
    return std::nullopt;
}

std::optional<std::string> CodexRelayProto::Event::encodedLine() const {
    base::FieldWriter writer;
    writer.object["type"] = std::string(kindName(type));
    visitEventFields(writer, *this);
    auto text = dump(writer.object);
    if (!text || text->size() >= maxLineBytes) return std::nullopt;
    text->push_back('\n');
    return text;
}

std::optional<CodexRelayProto::Event> CodexRelayProto::Event::decode(std::string_view line) {
    if (line.size() >= maxLineBytes) return std::nullopt;
    auto object = parseObject(line);
    if (!object) return std::nullopt;
    base::FieldReader reader(*object);
    const nlohmann::json* type = reader.find("type");
    if (!type || !type->is_string()) return std::nullopt;
    auto kind = kindFromName(type->get_ref<const std::string&>());
    if (!kind) return std::nullopt;
    Event event{.type = *kind};
    visitEventFields(reader, event);
    if (!reader.ok()) return std::nullopt;
    return event;
}

std::optional<std::string> CodexRelayProto::Meta::encoded() const {
    base::FieldWriter writer;
    visitMetaFields(writer, *this);
    return dump(writer.object);
}

std::optional<CodexRelayProto::Meta> CodexRelayProto::Meta::decode(std::string_view text) {
    auto object = parseObject(text);
    if (!object) return std::nullopt;
    base::FieldReader reader(*object);
    Meta meta;
    visitMetaFields(reader, meta);
    if (!reader.ok()) return std::nullopt;
    return meta;
}

bool CodexRelayProto::isSafePaneId(std::string_view pane) {
    return !pane.empty() && pane.size() <= maxPaneIdBytes && pane.find('/') == std::string_view::npos &&
           pane.find('\0') == std::string_view::npos && pane.find("..") == std::string_view::npos;
}

std::optional<std::string> CodexRelayProto::tuiSocketName(std::string_view pane) { return laneName("p-", pane, ".sock"); }
std::optional<std::string> CodexRelayProto::observerSocketName(std::string_view pane) {
    return laneName("o-", pane, ".sock");
}
std::optional<std::string> CodexRelayProto::metaName(std::string_view pane) { return laneName("relay-", pane, ".json"); }
std::optional<std::string> CodexRelayProto::upstreamFileName(std::string_view pane) {
    return laneName("relay-", pane, ".upstream");
}
std::optional<std::string> CodexRelayProto::homeFileName(std::string_view pane) {
    return laneName("relay-", pane, ".home");
}

std::string CodexRelayProto::defaultUpstream(std::string_view lane) { return std::string(lane) + "/a.sock"; }

std::optional<std::string> CodexRelayProto::readUpstream(std::string_view lane, std::string_view pane) {
    auto name = upstreamFileName(pane);
    if (!name) return std::nullopt;
    // A file as long as the bound is refused too.
    auto text = tarnwick::base::readWholeFile(std::string(lane) + "/" + *name, maxUpstreamFileBytes - 1);
    if (!text || !ansiloom::isValidUtf8(*text)) return std::nullopt;
    std::string_view path = trim(*text);
    if (!path.starts_with('/')) return std::nullopt;
    return std::string(path);
}

std::optional<std::pair<std::int64_t, std::int64_t>> CodexRelayProto::startFromStat(std::int32_t pid,
                                                                                    std::string_view stat,
                                                                                    std::int64_t bootTime,
                                                                                    long ticksPerSecond) {
    if (pid <= 0 || ticksPerSecond <= 0) return std::nullopt;
    // "pid (comm) state ...": comm may hold spaces and parentheses, so the
    // fields resume after the last ')'.
    std::int64_t ownPid = 0;
    auto [pidEnd, pidError] = std::from_chars(stat.data(), stat.data() + stat.size(), ownPid);
    if (pidError != std::errc() || ownPid != pid) return std::nullopt;
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // Fields 3 (state) to 22 (start time in ticks since boot).
    constexpr int startField = 22;
    int field = 2;
    std::string_view token;
    while (field < startField) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
        std::size_t end = rest.find(' ');
        token = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        ++field;
    }
    std::uint64_t ticks = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), ticks);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    const auto hz = static_cast<std::uint64_t>(ticksPerSecond);
    const std::int64_t seconds = bootTime + static_cast<std::int64_t>(ticks / hz);
    const std::int64_t micros = static_cast<std::int64_t>((ticks % hz) * 1'000'000 / hz);
    return std::pair{seconds, micros};
}

std::optional<std::pair<std::int64_t, std::int64_t>> CodexRelayProto::processStart(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    // A process's stat line is a few hundred bytes; /proc/stat grows with
    // the processor count but stays far below this on any machine.
    constexpr std::size_t procFileLimit = 1024 * 1024;
    auto stat = tarnwick::base::readWholeFile("/proc/" + std::to_string(pid) + "/stat", procFileLimit);
    auto system = tarnwick::base::readWholeFile("/proc/stat", procFileLimit);
    if (!stat || !system) return std::nullopt;
    std::size_t at = system->find("\nbtime ");
    if (at == std::string::npos) return std::nullopt;
    std::string_view digits = std::string_view(*system).substr(at + 7);
    std::int64_t bootTime = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bootTime);
    if (error != std::errc()) return std::nullopt;
    return startFromStat(pid, *stat, bootTime, ::sysconf(_SC_CLK_TCK));
}

bool CodexRelayProto::relayAlive(const Meta& meta) {
    auto start = processStart(meta.pid);
    return start && start->first == meta.startSec && start->second == meta.startUsec;
}

}  // namespace tarnwick::codexproto
