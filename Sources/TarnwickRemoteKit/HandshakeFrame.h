/*
 * Defines each handshake frame as a small struct and wraps them in one variant. A case carries its
 * own tag and lists its JSON keys once in `visit`, which serves both reading and writing. Decoding
 * checks the shape of a frame only; proofs, signatures and keys are left for the caller to verify.
 */
#pragma once
// The frames of a new viewer connection's handshake: the host challenges,
// the viewer registers or authenticates, the host accepts or denies.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"
#include "TarnwickRemoteKit/DeviceIdentity.h"

namespace tarnwick::remotekit {

// The numeric values index the string table in the source file, so a new reason goes at the same
// position in both.
enum class DenyReason { notRegistered, revoked, badProof, userDenied, tooManyAttempts, unavailable };
std::string_view rawValue(DenyReason reason);
std::optional<DenyReason> denyReasonFromRaw(std::string_view raw);

// The tag is written before a case's own fields, so no `visit` may use the key "kind": it would
// overwrite the tag. Tags must also be distinct, because reading takes the first match in variant
// order.
struct HandshakeFrame {
    struct Challenge {
        static constexpr const char* kind = "challenge";
        std::string hostNonce{};
        bool operator==(const Challenge&) const = default;
        static void visit(auto& v, auto& m) { v("hostNonce", m.hostNonce); }
    };
    struct RegisterRequest {
        static constexpr const char* kind = "register-request";
        DeviceDescriptor device{};
        std::string viewerNonce{};
        // Carried as plain text; reading a frame does not compare it with anything.
        std::string secretProof{};
        bool operator==(const RegisterRequest&) const = default;
        static void visit(auto& v, auto& m) {
            v("device", m.device);
            v("viewerNonce", m.viewerNonce);
            v("secretProof", m.secretProof);
        }
    };
    struct AuthRequest {
        static constexpr const char* kind = "auth-request";
        std::string deviceId{};
        std::string viewerNonce{};
        Bytes signature{};  // any length reads; verifying wants 64 raw bytes
        bool operator==(const AuthRequest&) const = default;
        static void visit(auto& v, auto& m) {
            v("deviceId", m.deviceId);
            v("viewerNonce", m.viewerNonce);
            v("signature", m.signature);
        }
    };
    struct PendingApproval {
        static constexpr const char* kind = "pending-approval";
        bool operator==(const PendingApproval&) const = default;
        // There are no fields to visit, so the frame is just {"kind":"pending-approval"}.
        static void visit(auto&, auto&) {}
    };
    struct Accepted {
        static constexpr const char* kind = "accepted";
        // Raw bytes in memory, base64 text in the JSON.
        Bytes hostSignature{};
        std::string hostName{};
        bool operator==(const Accepted&) const = default;
        static void visit(auto& v, auto& m) {
            v("hostSignature", m.hostSignature);
            v("hostName", m.hostName);
        }
    };
    struct Denied {
        static constexpr const char* kind = "denied";
        DenyReason reason = DenyReason::badProof;
        bool operator==(const Denied&) const = default;
        static void visit(auto& v, auto& m) { v("reason", m.reason); }
    };

    using Value = std::variant<Challenge, RegisterRequest, AuthRequest, PendingApproval, Accepted, Denied>;
    // A default-constructed frame holds the first alternative, a `Challenge` with an empty nonce.
    Value value;
    bool operator==(const HandshakeFrame&) const = default;

    static base::Result<HandshakeFrame> fromJson(const nlohmann::json& value);
    static base::Result<HandshakeFrame> decode(std::string_view text);
    nlohmann::ordered_json toJson() const;
    base::Result<std::string> encode() const;
};

bool readValue(const nlohmann::json& value, DenyReason& out);
void to_json(nlohmann::ordered_json& j, DenyReason v);

}  // namespace tarnwick::remotekit
