#pragma once
// The records carried in keeper frames and the session meta file, with their
// JSON coding: compact objects keyed by field name, absent optionals left out,
// readers taking null as absent, ignoring unknown keys and refusing wrong
// types or numbers that do not fit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickBase/Result.h"
#include "TarnwickKeeperProto/KeeperProto.h"

namespace tarnwick::keeperproto {

// SPAWN: the one frame the application writes on a new session's socket pair.
struct Spawn {
    std::optional<std::int64_t> terminalStateVersion{};  // 1: terminal-state transfer wanted
    std::optional<std::int64_t> scrollback{};            // none: 10,000
    std::optional<bool> narrowFlags{};                   // none: false
    std::optional<std::string> cursorStyle{};            // a CursorStyle case name
    std::int64_t v = version;
    std::vector<std::string> argv{};  // element 0 included
    std::string exe{};
    std::vector<std::string> env{};  // "NAME=value"
    std::string cwd{};
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
    std::uint16_t xpixel = 0;
    std::uint16_t ypixel = 0;
    bool operator==(const Spawn&) const = default;
};

// ATTACH: the first frame on a connection to a session's socket.
struct Attach {
    std::optional<std::int64_t> terminalStateVersion{};
    std::int64_t v = version;
    std::optional<std::uint64_t> resumeFrom{};  // output bytes already received
    bool operator==(const Attach&) const = default;
};

// HELLO: the keeper's answer, sent with the pty master descriptor.
struct Hello {
    std::optional<std::int64_t> terminalStateVersion{};  // 1: state chunks follow, not bytes
    std::int64_t v = version;
    std::int32_t pid = 0;
    bool alive = false;
    bool ringDropped = false;
    std::optional<std::uint64_t> produced{};
    std::optional<std::uint64_t> resumeApplied{};
    bool operator==(const Hello&) const = default;
};

// EXITED: the child's exit status (128 + signal; 127 when it never ran).
struct Exited {
    std::int32_t code = 0;
    bool operator==(const Exited&) const = default;
};

// RESIZE and RESIZED.
struct Size {
    std::optional<std::uint64_t> generation{};
    std::optional<std::int64_t> scrollback{};
    std::optional<bool> narrowFlags{};
    std::optional<std::string> cursorStyle{};
    std::optional<bool> repaint{};
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::uint16_t xpixel = 0;
    std::uint16_t ypixel = 0;
    bool operator==(const Size&) const = default;
};

// The session meta file ("<id>.json"); every field required.
struct Meta {
    std::int64_t v = version;
    std::int32_t pid = 0;
    std::int32_t keeperPid = 0;
    std::string shell{};
    std::string cwd0{};
    std::chrono::system_clock::time_point createdAt{};
    bool operator==(const Meta&) const = default;
};

// Compact JSON of a record. Does not fail: text that is not UTF-8 (a
// folder, a program, an environment string) travels exactly (JsonFields.h).
tarnwick::base::Result<std::string> encodeRecord(const Spawn& record);
tarnwick::base::Result<std::string> encodeRecord(const Attach& record);
tarnwick::base::Result<std::string> encodeRecord(const Hello& record);
tarnwick::base::Result<std::string> encodeRecord(const Exited& record);
tarnwick::base::Result<std::string> encodeRecord(const Size& record);
tarnwick::base::Result<std::string> encodeRecord(const Meta& record);

// Decodes one record (Spawn, Attach, Hello, Exited, Size or Meta). The
// version `v` is not checked here: that is the receiver's rule.
template <typename Record>
tarnwick::base::Result<Record> decodeRecord(std::string_view json);

template <typename Record>
tarnwick::base::Result<Record> decodeRecord(std::span<const std::uint8_t> payload) {
    return decodeRecord<Record>(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

}  // namespace tarnwick::keeperproto
