#pragma once
// A scroll bar that follows a terminal view's scrollback and scrolls it. As
// an overlay it is transient: shown when the viewport moves, faded out once
// scrolling has rested, kept while the pointer is on it or drags it.

#include <QPointer>
#include <QScrollBar>
#include <QTimer>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace ansiloom::view {

class TerminalView;

class TerminalScrollBar : public QScrollBar {
    Q_OBJECT
public:
    // Steps of the bar's range; positions are fractions of it.
    static constexpr int resolution = 10000;
    static constexpr int restMs = 1000;
    static constexpr int fadeMs = 250;

    TerminalScrollBar(TerminalView* view, QWidget* parent = nullptr);
    void sync();

    // Transient (overlay) or always shown (legacy).
    void setTransient(bool transient);
    bool isTransient() const { return transient_; }
    // Shows the bar at full opacity; a transient one fades after the rest.
    void flash();

private:
    void rested();

    QPointer<TerminalView> view_;
    bool syncing_ = false;
    bool transient_ = false;
    QTimer rest_;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
};

}  // namespace ansiloom::view
