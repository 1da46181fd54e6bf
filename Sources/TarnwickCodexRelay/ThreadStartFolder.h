#pragma once
// Gives a terminal UI's new thread the UI's own working folder. A remote
// Codex terminal UI asks "thread/start" with no "cwd" (null), and the shared
// app-server then starts the thread in its own folder, not the pane's. This
// filter sits on the UI-to-server stream: every byte passes unchanged except
// such a request, which is sent on as one new masked frame carrying the
// folder. Text frames up to `holdLimit` are held until whole; anything it
// cannot read (fragments, extensions, other opcodes, larger frames, bytes
// that are not JSON) passes as it came.
//
// One pump calls it from one thread; it has no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::codexrelay {

class ThreadStartFolder {
public:
    static constexpr std::size_t holdLimit = 0x100000;
    // Headers longer than this without a blank line: not a handshake, and
    // the stream is passed on untouched from then on.
    static constexpr std::size_t handshakeLimit = 65536;

    // Without a folder every byte passes unchanged. `filled` hears each
    // request that was given the folder.
    explicit ThreadStartFolder(std::optional<std::string> folder,
                               std::function<void(const std::string& id)> filled = {});

    // The bytes to send on for these bytes read from the UI (possibly fewer
    // while a frame is held, all of them once it is whole).
    std::string feed(std::string_view bytes);

    // The request text with the folder as "cwd", or nothing when it is not a
    // "thread/start" whose "cwd" is missing or null.
    static std::optional<std::string> withFolder(std::string_view text, const std::string& folder,
                                                 std::string* id = nullptr);

private:
    void takeHandshake(std::string_view bytes, std::string& out);
    void takeFrames(std::string_view bytes, std::string& out);
    void finishHeld(std::string& out);

    std::optional<std::string> folder_;
    std::function<void(const std::string&)> filled_;
    enum class Phase { handshake, header, held, passing, off } phase_ = Phase::handshake;
    std::string head_;            // handshake bytes seen, for its end
    std::string pending_;         // a frame header, or a whole held frame
    std::size_t headerSize_ = 0;  // of the held frame
    std::uint64_t need_ = 0;      // payload bytes still to hold or to pass
};

}  // namespace tarnwick::codexrelay
