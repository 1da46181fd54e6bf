/*
 * Captures log lines and records events so that tests can compare them afterwards. The log capture
 * works through the process-wide log sink: its constructor installs a writer and its destructor
 * removes it, so its lifetime bounds what is collected. The recorder instead takes its own lock on
 * each call, which lets several threads add to it while the test reads.
 */
#pragma once
// Small fakes shared by the engine tests.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Screen/TerminalImage.h"

namespace ansiloom::testing {

// Collects one category of the log sink (buffer unless told) while it lives.
struct LogCapture {
    std::vector<std::string> lines;
    explicit LogCapture(LogCategory category = LogCategory::buffer) {
        Log::setMask(static_cast<unsigned>(category));
        // The writer holds this object's address, which is why copying is deleted.
        Log::setWriter([this](LogCategory, std::string_view m) { lines.emplace_back(m); });
    }
    ~LogCapture() {
        // Clears the sink instead of restoring earlier settings, so captures must not be nested.
        Log::setWriter({});
        Log::setMask(0);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

// Records strings from any thread.
class Trace {
public:
    void add(std::string s) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(s));
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads keep
    // adding.
    std::vector<std::string> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
};

struct FakeImage : TerminalImage {
    int pixelWidth() const override { return 10; }
    int pixelHeight() const override { return 20; }
    int col() const override { return 0; }
};

}  // namespace ansiloom::testing
