#include "Tarnwick/Driver/KeyStampRecorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include "Ansiloom/Render/RenderScheduler.h"

namespace tarnwick {

KeyStampRecorder& KeyStampRecorder::shared() {
    static auto* recorder = new KeyStampRecorder;
    return *recorder;
}

void KeyStampRecorder::start() {
    stamps_.clear();
    nativeStamps_.clear();
    overrideStamps_.clear();
    if (installed_ || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    installed_ = true;
}

bool KeyStampRecorder::eventFilter(QObject* watched, QEvent* event) {
    // One press is delivered to the window first, then to the focus widget:
    // only the window's counts, so every key has one stamp.
    if (event->type() == QEvent::ShortcutOverride && watched->isWindowType()) {
        if (overrideStamps_.size() >= capacity) overrideStamps_.erase(overrideStamps_.begin());
        overrideStamps_.push_back(ansiloom::render::uptimeNanoseconds());
    }
    if (event->type() == QEvent::KeyPress && watched->isWindowType() &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        if (stamps_.size() >= capacity) stamps_.erase(stamps_.begin());
        stamps_.push_back(ansiloom::render::uptimeNanoseconds());
    }
    return false;
}

bool KeyStampRecorder::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // An X event begins with its type byte; the top bit marks one sent by a client.
    constexpr std::uint8_t keyPress = 2;
    if (eventType == "xcb_generic_event_t" && message &&
        (*static_cast<const std::uint8_t*>(message) & 0x7f) == keyPress) {
        if (nativeStamps_.size() >= capacity) nativeStamps_.erase(nativeStamps_.begin());
        nativeStamps_.push_back(ansiloom::render::uptimeNanoseconds());
    }
    return false;
}

}  // namespace tarnwick
