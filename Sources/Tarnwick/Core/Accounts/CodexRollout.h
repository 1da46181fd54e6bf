#pragma once
// A Codex thread's rollout file: finding it in a home, checking that a file
// is that thread's rollout, and copying it into another home at the same
// relative path without ever damaging a file that is being written or that
// holds a different or newer conversation. Blocking file work on the
// caller's thread; no state between calls.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class CodexRollout {
public:
    CodexRollout() = delete;

    struct Stamp {
        std::int64_t dev = 0;
        std::uint64_t ino = 0;
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
        bool operator==(const Stamp&) const = default;

        struct Probe;
        // lstat: a link is never present.
        static Probe probe(const std::string& path);
    };

    struct Stamp::Probe {
        enum class Kind { present, missing, notRegular };
        Kind kind = Kind::missing;
        Stamp stamp;  // when present
        bool operator==(const Probe&) const = default;
    };

    struct Lookup {
        enum class Kind { found, notFound, ambiguous, unlistable };
        Kind kind = Kind::notFound;
        std::string path;  // when found
        bool operator==(const Lookup&) const = default;
    };

    struct Placement {
        bool placed = false;
        std::vector<std::string> warnings;
        std::optional<std::string> error;
        bool operator==(const Placement&) const = default;
    };

    // Seams for tests: the settle sleep, and a call at "probedTarget" (the
    // target was looked at; it is linked or compared next) and "evacuated"
    // (the old target is in the quarantine; the rename is next).
    struct Hooks {
        std::function<void(std::chrono::seconds)> sleep;
        std::function<void(std::string_view step)> reached;
    };

    // The first line is read up to this many bytes; a longer one is no match.
    static constexpr std::size_t maxHeadBytes = 65536;
    // The source must stop changing within this many one-second looks.
    static constexpr int settleTries = 5;

    static const char* lookupName(Lookup::Kind kind);

    static Lookup lookupRollout(const std::string& home, const std::string& threadId);
    static bool headMatches(const std::string& path, const std::string& threadId);
    static Placement place(const std::string& source, const std::string& sourceHome, const std::string& targetHome,
                           const std::string& threadId, const std::optional<Stamp>& expectTarget,
                           const std::string& quarantineDir, const Hooks& hooks = {});
};

}  // namespace tarnwick
