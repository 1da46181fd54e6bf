#pragma once
// Where a hosted terminal's work runs: a private serial parser queue
// (off-main hosts) or the main thread itself, at once (inline hosts).

#include <memory>
#include <string>

#include "Ansiloom/Host/MainQueue.h"
#include "Ansiloom/Host/SerialQueue.h"
#include "Ansiloom/Host/TaskSchedule.h"

namespace ansiloom {

class TerminalExecutor {
public:
    virtual ~TerminalExecutor() = default;
    // Runs `task` on the executor. Any thread.
    virtual void submit(Task task) = 0;
    // Runs `task` on the executor after `seconds`. Any thread.
    virtual void schedule(double seconds, Task task) = 0;
    // Whether the calling thread is the executor.
    virtual bool isOnExecutor() const = 0;
    // Runs `task` on the calling thread in the executor's place when the
    // executor is idle, and says whether it did; the executor starts nothing
    // meanwhile. Any thread.
    virtual bool tryRunHere(const Task& task) = 0;
};

class QueuedParserExecutor final : public TerminalExecutor {
public:
    explicit QueuedParserExecutor(std::string label) : queue_(std::move(label)) {}
    void submit(Task task) override { queue_.async(std::move(task)); }
    void schedule(double seconds, Task task) override;
    bool isOnExecutor() const override { return queue_.isOnExecutor(); }
    bool tryRunHere(const Task& task) override { return queue_.tryRunHere(task); }

private:
    SerialQueue queue_;
};

class InlineMainExecutor final : public TerminalExecutor {
public:
    explicit InlineMainExecutor(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}
    // Runs before returning, on the calling thread.
    void submit(Task task) override { task(); }
    void schedule(double seconds, Task task) override;
    bool isOnExecutor() const override { return main_->isMainThread(); }
    bool tryRunHere(const Task& task) override {
        task();
        return true;
    }

private:
    std::shared_ptr<MainQueue> main_;
};

}  // namespace ansiloom
