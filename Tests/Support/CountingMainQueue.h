#pragma once
// A main queue that passes everything on to another one, counting the posts.

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "Ansiloom/Host/MainQueue.h"

namespace ansiloom::testing {

class CountingMainQueue final : public MainQueue {
public:
    explicit CountingMainQueue(std::shared_ptr<MainQueue> inner) : inner_(std::move(inner)) {}
    using MainQueue::post;
    void post(Task task) override {
        ++posts;
        inner_->post(std::move(task));
    }
    void postAfter(std::chrono::nanoseconds delay, Task task) override { inner_->postAfter(delay, std::move(task)); }
    bool isMainThread() const override { return inner_->isMainThread(); }
    std::atomic<int> posts{0};

private:
    std::shared_ptr<MainQueue> inner_;
};

}  // namespace ansiloom::testing
