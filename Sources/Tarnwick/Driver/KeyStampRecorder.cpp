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
    if (installed_ || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(this);
    installed_ = true;
}

bool KeyStampRecorder::eventFilter(QObject* watched, QEvent* event) {
    // One press is delivered to the window first, then to the focus widget:
    // only the window's counts, so every key has one stamp.
    if (event->type() == QEvent::KeyPress && watched->isWindowType() &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        if (stamps_.size() >= capacity) stamps_.erase(stamps_.begin());
        stamps_.push_back(ansiloom::render::uptimeNanoseconds());
    }
    return false;
}

}  // namespace tarnwick
