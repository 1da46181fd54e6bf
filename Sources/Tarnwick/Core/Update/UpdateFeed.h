#pragma once
// The update feed and its checks, Qt-free: the feed is trusted only when an
// Ed25519 signature over its exact bytes verifies with the build's public
// key, and a downloaded release only when its size and SHA-256 match the
// feed's. Nothing here runs, unpacks or marks executable what it checks.
// Any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "TarnwickBase/Result.h"

namespace tarnwick {

struct UpdateFeed {
    std::string version;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;  // lowercase hexadecimal, 64 digits
    std::string notes;
    bool operator==(const UpdateFeed&) const = default;
};

namespace updatefeed {

// A feed is a few hundred bytes of JSON; anything far larger is not one.
constexpr std::size_t maxFeedBytes = 64 * 1024;
constexpr std::size_t maxSignatureBytes = 1024;

// Verifies `signatureBase64` (standard base64 of the 64-byte signature,
// surrounding white space allowed) over `feedBytes` with `publicKeyBase64`
// (base64 of the 32-byte raw key), then reads the feed. An unsigned, wrongly
// signed or malformed feed is an error with a short reason.
base::Result<UpdateFeed> verify(std::string_view feedBytes, std::string_view signatureBase64,
                                std::string_view publicKeyBase64);

// Reads the JSON alone (after verification).
base::Result<UpdateFeed> parse(std::string_view feedBytes);

// Dotted numeric versions ("1.10.2" > "1.9"); a missing part counts as 0 and
// a non-numeric part ends the comparison there ("1.2-beta" reads as "1.2").
int compareVersions(std::string_view a, std::string_view b);

// The file's size and SHA-256 against the feed's.
base::Result<void> checkDownload(const std::filesystem::path& file, std::uint64_t size, std::string_view sha256);

// The lowercase hexadecimal SHA-256 of a file, or an error.
base::Result<std::string> fileSHA256(const std::filesystem::path& file);

}  // namespace updatefeed
}  // namespace tarnwick
