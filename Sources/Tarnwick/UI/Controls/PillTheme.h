#pragma once
// The translucent colours the pill controls are drawn with, for a light or a
// dark palette. A palette counts as dark when its window colour's lightness
// is below one half. Main thread.

#include <QColor>
#include <QCoreApplication>
#include <QPalette>
#include <QThread>

namespace tarnwick {

class PillTheme {
public:
    PillTheme() = delete;
    static bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }
    // Background of the pull-down pill and of outlined pill buttons.
    static QColor field(const QPalette& p) { return isDark(p) ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 13); }
    // Their one-point border.
    static QColor fieldBorder(const QPalette& p) { return isDark(p) ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31); }
    // Outline, selected segment and separators of the segmented control.
    static QColor segOverlay(const QPalette& p) { return isDark(p) ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 19); }
    // The fill of an accent pill button.
    static QColor accent();
};

// Every entry point of the controls runs on the main thread.
inline void assertPillThread() {
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

}  // namespace tarnwick
