/*
 * Declares two message families as variants of small structs, each wrapped in a type that converts
 * to and from JSON. Every alternative names itself through a static kind and lists its JSON fields
 * in a static visit, so one list can serve both reader and writer. To send, fill value and call
 * encode; to receive, call decode and inspect which alternative value holds. The readValue and
 * to_json functions at the end connect enums, panes and chips to that field traversal.
 */
#pragma once
// The control messages between the host, which lends one pane at a time, and
// a paired viewer: one flat JSON object per text frame, its case named by
// "kind". `HostMessage` goes to the viewer, `ViewerMessage` comes back.
// Plain values; reading yields a whole message or an error, never a part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"

namespace tarnwick::remotekit {

// One pane as listed to the viewer.
struct RemotePaneInfo {
    std::string id{};
    std::string title{};
    // Absent and empty are different values here, for equality and for the hash alike.
    std::optional<std::string> cwd{};
    std::optional<std::string> branch{};
    std::optional<std::string> agent{};  // "claude", "codex" or "gemini"
    // Empty in a pane built by hand; the "agent" or "terminal" fallback is applied by fromJson
    // alone.
    std::string icon{};                  // "agent", "terminal", "code", "agent-tree", "git-branch", ...
    // fromJson falls back to "logo" for a pane with an agent and to "inactive" for one without; a
    // default-built pane keeps the empty string.
    std::string agentActivity{};
    std::optional<std::string> agentSprite{};
    // A missing revision also reads as 0, so 0 does not tell whether the host sent one.
    std::int64_t agentPresentationRevision = 0;
    // Must be finite for a pane sent inside a HostMessage, or the whole message fails to encode.
    // Missing reads as 0.
    double agentPresentationObservedAt = 0;  // seconds since 1970
    bool unread = false;
    // Compares the members one by one. With a NaN time a pane is unequal even to itself, while 0.0
    // and -0.0 are equal, which std::hash below has to respect.
    bool operator==(const RemotePaneInfo&) const = default;

