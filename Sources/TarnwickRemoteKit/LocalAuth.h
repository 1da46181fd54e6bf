#pragma once
// Proving knowledge of the pairing secret without sending it: fresh nonces,
// a keyed proof over both sides' nonces, and a comparison whose time does
// not depend on where two proofs differ.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "TarnwickBase/Result.h"

namespace tarnwick::remotekit {

struct LocalAuth {
    static constexpr std::size_t nonceByteCount = 16;

    enum class Label { viewer, host };
    static std::string_view rawValue(Label label);
    static std::optional<Label> labelFromRaw(std::string_view raw);

    // 32 lowercase hex digits, or an error when the random source fails.
    static base::Result<std::string> generateNonce();
    // HMAC-SHA256 keyed by the secret's UTF-8 bytes over
    // "<label>|<hostNonce>|<viewerNonce>", as 64 lowercase hex digits.
    static std::string proof(std::string_view secret, Label label, std::string_view hostNonce,
                             std::string_view viewerNonce);
    static bool verify(std::string_view proof, std::string_view secret, Label label, std::string_view hostNonce,
                       std::string_view viewerNonce);
    // Same bytes; every byte pair is visited when the lengths agree.
    static bool constantTimeEquals(std::string_view a, std::string_view b);
};

}  // namespace tarnwick::remotekit
