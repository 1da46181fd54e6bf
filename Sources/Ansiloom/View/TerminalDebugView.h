#pragma once
// A diagnostic companion of a terminal view: the cursor and viewport numbers
// in a status line, and every slot of the active buffer's line ring, as
// stored and in logical order.

#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace ansiloom::view {

class TerminalView;

class TerminalDebugView : public QWidget {
    Q_OBJECT
public:
    // Attaches itself to `terminal` (replacing an earlier debug view).
    TerminalDebugView(QWidget* parent, TerminalView* terminal);
    ~TerminalDebugView() override;

    // Refreshes the status line and redraws; the terminal view calls it after
    // each display update.
    void updateStatus();
    QString statusText() const { return status_->text(); }
    // The text of one row for `cols` columns, or "<empty>" without a row.
    QString rowText(int ringSlot, bool logical, int cols) const;
    // Called by the terminal view as it goes.
    void detach() { terminal_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<TerminalView> terminal_;
    QFont font_;
    double height_ = 0;
    QLabel* status_;
};

}  // namespace ansiloom::view
