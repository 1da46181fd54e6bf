/*
 * Gathers output bytes in buf and hands them to sink in batches. append() flushes at once when the
 * size limit is reached, else makes sure one delayed flush is pending.
 */
#include "Tarnwick/Remote/PTYTeeBuffer.h"

#include <QCoreApplication>
#include <QTimer>

namespace tarnwick {

std::shared_ptr<PTYTeeBuffer> PTYTeeBuffer::create(Scheduler scheduler) {
    if (!scheduler)
        scheduler = [](int delayMs, std::function<void()> work) {
            QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(work));
        };
    return std::shared_ptr<PTYTeeBuffer>(new PTYTeeBuffer(std::move(scheduler)));
}

PTYTeeBuffer::PTYTeeBuffer(Scheduler scheduler) : scheduler_(std::move(scheduler)) {}

void PTYTeeBuffer::append(std::span<const std::uint8_t> bytes) {
    buf.insert(buf.end(), bytes.begin(), bytes.end());
    // With the default limit, 16000 bytes held plus 500 new ones leave together as 16500; a batch
    // is not cut at the limit.
    if (buf.size() >= flushBytes) {
        // The pending delayed flush stays: it sends whatever comes meanwhile.
        flushNow();
        return;
    }
    if (scheduled) return;
    scheduled = true;
    std::weak_ptr<PTYTeeBuffer> weak = weak_from_this();
    scheduler_(flushDelayMs, [weak] {
        if (auto self = weak.lock()) {
            self->scheduled = false;
            self->flushNow();
        }
    });
}

void PTYTeeBuffer::flushNow() {
    if (buf.empty()) return;
    // Swapped out before sink runs, so bytes appended from inside it start a new batch, with the
    // old capacity already reserved.
    std::vector<std::uint8_t> out;
    out.reserve(buf.capacity());
    out.swap(buf);
    if (sink) sink(out);
}

}  // namespace tarnwick
