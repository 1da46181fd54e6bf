/*
 * Orders the work of one terminal while many threads submit and complete it. append numbers each
 * accepted operation, and whichever thread takes draining_ admits operations in number order,
 * starts those allowed to run and hands them to the runner; other threads push theirs onto a
 * lock-free stack. The runner must report each operation through markDone, or later controls never
 * start. The plain fields belong to the holder of draining_, whose atomic hand-over also publishes
 * them to the next holder. Set the runner before the first submission, as work started without one
 * is dropped.
 */
#include "Ansiloom/Host/TerminalInputStream.h"

#include <limits>

namespace ansiloom {

// Nodes left on the stack have no other owner, so they are freed here; no other thread may still
// be using the stream.
TerminalInputStream::~TerminalInputStream() {
    for (Posted* p = posted_.exchange(nullptr); p;) {
        std::unique_ptr<Posted> item(p);
        p = item->next;
    }
}

void TerminalInputStream::setRunner(Runner runner) {
    std::lock_guard lock(runnerMutex_);
    runner_ = std::move(runner);
}

TerminalInputStream::SubmitResult TerminalInputStream::submit(InputOp op) { return append(std::move(op), false); }

TerminalInputStream::SubmitResult TerminalInputStream::submitControlAfterAll(ControlKind kind) {
    return append(ControlOp{std::move(kind), 0}, true);
}

TerminalInputStream::SubmitResult TerminalInputStream::append(InputOp op, bool targetIsPrevious) {
    // Counted before it is accepted, so that no reader sees the stream idle
    // while this is on its way.
    busyWeight_.fetch_add(2);
    // One atomic word holds both the number and the closed flag: from 10, number 5 is taken and 12
    // stored. A failed exchange reloads state, so a close that gets in between is seen and no
    // number is wasted; admit would wait for a missing number for good.
    std::uint64_t state = seqState_.load();
    do {
        if (state & 1) {
            busyWeight_.fetch_sub(2);
            return std::nullopt;
        }
    } while (!seqState_.compare_exchange_weak(state, state + 2));
    const std::uint64_t seq = state >> 1;
    // The number is known only now: a control numbered 8 gets target 7.
    if (auto* control = std::get_if<ControlOp>(&op); control && targetIsPrevious) control->target = seq - 1;
    // No one draining: applied at once, with nothing to allocate.
    if (!draining_.exchange(true)) {
        admit(seq, std::move(op));
        drainHeld();
        return seq;
    }
    auto item = std::make_unique<Posted>();
    item->seq = seq;
    item->op = std::move(op);
    post(std::move(item));
    return seq;
}

void TerminalInputStream::markDone(std::uint64_t seq, bool clearActiveBytes) {
    if (!draining_.exchange(true)) {
        complete(seq, clearActiveBytes);
        drainHeld();
        return;
    }
    auto item = std::make_unique<Posted>();
    item->seq = seq;
    item->clearActiveBytes = clearActiveBytes;
    post(std::move(item));
}

void TerminalInputStream::close() { seqState_.fetch_or(1); }

bool TerminalInputStream::isIdle() const { return busyWeight_.load() == 0; }

std::uint64_t TerminalInputStream::completedThrough() const { return completedThrough_.load(); }

void TerminalInputStream::post(std::unique_ptr<Posted> item) {
    Posted* node = item.release();
    node->next = posted_.load(std::memory_order_relaxed);
    while (!posted_.compare_exchange_weak(node->next, node, std::memory_order_seq_cst, std::memory_order_relaxed)) {}
    if (!draining_.exchange(true)) drainHeld();
}

// A post happens before its thread tries to drain, and a drainer looks for
// posts after it lets go: whichever comes last in that order takes the post,
// so none is left behind and no thread waits for another.
void TerminalInputStream::drainHeld() {
    for (;;) {
        Posted* ordered = nullptr;  // the stack reversed into posting order
        for (Posted* p = posted_.exchange(nullptr); p;) {
            Posted* next = p->next;
            p->next = ordered;
            ordered = p;
            p = next;
        }
        while (ordered) {
            std::unique_ptr<Posted> item(ordered);
            ordered = item->next;
            apply(*item);
        }
        std::vector<Pending> started;
        while (startReady(started)) {}
        Runner runner;
        if (!started.empty()) {
            // Copied so that the calls below run without the mutex, which a runner that submits in
            // turn would otherwise lock twice.
            std::lock_guard lock(runnerMutex_);
            runner = runner_;
        }
        draining_.store(false);
        // Outside the drain, as the runner may submit or complete in turn.
        if (runner)
            for (Pending& p : started) runner(p.seq, std::move(p.op));
        if (!posted_.load() || draining_.exchange(true)) return;
    }
}

void TerminalInputStream::apply(Posted& item) {
    if (item.op)
        admit(item.seq, std::move(*item.op));
    else
        complete(item.seq, item.clearActiveBytes);
}

void TerminalInputStream::admit(std::uint64_t seq, InputOp op) {
    // Threads may take numbers in one order and arrive in another: with 4 admitted, 6 waits in
    // early_ until 5 comes and brings both in. This keeps pending_ sorted, which complete and
    // startReady rely on.
    if (seq != admittedThrough_ + 1) {
        early_.emplace(seq, std::move(op));
        return;
    }
    auto push = [this](std::uint64_t number, InputOp&& next) {
        if (std::holds_alternative<ControlOp>(next))
            ++pendingControls_;
        else if (std::holds_alternative<UserOp>(next))
            ++pendingUsers_;
        pending_.push_back(Pending{number, std::move(next)});
        admittedThrough_ = number;
    };
    push(seq, std::move(op));
    while (!early_.empty() && early_.begin()->first == admittedThrough_ + 1) {
        auto node = early_.extract(early_.begin());
        push(node.key(), std::move(node.mapped()));
    }
}

void TerminalInputStream::complete(std::uint64_t seq, bool clearActiveBytes) {
    inFlight_.erase(seq);
    inFlightControls_.erase(seq);
    // Bytes must be completed with clearActiveBytes set: while activeBytesSeq_ holds a number, no
    // other bytes start and isIdle stays false.
    if (clearActiveBytes && activeBytesSeq_ == seq) {
        activeBytesSeq_.reset();
        busyWeight_.fetch_sub(1);
    }
    std::uint64_t through = completedThrough_.load(std::memory_order_relaxed);
    // Completions can come out of order, so the mark moves only over an unbroken run: if 4
    // completed before 3 and 5 still waits, completing 3 moves it from 2 to 4. Checking the front
    // of pending_ is enough because it is sorted.
    for (std::uint64_t r = through + 1;
         r <= admittedThrough_ && !inFlight_.count(r) && (pending_.empty() || pending_.front().seq != r); ++r)
        through = r;
    completedThrough_.store(through);
}

// One pass over what waits; true when it started something, after which
// another pass may start more.
bool TerminalInputStream::startReady(std::vector<Pending>& started) {
    if (pending_.empty()) return false;
    const std::size_t before = started.size();
    auto startAt = [&](std::size_t i) {
        Pending p = std::move(pending_[i]);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        inFlight_.insert(p.seq);
        if (std::holds_alternative<ControlOp>(p.op)) {
            inFlightControls_.insert(p.seq);
            --pendingControls_;
            busyWeight_.fetch_sub(2);
        } else if (std::holds_alternative<UserOp>(p.op)) {
            --pendingUsers_;
            busyWeight_.fetch_sub(2);
        } else {
            activeBytesSeq_ = p.seq;
            busyWeight_.fetch_sub(1);  // no longer waiting, now active
        }
        started.push_back(std::move(p));
    };

    if (pendingControls_ == 0 && pendingUsers_ == 0 && inFlightControls_.empty()) {
        // Only bytes wait: at most the first of them can start.
        if (!activeBytesSeq_) startAt(0);
        return started.size() != before;
    }
    // Bytes numbered above the earliest unfinished control must wait. If 4 is bytes, 5 a control
    // with target 4, 6 bytes and 7 a user operation, then 4 and 7 start now, 5 once 4 has
    // completed, and 6 once 5 has.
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
            // startAt erases the entry, so p is dangling afterwards and index i already names the
            // next one.
            startAt(i);
            continue;
        }
        if (const auto* control = std::get_if<ControlOp>(&p.op)) {
            if (p.seq <= barrier && control->target <= completedThrough_.load(std::memory_order_relaxed)) {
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
    return started.size() != before;
}

}  // namespace ansiloom
