#pragma once
// The keeper's headless terminal: a mirror of the session's screen, fed every
// byte the child writes when the session uses terminal-state transfer, from
// which an attaching client gets the whole screen as one checkpoint. While no
// client can, it answers the child's queries through `reply`. No lock: the
// keeper's event loop is its one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "TarnwickKeeperProto/KeeperMessages.h"

namespace tarnwick::keeper {

class KeeperTerminalState : public ansiloom::TerminalDelegate {
public:
    // Scrollback of the headless terminal when the Spawn names none, and the
    // most it may ask for: the mirror is kept for the whole session.
    static constexpr int defaultScrollback = 10000;
    static constexpr int maxScrollback = 100000;

    explicit KeeperTerminalState(const keeperproto::Spawn& spawn);
    ~KeeperTerminalState() override;
    KeeperTerminalState(const KeeperTerminalState&) = delete;
    KeeperTerminalState& operator=(const KeeperTerminalState&) = delete;

    // The headless terminal's options for a Spawn.
    static ansiloom::TerminalOptions options(const keeperproto::Spawn& spawn);
    static int clampScrollback(std::int64_t lines);

    ansiloom::Terminal& terminal() { return *terminal_; }
    void feed(std::span<const std::uint8_t> bytes) { terminal_->feed(bytes); }
    // Settings first, then the size, as a RESIZE carries them.
    void resize(const keeperproto::Size& size);
    // A checkpoint can be made now: no image was shown and no sequence that a
    // checkpoint cannot hold (a device control string) is open.
    bool capturable() const;

    struct Checkpoint {
        enum class Status { unavailable, ready, tooLarge, failed };
        Status status = Status::unavailable;
        std::vector<std::uint8_t> container;  // the TWCP bytes when ready
        std::string error;                     // why, when failed
    };
    // The terminal's state as a container of at most maxBytes; encoding stops
    // as soon as the limit is passed.
    Checkpoint encodeCheckpoint(std::size_t maxBytes);

    // Where the terminal's replies to the child go.
    std::function<void(std::span<const std::uint8_t>)> reply;

    // The delegate: only replies leave; the child is never trusted, since
    // with no client attached its output may be a file nobody looked at.
    void handle(ansiloom::Terminal& source, ansiloom::TerminalEvent&& event) override;
    bool isProcessTrusted(ansiloom::Terminal& source) override { return false; }

private:
    std::unique_ptr<ansiloom::Terminal> terminal_;
};

// Whether the control data of a kitty graphics command (the APC text after
// "G") stores or places an image. `chunkAction` carries the action of a
// transfer split over several commands, whose later parts name none.
bool kittyCommandShowsImage(std::string_view content, char& chunkAction);

}  // namespace tarnwick::keeper
