#pragma once
// The vocabulary shared by the Codex relay daemon and the application: lane
// file names, the relay's meta file, the retarget file, the observer event
// lines and the process identity test. No state; nothing here throws.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::codexproto {

struct CodexRelayProto {
    static constexpr std::int64_t version = 3;
    // One event line, line feed included; the observer reads lines of at most
    // this size, so an encoded event's JSON must stay below it.
    static constexpr std::size_t maxLineBytes = 0x10000;
    // A retarget file holds one socket path; anything this long is not one.
    static constexpr std::size_t maxUpstreamFileBytes = 4096;
    // Pane ids go into lane file names: longer ones would push socket paths
    // past the address limit, and "/", NUL or ".." would leave the lane.
    static constexpr std::size_t maxPaneIdBytes = 64;

    struct Event {
        enum class Kind { hello, tuiOpened, tuiClosed, threadBound, threadUnbound, threadRequested, observationLost };

        Kind type = Kind::hello;
        std::optional<std::int64_t> v{};
        std::optional<std::string> pane{};
        std::optional<std::int64_t> epoch{};
        std::optional<std::int64_t> gen{};
        std::optional<bool> connected{};
        std::optional<std::string> threadId{};
        std::optional<std::string> method{};
        std::optional<std::string> upstream{};
        std::optional<std::int64_t> requested{};

        bool operator==(const Event&) const = default;

        // Compact JSON and one line feed; nothing when the JSON reaches
        // maxLineBytes. Text that is not UTF-8 travels exactly.
        std::optional<std::string> encodedLine() const;
        // One line (trailing white space allowed); nothing when it is too
        // long, not an object, of an unknown kind or has a key of the wrong
        // JSON type. Unknown keys are ignored, null counts as absent.
        static std::optional<Event> decode(std::string_view line);
    };

    static std::string_view kindName(Event::Kind kind);
    static std::optional<Event::Kind> kindFromName(std::string_view name);

    struct Meta {
        std::int32_t pid = 0;
        std::int64_t startSec = 0;
        std::int64_t startUsec = 0;
        std::string pane{};
        std::int64_t protocolVersion = version;

        bool operator==(const Meta&) const = default;

        // Compact JSON, no line feed.
        std::optional<std::string> encoded() const;
        // Every field required; nothing on any failure.
        static std::optional<Meta> decode(std::string_view text);
    };

    // A pane id that is safe to paste into a lane file name: non-empty, at
    // most maxPaneIdBytes, no "/", no NUL, no "..".
    static bool isSafePaneId(std::string_view pane);

    // "p-<pane>.sock", "o-<pane>.sock", "relay-<pane>.json",
    // "relay-<pane>.upstream", "relay-<pane>.home"; nothing for an unsafe id.
    static std::optional<std::string> tuiSocketName(std::string_view pane);
    static std::optional<std::string> observerSocketName(std::string_view pane);
    static std::optional<std::string> metaName(std::string_view pane);
    static std::optional<std::string> upstreamFileName(std::string_view pane);
    static std::optional<std::string> homeFileName(std::string_view pane);
    // "<lane>/a.sock".
    static std::string defaultUpstream(std::string_view lane);

    // The absolute socket path in the pane's retarget file, trimmed; nothing
    // when the file is missing, too long, not UTF-8 or not absolute.
    static std::optional<std::string> readUpstream(std::string_view lane, std::string_view pane);

    // The process's start time as (seconds since 1970, millionths). Taken
    // from the kernel's boot time and the process's start tick, so it is
    // fixed for the life of the process (its resolution is one clock tick).
    static std::optional<std::pair<std::int64_t, std::int64_t>> processStart(std::int32_t pid);
    // The parsing half of processStart, for tests: `stat` is
    // /proc/<pid>/stat, `bootTime` the "btime" of /proc/stat.
    static std::optional<std::pair<std::int64_t, std::int64_t>> startFromStat(
        std::int32_t pid, std::string_view stat, std::int64_t bootTime, long ticksPerSecond);

    // The meta's process is alive and is the one that wrote it.
    static bool relayAlive(const Meta& meta);
};

}  // namespace tarnwick::codexproto
