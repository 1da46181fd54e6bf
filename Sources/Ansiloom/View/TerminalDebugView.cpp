/*
 * Paints a live dump of a terminal's line ring, with a label above it for the cursor and viewport
 * numbers. The widget and the terminal view point at each other: the constructor sets the link,
 * and the destructor or detach ends it. Buffer reads for the label and the painting run inside
 * withTerminalState, while rowText takes no such step itself and relies on its caller.
 */
#include "Ansiloom/View/TerminalDebugView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

TerminalDebugView::TerminalDebugView(QWidget* parent, TerminalView* terminal)
    : QWidget(parent), terminal_(terminal) {
    font_ = QFont(QStringLiteral("Lucida Sans Typewriter"), 8);
    if (!QFontDatabase::families().contains(font_.family())) font_ = QFont(QStringLiteral("Courier"), 8);
    status_ = new QLabel(QStringLiteral("WAITING"), this);
    status_->setFont(font_);
    status_->setGeometry(0, 8, width(), 14);
    if (terminal_) {
        // The earlier view loses its pointer before the link is overwritten, so it stops reading
        // this terminal and its destructor leaves the new link alone.
        if (terminal_->debug && terminal_->debug != this) terminal_->debug->detach();
        terminal_->debug = this;
    }
    height_ = QFontMetricsF(font_).boundingRect(QStringLiteral("W")).height();
}

TerminalDebugView::~TerminalDebugView() {
    // A view that has been replaced must not clear the link its successor now holds.
    if (terminal_ && terminal_->debug == this) terminal_->debug = nullptr;
}

void TerminalDebugView::updateStatus() {
    update();
    if (!terminal_) return;
    // Only the string is built under the terminal state; the label is changed after that has been
    // released.
    const QString text = terminal_->withTerminalState([&] {
        Buffer& b = terminal_->getTerminal().buffer();
        return QStringLiteral("x: %1 y: %2 yDisp: %3 yBase: %4 clc: %5 startIndex: %6")
            .arg(b.x())
            .arg(b.y())
            .arg(b.yDisp())
            .arg(b.yBase())
            .arg(b.lines().maxLength())
            .arg(b.lines().startIndex());
    });
    status_->setText(text);
    status_->resize(width(), 14);
}

QString TerminalDebugView::rowText(int slot, bool logical, int cols) const {
    if (!terminal_) return QStringLiteral("<empty>");
    Terminal& t = terminal_->getTerminal();
    auto& lines = t.buffer().lines();
    // A stored slot is turned into a logical index by undoing the ring's offset. With 100 slots
    // and a start index of 30, slot 30 gives 0 and slot 10 gives (10 - 30 + 100) % 100 = 80. The
    // lower bound of 1 avoids a division by zero on an empty ring.
    const int index = logical ? slot : (slot - lines.startIndex() + lines.maxLength()) % std::max(lines.maxLength(), 1);
    if (index < 0 || index >= lines.count()) return QStringLiteral("<empty>");
    const BufferLine& line = lines[index];
    QString out;
    for (int c = 0; c < cols; ++c) {
        const CharData cell = line[c];
        if (cell.code() == 0) {
            out += QLatin1Char(' ');
        } else {
            const std::u32string s = t.character(cell.code());
            out += QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size()));
        }
    }
    return out;
}

void TerminalDebugView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!terminal_) return;
    p.setFont(font_);
    terminal_->withTerminalState([&] {
        Terminal& t = terminal_->getTerminal();
        Buffer& b = t.buffer();
        const int slotCount = b.lines().maxLength();
        const int cols = t.cols();
        for (int i = 0; i < slotCount; ++i) {
            // Text is drawn from its baseline, and starting two line heights down leaves room for
            // the status label.
            const double y = height_ * (i + 2);
            if (y > height()) break;
            const QString markers = QString(i == b.yDisp() ? QLatin1Char('D') : QLatin1Char(' ')) +
                                    QString(i == b.yBase() ? QLatin1Char('B') : QLatin1Char(' '));
            // The reverse mapping of rowText: the slot that holds logical row i. With a start
            // index of 30 in a ring of 100, row 7 is labelled [007:037].
            const int p2 = (i + b.lines().startIndex()) % std::max(slotCount, 1);
            const QString stored = QStringLiteral("[%1:%2]").arg(i, 3, 10, QLatin1Char('0')).arg(p2, 3, 10, QLatin1Char('0')) +
                                   markers + rowText(i, false, cols);
            const QString logical = QStringLiteral("[%1]").arg(i, 3, 10, QLatin1Char('0')) + markers + rowText(i, true, cols);
            p.setPen(Qt::black);
            p.drawText(QPointF(0, y), stored + QStringLiteral("  ") + logical);
        }
    });
}

}  // namespace ansiloom::view
