#pragma once
// The connection to a child on a pseudo-terminal of our own: input written
// in order, output with read back-pressure, resizes by ioctl. Main thread.

#include <functional>
#include <memory>

#include "Ansiloom/Host/LocalProcess.h"
#include "Ansiloom/View/TerminalConnection.h"

namespace ansiloom::view {

class LocalProcessConnection final : public TerminalConnection {
public:
    // `startingSize` is asked for the size a new child starts at.
    explicit LocalProcessConnection(std::function<winsize()> startingSize);
    ~LocalProcessConnection() override;

    LocalProcess& process() const { return *process_; }

    void write(std::span<const std::uint8_t> data) override;
    void resize(const winsize& size) override;
    bool running() const override;
    int masterFD() const override;
    pid_t programPid() const override;

private:
    class Bridge;
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<LocalProcess> process_;
};

}  // namespace ansiloom::view
