#pragma once
// The engine's main queue over the Qt event loop: posted work runs as queued
// calls on the thread that owns the application object. Install it once at
// start-up, after the QApplication exists.
//
// Work posted from other threads (parsers deliver thousands of results a
// second) waits on a lock-free list; only the post that finds the list empty
// asks the event loop for a call, which runs everything on the list in order.
// A post through the event loop takes the window thread's event-list lock
// and allocates under it, and a parser, at the lowest priority, kept off a
// processor there kept the window thread from its events as long. The list's
// nodes are recycled to the thread that posted (HandOffList), and closures
// posted as such are kept in them (InlineCall): the window thread frees
// nothing a parser allocated. Other threads ask for the call through an
// eventfd the event loop watches, not through Qt's posted events: posting one
// takes the window thread's event-list lock, which a parser preempted while
// holding it kept for hundreds of milliseconds. The application's own thread
// still posts an event, so work it posts runs where its posted events do.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <thread>

#include "Ansiloom/Host/MainQueue.h"

namespace ansiloom::view {

class QtMainQueue final : public MainQueue {
public:
    // Must be made on the application's thread.
    QtMainQueue();
    ~QtMainQueue() override;

    using MainQueue::post;
    void post(Task task) override;
    void postCall(InlineCall call) override;
    void postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool isMainThread() const override;

    // Makes a QtMainQueue the process-wide main queue; returns it.
    static std::shared_ptr<QtMainQueue> install();

private:
    // The list, shared with the calls asked for, which may outlive the queue.
    struct Pending;
    // Runs the list when another thread has signalled it.
    void watchWakes();

    QPointer<QObject> context_;
    std::shared_ptr<Pending> pending_;
    std::thread::id contextThread_;
};

}  // namespace ansiloom::view
