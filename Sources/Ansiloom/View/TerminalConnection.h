#pragma once
// Where a terminal view's input goes and its output comes from: a child on a
// pseudo-terminal of our own, or a session another process keeps. The view
// reaches its program only through this. Main thread.

#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace ansiloom::view {

class TerminalConnection {
public:
    virtual ~TerminalConnection() = default;

    // Bytes for the program: keystrokes, pastes and the terminal's replies, in order.
    virtual void write(std::span<const std::uint8_t> data) = 0;
    // The grid's new size, for the program's terminal.
    virtual void resize(const winsize& size) = 0;
    // A program is there to write to.
    virtual bool running() const = 0;
    // The pseudo-terminal master its input goes to, for questions about the
    // terminal (its foreground process group, secret input): -1 where none.
    virtual int masterFD() const = 0;
    // The program's process id (the shell's): 0 before it runs.
    virtual pid_t programPid() const = 0;
    // True where the far end sizes the grid (a session whose keeper holds the
    // terminal): the view then asks it for each new grid, numbered by
    // `generation`, instead of resizing its own, and applies the size the far
    // end answers with. `resize` is not called for such a connection.
    virtual bool sizesGrid() const { return false; }
    virtual void requestGrid(int /*cols*/, int /*rows*/, std::uint64_t /*generation*/) {}

    // Set by the view. Each chunk of output; `onConsumed` runs once it is
    // parsed (the reader's back-pressure).
    std::function<void(std::vector<std::uint8_t> bytes, std::function<void()> onConsumed)> onOutput;
    // The program ended: the raw wait status when there is one.
    std::function<void(std::optional<std::int32_t> exitStatus)> onEnded;
};

}  // namespace ansiloom::view
