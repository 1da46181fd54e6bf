#pragma once
// A scroll bar that follows a terminal view's scrollback and scrolls it.

#include <QPointer>
#include <QScrollBar>

namespace ansiloom::view {

class TerminalView;

class TerminalScrollBar : public QScrollBar {
    Q_OBJECT
public:
    // Steps of the bar's range; positions are fractions of it.
    static constexpr int resolution = 10000;

    TerminalScrollBar(TerminalView* view, QWidget* parent = nullptr);
    void sync();

private:
    QPointer<TerminalView> view_;
    bool syncing_ = false;
};

}  // namespace ansiloom::view
