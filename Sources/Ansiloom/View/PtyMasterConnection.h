#pragma once
// The connection to a program on a pseudo-terminal another process serves,
// whose master was handed over: input is written to the master in order and
// never waits, a resize sets the master's window size. The program's output
// and end come by the other process's own way: the owner hands them to
// `onOutput` and `onEnded`. Main thread.

#include <memory>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/View/TerminalConnection.h"

namespace ansiloom {
class LocalProcess;
}

namespace ansiloom::view {

class PtyMasterConnection : public TerminalConnection {
public:
    PtyMasterConnection();
    // Gives the master up behind the writes already queued.
    ~PtyMasterConnection() override;
    PtyMasterConnection(const PtyMasterConnection&) = delete;
    PtyMasterConnection& operator=(const PtyMasterConnection&) = delete;

    // Takes the master and the program's process id. Refused (the descriptor
    // stays with the caller) for an invalid descriptor, a process id of 0 or
    // below, or while a master is held.
    bool adoptMaster(UniqueFd&& master, pid_t programPid);
    // Gives the master up: writes still queued write nothing and the
    // descriptor closes behind them. The program is not signalled.
    void releaseMaster();

    void write(std::span<const std::uint8_t> data) final;
    void resize(const winsize& size) override;
    bool running() const final;
    int masterFD() const final;
    pid_t programPid() const final;

private:
    std::shared_ptr<LocalProcess> master_;
};

}  // namespace ansiloom::view