    // Fills the defaults of missing icon, activity, revision and time.
    static base::Result<RemotePaneInfo> fromJson(const nlohmann::json& value);
    // Gives no error for a non-finite time; callers that bypass HostMessage have to check it
    // themselves.
    nlohmann::ordered_json toJson() const;
};

// Both strings are read and written by free functions, unlike RemotePaneInfo, which has its own
// fromJson and toJson.
struct RemoteChip {
    std::string id{};
    std::string label{};
    bool operator==(const RemoteChip&) const = default;
};

// The order of the enumerators is tied to the string tables in ControlMessage.cpp. A new
// enumerator needs its string at the same position there, and the table's declared size raised.
enum class RemoteGhostSource { history, failureAdvice, agentReply };
enum class RemoteDetachReason { viewerRequested, hostRequested, disconnected, paneClosed };
enum class RemoteAcceptMode { full, word };

std::string_view rawValue(RemoteGhostSource v);
std::string_view rawValue(RemoteDetachReason v);
std::string_view rawValue(RemoteAcceptMode v);
// Exact, case-sensitive; any other string gives nothing.
std::optional<RemoteGhostSource> ghostSourceFromRaw(std::string_view raw);
std::optional<RemoteDetachReason> detachReasonFromRaw(std::string_view raw);
std::optional<RemoteAcceptMode> acceptModeFromRaw(std::string_view raw);

// Holds exactly one of the alternatives below. To add one, give it kind, visit and operator==,
// then list it in Value; without that last step it can be neither stored nor read.
struct HostMessage {
    struct Hello {
        // Static, so it takes no part in equality or in visit; the tag is handled apart from the
        // fields.
        static constexpr const char* kind = "hello";
        // Carried as a plain number: visit neither limits it nor compares it with a supported
        // version.
        std::int64_t version = 1;
        std::string hostName{};
        // The member name matters: HostMessage::toJson finds the lists to check by looking for a
        // member called panes. Under another name the code would still compile, but the finiteness
        // check would skip this message.
        std::vector<RemotePaneInfo> panes{};
        bool operator==(const Hello&) const = default;
        // Both parameters are deduced, so the same body accepts a const message for writing and a
        // mutable one for reading. The quoted names are the wire format; renaming a C++ member is
        // free, renaming a string breaks the other end.
        static void visit(auto& v, auto& m) {
            v("version", m.version);
            v("hostName", m.hostName);
            v("panes", m.panes);
        }
    };
    struct Attached {
        static constexpr const char* kind = "attached";
        std::string paneId{};
        // Signed, and visit sets no range, so 0 and negative values have to be expected by whoever
        // uses the size.
        std::int64_t cols = 0;
        std::int64_t rows = 0;
        std::string title{};
        std::optional<std::string> cwd{};
        bool operator==(const Attached&) const = default;
        static void visit(auto& v, auto& m) {
            v("paneId", m.paneId);
            v("cols", m.cols);
            v("rows", m.rows);
            v("title", m.title);
            v("cwd", m.cwd);
        }
    };
    struct Detached {
        static constexpr const char* kind = "detached";
        // The initial value is just a starting point for the reader; the reason is one of the
        // visited fields.
        RemoteDetachReason reason = RemoteDetachReason::viewerRequested;
        bool operator==(const Detached&) const = default;
        static void visit(auto& v, auto& m) { v("reason", m.reason); }
    };
    struct Panes {
        static constexpr const char* kind = "panes";
        // A complete vector, not a set of changes; an empty one is a valid value.
        std::vector<RemotePaneInfo> panes{};
        bool operator==(const Panes&) const = default;
        static void visit(auto& v, auto& m) { v("panes", m.panes); }
    };
    // Carries a pane's title, cwd and branch without the rest: icon, activity and unread have no
    // field here and travel in a pane list.
    struct Title {
        static constexpr const char* kind = "title";
        std::string paneId{};
        std::string title{};
        std::optional<std::string> cwd{};
        std::optional<std::string> branch{};
        bool operator==(const Title&) const = default;
        static void visit(auto& v, auto& m) {
            v("paneId", m.paneId);
            v("title", m.title);
            v("cwd", m.cwd);
            v("branch", m.branch);
        }
    };
    struct Ghost {
        static constexpr const char* kind = "ghost";
        std::string text{};
        std::int64_t row = 0;
        std::int64_t col = 0;
        // Travels as one of the raw strings "history", "failureAdvice" or "agentReply".
        RemoteGhostSource source = RemoteGhostSource::history;
        bool operator==(const Ghost&) const = default;
        static void visit(auto& v, auto& m) {
            v("text", m.text);
            v("row", m.row);
            v("col", m.col);
            v("source", m.source);
        }
    };
    struct GhostClear {
        static constexpr const char* kind = "ghost-clear";
        bool operator==(const GhostClear&) const = default;
        // No fields to visit, so kind alone carries the meaning, and two values of this type are
        // always equal.
        static void visit(auto&, auto&) {}
    };
    struct Chips {
        static constexpr const char* kind = "chips";
        std::vector<RemoteChip> chips{};
        bool operator==(const Chips&) const = default;
        static void visit(auto& v, auto& m) { v("chips", m.chips); }
    };
    struct Advice {
        static constexpr const char* kind = "advice";
        std::string text{};
        std::string why{};
        bool operator==(const Advice&) const = default;
        static void visit(auto& v, auto& m) {
            v("text", m.text);
            v("why", m.why);
        }
    };
    struct SecretMode {
        static constexpr const char* kind = "secret-mode";
        // Turning the mode off is a message of its own with on set to false, not the absence of
        // one.
        bool on = false;
        bool operator==(const SecretMode&) const = default;
        static void visit(auto& v, auto& m) { v("on", m.on); }
    };
    // ViewerMessage has an alternative with the same kind and fields. The text alone therefore
    // does not reveal its direction; the receiver must decode with the family it expects.
    struct Resize {
        static constexpr const char* kind = "resize";
        std::int64_t cols = 0;
        std::int64_t rows = 0;
        bool operator==(const Resize&) const = default;
        static void visit(auto& v, auto& m) {
            v("cols", m.cols);
            v("rows", m.rows);
        }
    };

    using Value =
        std::variant<Hello, Attached, Detached, Panes, Title, Ghost, GhostClear, Chips, Advice, SecretMode, Resize>;
    // A default-built message holds the first alternative, a Hello with version 1 and no panes, so
    // moving Hello in the list changes that default.
    Value value;
    // Compares which alternative is held first, then its fields.
    bool operator==(const HostMessage&) const = default;

