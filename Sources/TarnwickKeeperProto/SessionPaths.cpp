/*
 * Builds the folder and file paths of kept sessions and makes and checks session ids. Every
 * session path goes through sessionsDir and keeperDir, which ask isolatedTestRoot first, so a
 * change in the test environment moves all later paths at once. An id is two random 32-bit words
 * printed as hex, the form isValidSessionID accepts.
 */
#include "TarnwickKeeperProto/SessionPaths.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "TarnwickBase/DataFolder.h"

namespace tarnwick::keeperproto {

namespace {

std::string keeperDir(const char* leaf) {
    if (auto root = isolatedTestRoot()) return *root + "/" + leaf;
    return base::appDataFolder() + "/keeper/" + leaf;
}

}  // namespace

std::optional<std::string> isolatedTestRoot() {
    if (!base::isSecondTestInstance()) return std::nullopt;
    const char* raw = std::getenv("TARNWICK_E2E_KEEPER_DIR");
    if (!raw) return std::nullopt;
    std::string_view value(raw);
    // At least two characters must follow "/tmp/": "/tmp/ab" passes, "/tmp/a" does not.
    if (value.size() < 7 || !value.starts_with("/tmp/")) return std::nullopt;
    std::size_t start = 0;
    // Compares whole parts between slashes, so "/tmp/a/../b" is refused while "/tmp/a..b" is
    // allowed. After the last part, start becomes size + 1 and ends the loop.
    while (start <= value.size()) {
        std::size_t end = value.find('/', start);
        if (end == std::string_view::npos) end = value.size();
        if (value.substr(start, end - start) == "..") return std::nullopt;
        start = end + 1;
    }
    return std::string(value);
}

std::string sessionsDir() { return keeperDir("s"); }
std::string binDir() { return keeperDir("bin"); }

std::string sessionIDFromWords(std::uint32_t high, std::uint32_t low) {
    // Sixteen digits and the NUL. Zero padding keeps the width fixed: words 1 and 0xab give
    // "00000001000000ab".
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", high, low);
    return text;
}

std::string newSessionID() {
    std::uint32_t words[2];
    auto* at = reinterpret_cast<unsigned char*>(words);
    std::size_t got = 0;
    while (got < sizeof words) {
        // A call may deliver fewer bytes than asked, so the loop continues at the first unfilled
        // one. EINTR matches neither branch and simply tries again.
        ssize_t n = ::getrandom(at + got, sizeof words - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // Only on kernels without getrandom. The id needs to be unique,
            // not secret (its folder is private), so a seeded generator will do
            // when even the device cannot be read.
            try {
                std::random_device device("/dev/urandom");
                words[0] = device();
                words[1] = device();
            } catch (...) {
                std::mt19937 mix(static_cast<std::uint32_t>(
                    std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
                words[0] = mix();
                words[1] = mix();
            }
            // The fallback has set both words, replacing anything read so far, so `got` no longer
            // matters.
            break;
        }
    }
    return sessionIDFromWords(words[0], words[1]);
}

bool isValidSessionID(std::string_view id) {
    if (id.size() != 16) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The id goes into the path as it is. One from outside has to pass isValidSessionID first, which
// leaves no room for slashes or dots.
std::string socketPath(std::string_view id) { return sessionsDir() + "/" + std::string(id) + ".sock"; }
std::string metaPath(std::string_view id) { return sessionsDir() + "/" + std::string(id) + ".json"; }
std::string logPath(std::string_view id) { return sessionsDir() + "/" + std::string(id) + ".log"; }

}  // namespace tarnwick::keeperproto
