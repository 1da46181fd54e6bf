/*
 * Forwards its calls to one LocalProcess, made in the constructor and kept for the object's life,
 * which holds the master and its state. Resizing is the exception: it acts on the descriptor
 * directly.
 */
#include "Ansiloom/View/PtyMasterConnection.h"

#include "Ansiloom/Host/LocalProcess.h"

namespace ansiloom::view {

// An adopted process reads nothing: only its writer is used, so it needs no
// delegate.
PtyMasterConnection::PtyMasterConnection() : master_(LocalProcess::create(std::weak_ptr<LocalProcessDelegate>())) {}

PtyMasterConnection::~PtyMasterConnection() { master_->detach(); }

bool PtyMasterConnection::adoptMaster(UniqueFd&& master, pid_t pid) {
    return master_->startAdopted(std::move(master), pid);
}

void PtyMasterConnection::releaseMaster() { master_->detach(); }

void PtyMasterConnection::write(std::span<const std::uint8_t> data) { master_->send(data); }

void PtyMasterConnection::resize(const winsize& size) {
    // A negative descriptor means there is no master to resize. The ioctl result is dropped, so
    // the caller learns of neither case.
    if (const int fd = master_->childfd(); fd >= 0) (void)::ioctl(fd, TIOCSWINSZ, &size);
}

bool PtyMasterConnection::running() const { return master_->running(); }

int PtyMasterConnection::masterFD() const { return master_->childfd(); }

pid_t PtyMasterConnection::programPid() const { return master_->shellPid(); }

}  // namespace ansiloom::view