    // For JSON that is already parsed; decode starts from text and ends in this same function.
    static base::Result<HostMessage> fromJson(const nlohmann::json& value);
    static base::Result<HostMessage> decode(std::string_view text);
    // Fails only when a pane's observation time is not a finite number; text
    // of any bytes encodes.
    base::Result<nlohmann::ordered_json> toJson() const;
    // Runs toJson first, so a non-finite pane time is reported here too.
    base::Result<std::string> encode() const;
};

// Built like HostMessage but with its own set of kinds, so a host-only kind such as "ghost" has no
// alternative here.
struct ViewerMessage {
    struct Attach {
        static constexpr const char* kind = "attach";
        std::string paneId{};
        std::int64_t cols = 0;
        std::int64_t rows = 0;
        bool operator==(const Attach&) const = default;
        static void visit(auto& v, auto& m) {
            v("paneId", m.paneId);
            v("cols", m.cols);
            v("rows", m.rows);
        }
    };
    struct Detach {
        static constexpr const char* kind = "detach";
        bool operator==(const Detach&) const = default;
        // Detach names no pane; the message has no field for one.
        static void visit(auto&, auto&) {}
    };
    struct Resize {
        static constexpr const char* kind = "resize";
        std::int64_t cols = 0;
        std::int64_t rows = 0;
        bool operator==(const Resize&) const = default;
        static void visit(auto& v, auto& m) {
            v("cols", m.cols);
            v("rows", m.rows);
        }
    };
    struct NewTab {
        static constexpr const char* kind = "new-tab";
        bool operator==(const NewTab&) const = default;
        static void visit(auto&, auto&) {}
    };
    struct RefreshPanes {
        static constexpr const char* kind = "refresh-panes";
        bool operator==(const RefreshPanes&) const = default;
        static void visit(auto&, auto&) {}
    };
    struct ClosePane {
        static constexpr const char* kind = "close-pane";
        std::string paneId{};
        bool operator==(const ClosePane&) const = default;
        static void visit(auto& v, auto& m) { v("paneId", m.paneId); }
    };
    struct AcceptGhost {
        static constexpr const char* kind = "accept-ghost";
        // Starts as full, but the mode is still a visited field, so it is written out rather than
        // implied.
        RemoteAcceptMode mode = RemoteAcceptMode::full;
        bool operator==(const AcceptGhost&) const = default;
        static void visit(auto& v, auto& m) { v("mode", m.mode); }
    };
    struct Dismiss {
        static constexpr const char* kind = "dismiss";
        bool operator==(const Dismiss&) const = default;
        static void visit(auto&, auto&) {}
    };
    struct ChipSelect {
        static constexpr const char* kind = "chip-select";
        std::string id{};
        bool operator==(const ChipSelect&) const = default;
        static void visit(auto& v, auto& m) { v("id", m.id); }
    };
    struct Paste {
        static constexpr const char* kind = "paste";
        std::string text{};
        bool operator==(const Paste&) const = default;
        static void visit(auto& v, auto& m) { v("text", m.text); }
    };

    using Value =
        std::variant<Attach, Detach, Resize, NewTab, RefreshPanes, ClosePane, AcceptGhost, Dismiss, ChipSelect, Paste>;
    // The first alternative is the default: an Attach with an empty paneId and a size of 0 by 0.
    Value value;
    bool operator==(const ViewerMessage&) const = default;

    static base::Result<ViewerMessage> fromJson(const nlohmann::json& value);
    static base::Result<ViewerMessage> decode(std::string_view text);
    // Returns the object directly because no field here can be non-finite; encode still returns a
    // Result, as on the host side.
    nlohmann::ordered_json toJson() const;
    base::Result<std::string> encode() const;
};

// JSON forms for the generic readers and writers (found by argument lookup).
bool readValue(const nlohmann::json& value, RemoteGhostSource& out);
bool readValue(const nlohmann::json& value, RemoteDetachReason& out);
bool readValue(const nlohmann::json& value, RemoteAcceptMode& out);
// Lookup works for a std::vector as well, since the namespace of its element type counts as
// associated. These overloads must therefore stay in the namespace of RemotePaneInfo and
// RemoteChip.
bool readValue(const nlohmann::json& value, std::vector<RemotePaneInfo>& out);
bool readValue(const nlohmann::json& value, std::vector<RemoteChip>& out);
// Written for ordered_json, which keeps members in insertion order; a plain nlohmann::json would
// not pick up these overloads.
void to_json(nlohmann::ordered_json& j, RemoteGhostSource v);
void to_json(nlohmann::ordered_json& j, RemoteDetachReason v);
void to_json(nlohmann::ordered_json& j, RemoteAcceptMode v);
void to_json(nlohmann::ordered_json& j, const RemotePaneInfo& v);
void to_json(nlohmann::ordered_json& j, const RemoteChip& v);

}  // namespace tarnwick::remotekit

// Must be visible before the first use of a hashed container of panes, otherwise that code does
// not compile.
template <>
struct std::hash<tarnwick::remotekit::RemotePaneInfo> {
    std::size_t operator()(const tarnwick::remotekit::RemotePaneInfo& p) const noexcept;
};
