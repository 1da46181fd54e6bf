#pragma once
// Received viewer frames on their way from the network thread to the main
// thread. push says when the caller must schedule a drain, so a burst of
// frames costs one hop. Any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

class ViewerFrameInbox {
public:
    struct Frame {
        bool isText = true;
        std::string data;
    };

    bool push(Frame frame) {
        std::lock_guard guard(lock_);
        frames_.push_back(std::move(frame));
        if (drainScheduled_) return false;
        drainScheduled_ = true;
        return true;
    }

    std::vector<Frame> drain() {
        std::lock_guard guard(lock_);
        drainScheduled_ = false;
        return std::exchange(frames_, {});
    }

private:
    std::mutex lock_;
    std::vector<Frame> frames_;
    bool drainScheduled_ = false;
};

}  // namespace tarnwick
