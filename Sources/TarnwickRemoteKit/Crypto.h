#pragma once
// The kit's digests, MACs, random bytes and P-256 signatures over OpenSSL.
// Every function is pure apart from the random source and may run on any
// thread. Signatures travel in the raw 64-byte form (r then s, big-endian);
// the DER form OpenSSL speaks stays inside this file's implementation.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickBase/Result.h"

namespace tarnwick::remotekit {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

// Error codes of the kit (Error::code).
inline constexpr int randomSourceError = 10;
inline constexpr int signingError = 11;

// Two lowercase digits per byte, in byte order.
std::string hexString(std::span<const std::uint8_t> bytes);
inline std::string hexString(std::string_view bytes) {
    return hexString({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

Digest sha256(std::string_view bytes);
Digest hmacSha256(std::string_view key, std::string_view message);

// Bytes from the system's secure random source; an error when it fails, so a
// caller never sees unfilled bytes.
base::Result<Bytes> secureRandomBytes(std::size_t count);

// Whether `publicKey` is an uncompressed X9.63 P-256 key (65 bytes, 0x04, X,
// Y) whose point lies on the curve.
bool isP256PublicKey(std::span<const std::uint8_t> publicKey);

// ECDSA P-256 with SHA-256 of `message`. False for a malformed key, a
// signature that is not exactly 64 bytes, or one that does not verify.
bool verifyP256(std::span<const std::uint8_t> signature, std::string_view message,
                std::span<const std::uint8_t> publicKey);

// A P-256 signing key held in memory.
class P256SigningKey {
public:
    static base::Result<P256SigningKey> generate();
    // The private scalar as 32 big-endian bytes (how a key store keeps it).
    static base::Result<P256SigningKey> fromPrivateScalar(std::span<const std::uint8_t> scalar);

    P256SigningKey(P256SigningKey&&) noexcept;
    P256SigningKey& operator=(P256SigningKey&&) noexcept;
    ~P256SigningKey();

    // 65 bytes: 0x04, X, Y.
    Bytes publicKey() const;
    Bytes privateScalar() const;
    // The raw 64-byte signature of SHA-256 of `message`.
    base::Result<Bytes> sign(std::string_view message) const;

    struct Handle;

private:
    explicit P256SigningKey(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// Raw r‖s to DER and back; exposed so tests can offer the DER form a verifier
// must refuse.
Bytes rawSignatureToDer(std::span<const std::uint8_t> raw);
base::Result<Bytes> derSignatureToRaw(std::span<const std::uint8_t> der);

}  // namespace tarnwick::remotekit
