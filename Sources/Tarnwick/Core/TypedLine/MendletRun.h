#pragma once
// The text typed since the last boundary (Enter, a navigation key, a
// modified key, focus loss, a new foreground program), kept for the quick-fix
// companion and served with how sure the view is of it: "grid" (read from the
// prompt line), "gridVerified" or "gridChecked" (the tracked text matches
// what the grid shows), "tracked" (the grid could not be asked). The view
// answers the questions about the terminal through Host. No Qt, main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct MendletRun {
    std::string text;
    std::uint64_t revision = 0;
    int pgid = -1;  // the pty's foreground group at the last append; -1 unknown
    std::chrono::steady_clock::time_point updatedAt = std::chrono::steady_clock::time_point::min();
    bool operator==(const MendletRun&) const = default;
};

struct MendletInput {
    std::string text;
    std::uint64_t revision = 0;
    std::string confidence;
    bool operator==(const MendletInput&) const = default;
};

class MendletTracker {
public:
    using Clock = std::chrono::steady_clock;
    // The companion fixes short runs; the oldest characters go first.
    static constexpr std::size_t maxCharacters = 200;
    // A run left this long is no longer what the user is looking at.
    static constexpr std::chrono::seconds maxAge{60};

    // The grid's view of the run's text: its text and whether it was exact.
    struct GridMatch {
        std::string text;
        bool exact = true;
    };
    struct Host {
        std::function<bool()> secretInput;     // echo off with canonical input
        std::function<int()> foregroundGroup;  // -1 when unreadable
        std::function<bool()> composing;
        std::function<std::optional<std::string>()> pasteboardText;
        std::function<bool()> shellForeground;
        // The prompt line up to the cursor.
        std::function<std::optional<std::string>()> gridLine;
        std::function<std::optional<GridMatch>(int utf16Count)> gridMatch;
        std::function<Clock::time_point()> now;
        std::function<void(const std::string& line)> log;
    };

    explicit MendletTracker(Host host) : host_(std::move(host)) {}

    // Committed text (typed, or a one-line paste by key).
    void track(std::string_view insert);
    // Every key-down in the view's window, before it is handled. `flags` are
    // the key path's modifier bits; `chars` the key's text without modifiers.
    void noteKey(int code, std::uint32_t flags, std::string_view chars);
    void clear(std::string_view reason);
    std::optional<MendletInput> precedingInput();

    const MendletRun& run() const { return run_; }

    static std::size_t utf16Length(std::string_view text);

private:
    Clock::time_point now() const { return host_.now ? host_.now() : Clock::now(); }
    void log(const std::string& line) const {
        if (host_.log) host_.log(line);
    }
    int foregroundGroup() const { return host_.foregroundGroup ? host_.foregroundGroup() : -1; }

    Host host_;
    MendletRun run_;
};

}  // namespace tarnwick
