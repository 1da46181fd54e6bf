#include "Tarnwick/Core/Keeper/ReadThrottle.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

bool ReadThrottle::setSource(Source* source) {
    std::lock_guard guard(lock_);
    if (released_) return false;
    source_ = source;
    // Bytes may have been counted before the reader existed.
    if (source_ && backlog_ > suspendAbove && !suspended_) {
        source_->setReading(false);
        suspended_ = true;
    }
    return true;
}

void ReadThrottle::setTag(std::string tag) {
    std::lock_guard guard(lock_);
    tag_ = std::move(tag);
}

void ReadThrottle::noteReceived(std::int64_t n) {
    std::lock_guard guard(lock_);
    backlog_ += n;
    if (!suspended_ && backlog_ > suspendAbove && source_) {
        source_->setReading(false);
        suspended_ = true;
        TWDebugLog::log("throttle[" + tag_ + "]: suspend backlog=" + std::to_string(backlog_));
    }
}

void ReadThrottle::noteConsumed(std::int64_t n) {
    std::lock_guard guard(lock_);
    backlog_ -= n;
    if (suspended_ && !eof_ && backlog_ < resumeBelow && source_) {
        source_->setReading(true);
        suspended_ = false;
        TWDebugLog::log("throttle[" + tag_ + "]: resume backlog=" + std::to_string(backlog_));
    }
}

void ReadThrottle::noteEOF() {
    std::lock_guard guard(lock_);
    eof_ = true;
    if (!suspended_ && source_) {
        source_->setReading(false);
        suspended_ = true;
    }
}

void ReadThrottle::releaseForCancel() {
    std::lock_guard guard(lock_);
    // A socket watch needs no resume before it goes (it is deleted, not
    // cancelled), and waking it at the end of the stream would only spin.
    suspended_ = false;
    source_ = nullptr;
    released_ = true;
}

std::int64_t ReadThrottle::backlog() const {
    std::lock_guard guard(lock_);
    return backlog_;
}

bool ReadThrottle::suspended() const {
    std::lock_guard guard(lock_);
    return suspended_;
}

bool ReadThrottle::eof() const {
    std::lock_guard guard(lock_);
    return eof_;
}

}  // namespace tarnwick
