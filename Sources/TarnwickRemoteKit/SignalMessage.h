#pragma once
// The messages between the host and the cloud signaling relay, one per
// WebSocket frame, their case named by "type".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"

namespace tarnwick::remotekit {

struct SignalMessage {
    struct Waiting {
        static constexpr const char* kind = "waiting";
        bool operator==(const Waiting&) const = default;
        static void visit(auto&, auto&) {}
    };
    struct PeerJoined {
        static constexpr const char* kind = "peer-joined";
        std::string role{};
        bool operator==(const PeerJoined&) const = default;
        static void visit(auto& v, auto& m) { v("role", m.role); }
    };
    struct PeerLeft {
        static constexpr const char* kind = "peer-left";
        std::string role{};
        bool operator==(const PeerLeft&) const = default;
        static void visit(auto& v, auto& m) { v("role", m.role); }
    };
    struct Offer {
        static constexpr const char* kind = "offer";
        std::string sdp{};
        bool operator==(const Offer&) const = default;
        static void visit(auto& v, auto& m) { v("sdp", m.sdp); }
    };
    struct Answer {
        static constexpr const char* kind = "answer";
        std::string sdp{};
        bool operator==(const Answer&) const = default;
        static void visit(auto& v, auto& m) { v("sdp", m.sdp); }
    };
    struct Ice {
        static constexpr const char* kind = "ice";
        std::string candidate{};
        std::optional<std::string> sdpMid{};
        std::optional<std::int32_t> sdpMLineIndex{};
        bool operator==(const Ice&) const = default;
        // Both optionals are written as null when absent: the relay's peers
        // expect the keys.
        static void visit(auto& v, auto& m) {
            v("candidate", m.candidate);
            v.nullable("sdpMid", m.sdpMid);
            v.nullable("sdpMLineIndex", m.sdpMLineIndex);
        }
    };
    struct Reset {
        static constexpr const char* kind = "reset";
        bool operator==(const Reset&) const = default;
        static void visit(auto&, auto&) {}
    };

    using Value = std::variant<Waiting, PeerJoined, PeerLeft, Offer, Answer, Ice, Reset>;
    Value value;
    bool operator==(const SignalMessage&) const = default;

    static base::Result<SignalMessage> fromJson(const nlohmann::json& value);
    static base::Result<SignalMessage> decode(std::string_view text);
    nlohmann::ordered_json toJson() const;
    base::Result<std::string> encode() const;
};

}  // namespace tarnwick::remotekit
