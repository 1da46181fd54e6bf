#pragma once
// Back-pressure for one keeper connection: counts bytes read from the socket
// and not yet consumed, stops the reader above 4 MiB and lets it go again
// below 2 MiB. Any thread; every method takes the lock, and the source is
// switched only under it, so suspends and resumes stay paired.

#include <cstdint>
#include <mutex>
#include <string>

namespace tarnwick {

class ReadThrottle {
public:
    static constexpr std::int64_t suspendAbove = 4 * 1024 * 1024;
    static constexpr std::int64_t resumeBelow = 2 * 1024 * 1024;

    // What the throttle switches: the reader's socket watch. Called with the
    // throttle's lock held, from whichever thread counted the bytes.
    class Source {
    public:
        virtual ~Source() = default;
        virtual void setReading(bool on) = 0;
    };

    // Attaches the source; refused (false) after releaseForCancel, so a
    // reader that starts late never runs unthrottled.
    bool setSource(Source* source);
    void setTag(std::string tag);

    void noteReceived(std::int64_t n);
    void noteConsumed(std::int64_t n);
    // The socket reached its end: stop the source for good.
    void noteEOF();
    // Forgets the source before the reader goes away; nothing switches it later.
    void releaseForCancel();

    std::int64_t backlog() const;
    bool suspended() const;
    bool eof() const;

private:
    mutable std::mutex lock_;
    std::int64_t backlog_ = 0;
    bool suspended_ = false;
    bool eof_ = false;
    bool released_ = false;
    Source* source_ = nullptr;
    std::string tag_ = "?";
};

}  // namespace tarnwick
