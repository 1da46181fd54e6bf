/*
 * Maps a Codex home folder to a short key and to the folder and socket path of its app-server, and
 * back again. The key is a shortened hash, so the way back works by hashing each registered folder
 * and comparing. The paths come from environment variables, with the user's home folder as the
 * fallback. runtimeDir() and fromSocket() must agree on the layout, since one builds the folder
 * that the other takes apart.
 */
#include "Tarnwick/Core/Codex/Client/CodexHome.h"

#include <pwd.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <cstdlib>

namespace tarnwick {

namespace {

// A HOME that is unset, empty or relative is passed over in favour of the password database.
std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return std::string(entry->pw_dir);
    return std::nullopt;
}

constexpr std::string_view defaultKey = "default";
constexpr std::string_view socketName = "/a.sock";

}  // namespace

// "~/x" becomes the home folder plus "/x", but "~bob/x" is left alone. Without a known home folder
// the tilde stays in the result.
std::string expandTilde(std::string_view path) {
    if (path == "~" || path.starts_with("~/")) {
        if (auto home = homeFolder())
            return *home + std::string(path.substr(1));
    }
    return std::string(path);
}

std::string EnvironmentCodexAccountDirs::defaultDir() const {
    if (const char* value = std::getenv("CODEX_HOME"); value && value[0])
        return expandTilde(value);
    return expandTilde("~/.codex");
}

std::string CodexHome::key() const {
    if (!rawDir)
        return std::string(defaultKey);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(rawDir->data()), rawDir->size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "h-";
    // Four digest bytes give eight digits, high half first: a byte 0xa7 adds "a7".
    for (int i = 0; i < 4; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

// The first match in the order of extras() wins. A key whose folder is no longer registered gives
// nothing.
std::optional<CodexHome> CodexHome::fromKey(std::string_view key, const CodexAccountDirs& accounts) {
    if (key == defaultKey)
        return CodexHome{};
    for (const auto& dir : accounts.extras()) {
        CodexHome home{dir};
        if (home.key() == key)
            return home;
    }
    return std::nullopt;
}

std::optional<CodexHome> CodexHome::fromSocket(std::string_view socket, std::string_view laneDir,
                                               const CodexAccountDirs& accounts) {
    std::string lane(laneDir);
    if (socket == lane + std::string(socketName))
        return CodexHome{};
    // laneDir must have no trailing slash, because the separator is added here.
    std::string prefix = lane + "/h-";
    if (!socket.starts_with(prefix) || !socket.ends_with(socketName) ||
        socket.size() < prefix.size() + socketName.size())
        return std::nullopt;
    // For lane "/c/main" and socket "/c/main/h-1a2b3c4d/a.sock" this takes 25 - 7 - 1 - 7 = 10
    // characters from position 8, "h-1a2b3c4d". The size test above keeps the subtraction from
    // wrapping.
    std::string_view middle = socket.substr(lane.size() + 1, socket.size() - lane.size() - 1 - socketName.size());
    // A slash would mean a deeper folder, not a key.
    if (middle.find('/') != std::string_view::npos)
        return std::nullopt;
    return fromKey(middle, accounts);
}

bool CodexLanes::e2eSecondInstance() {
    const char* value = std::getenv("TARNWICK_E2E_SECOND");
    return value && std::string_view(value) == "1";
}

std::string CodexLanes::laneName(bool e2e) {
    return e2e ? "e2e" : "main";
}

// A relative XDG_CACHE_HOME is ignored, as if it were unset.
std::optional<std::string> CodexLanes::cachesDir() {
    if (const char* value = std::getenv("XDG_CACHE_HOME"); value && value[0] == '/')
        return std::string(value);
    if (auto home = homeFolder())
        return *home + "/.cache";
    return std::nullopt;
}

std::optional<std::string> CodexLanes::rootDir() {
    auto caches = cachesDir();
    if (!caches)
        return std::nullopt;
    return *caches + "/tarnwick/codex";
}

std::optional<std::string> CodexLanes::laneDir() {
    auto root = rootDir();
    if (!root)
        return std::nullopt;
    return *root + "/" + laneName(e2eSecondInstance());
}

std::string CodexLanes::runtimeDir(std::string_view laneDir, const CodexHome& home) {
    if (!home.rawDir)
        return std::string(laneDir);
    return std::string(laneDir) + "/" + home.key();
}

}  // namespace tarnwick
