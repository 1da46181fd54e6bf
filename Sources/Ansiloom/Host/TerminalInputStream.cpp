#include "Ansiloom/Host/TerminalInputStream.h"

#include <limits>

namespace ansiloom {

void TerminalInputStream::setRunner(Runner runner) {
    std::lock_guard lock(mutex_);
    runner_ = std::move(runner);
}

TerminalInputStream::SubmitResult TerminalInputStream::submit(InputOp op) { return append(std::move(op), false); }

TerminalInputStream::SubmitResult TerminalInputStream::submitControlAfterAll(ControlKind kind) {
    return append(ControlOp{std::move(kind), 0}, true);
}

TerminalInputStream::SubmitResult TerminalInputStream::append(InputOp op, bool targetIsPrevious) {
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return std::nullopt;
        seq = nextSeq_++;
        if (auto* control = std::get_if<ControlOp>(&op)) {
            if (targetIsPrevious) control->target = seq - 1;
            ++pendingControls_;
        } else if (std::holds_alternative<UserOp>(op)) {
            ++pendingUsers_;
        }
        pending_.push_back(Pending{seq, std::move(op)});
    }
    pump();
    return seq;
}

void TerminalInputStream::pump() {
    std::vector<Pending> started;
    Runner runner;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return;
        auto startAt = [&](std::size_t i) {
            Pending p = std::move(pending_[i]);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            inFlight_.insert(p.seq);
            if (std::holds_alternative<ControlOp>(p.op)) {
                inFlightControls_.insert(p.seq);
                --pendingControls_;
            } else if (std::holds_alternative<UserOp>(p.op)) {
                --pendingUsers_;
            } else {
                activeBytesSeq_ = p.seq;
            }
            started.push_back(std::move(p));
        };

        if (pendingControls_ == 0 && pendingUsers_ == 0 && inFlightControls_.empty()) {
            // Only bytes wait: at most the first of them can start.
            if (!activeBytesSeq_) startAt(0);
        } else {
            std::uint64_t barrier = std::numeric_limits<std::uint64_t>::max();
            if (!inFlightControls_.empty()) barrier = *inFlightControls_.begin();
            for (const Pending& p : pending_) {
                if (std::holds_alternative<ControlOp>(p.op)) {
                    barrier = std::min(barrier, p.seq);
                    break;  // pending is in sequence order
                }
            }
            std::size_t i = 0;
            while (i < pending_.size()) {
                const Pending& p = pending_[i];
                if (std::holds_alternative<UserOp>(p.op)) {
                    startAt(i);
                    continue;
                }
                if (const auto* control = std::get_if<ControlOp>(&p.op)) {
                    if (p.seq <= barrier && control->target <= completedThrough_) {
                        startAt(i);
                        break;
                    }
                    ++i;
                    continue;
                }
                if (p.seq < barrier && !activeBytesSeq_) {
                    startAt(i);
                    continue;
                }
                ++i;
            }
        }
        if (started.empty()) return;
        runner = runner_;
    }
    if (!runner) return;
    for (Pending& p : started) runner(p.seq, std::move(p.op));
}

void TerminalInputStream::markDone(std::uint64_t seq, bool clearActiveBytes) {
    {
        std::lock_guard lock(mutex_);
        inFlight_.erase(seq);
        inFlightControls_.erase(seq);
        if (clearActiveBytes && activeBytesSeq_ == seq) activeBytesSeq_.reset();
        std::uint64_t r = completedThrough_ + 1;
        while (r < nextSeq_ && !inFlight_.count(r) && (pending_.empty() || pending_.front().seq != r)) {
            completedThrough_ = r;
            ++r;
        }
    }
    pump();
}

void TerminalInputStream::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool TerminalInputStream::isIdle() const {
    std::lock_guard lock(mutex_);
    return !activeBytesSeq_ && pending_.empty();
}

std::uint64_t TerminalInputStream::completedThrough() const {
    std::lock_guard lock(mutex_);
    return completedThrough_;
}

}  // namespace ansiloom
