#pragma once
// The moments key presses reach the application's main thread (monotonic
// nanoseconds, the clock the render trace and the bench's key tool use), so
// a bench can line each key it typed up with the frame that showed it. Off
// until started; main thread.

#include <cstdint>
#include <vector>

#include <QObject>

namespace tarnwick {

class KeyStampRecorder final : public QObject {
public:
    // The newest this many are kept.
    static constexpr std::size_t capacity = 1024;

    // The process's recorder; installs itself on the application at its
    // first start and forgets what it held.
    static KeyStampRecorder& shared();
    void start();
    std::vector<std::uint64_t> stamps() const { return stamps_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool installed_ = false;
    std::vector<std::uint64_t> stamps_;
};

}  // namespace tarnwick
