#pragma once
// The moments key presses reach the application's main thread (monotonic
// nanoseconds, the clock the render trace and the bench's key tool use), so
// a bench can line each key it typed up with the frame that showed it. Off
// until started; main thread.

#include <cstdint>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace tarnwick {

class KeyStampRecorder final : public QObject, public QAbstractNativeEventFilter {
public:
    // The newest this many are kept.
    static constexpr std::size_t capacity = 1024;

    // The process's recorder; installs itself on the application at its
    // first start and forgets what it held.
    static KeyStampRecorder& shared();
    void start();
    std::vector<std::uint64_t> stamps() const { return stamps_; }
    // When the window thread took each press from the X connection's queue,
    // before the toolkit turned it into a key event.
    std::vector<std::uint64_t> nativeStamps() const { return nativeStamps_; }
    // When the toolkit asked the window whether a press is a shortcut.
    std::vector<std::uint64_t> overrideStamps() const { return overrideStamps_; }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool installed_ = false;
    std::vector<std::uint64_t> stamps_;
    std::vector<std::uint64_t> nativeStamps_;
    std::vector<std::uint64_t> overrideStamps_;
};

}  // namespace tarnwick
