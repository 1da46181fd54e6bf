/*
 * Lays out a text field, a hand-drawn button and a failure line, and turns typing, Return and
 * clicks into two signals. The submit signal carries no text, so the receiver must keep the draft
 * from the edit signal. State comes back in through setDraft and setFailed; the bar does not clear
 * the field or show the failure by itself.
 */
#include "Tarnwick/UI/AgentTree/TreeSendBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

TreeSendButton::TreeSendButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize TreeSendButton::sizeHint() const { return {22, 22}; }

void TreeSendButton::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    update();
}

void TreeSendButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 22 pixel square leaves a disc of 18, so r is 9. The shaft then runs from y = 15.05 up to
    // 6.95, and both strokes of the head meet at its top.
    const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(active_ ? TreeStyle::blue() : TreeStyle::ink(0.38, 0.4));
    painter.drawEllipse(disc);
    // The arrow is cut out of the disc in the surface colour.
    QPen arrow(TreeStyle::light() ? QColor(255, 255, 255) : QColor(30, 30, 34), 1.8, Qt::SolidLine, Qt::RoundCap,
               Qt::RoundJoin);
    painter.setPen(arrow);
    const QPointF c = disc.center();
    const double r = disc.width() / 2;
    painter.drawLine(QPointF(c.x(), c.y() + r * 0.45), QPointF(c.x(), c.y() - r * 0.45));
    painter.drawLine(QPointF(c.x() - r * 0.38, c.y() - r * 0.07), QPointF(c.x(), c.y() - r * 0.45));
    painter.drawLine(QPointF(c.x() + r * 0.38, c.y() - r * 0.07), QPointF(c.x(), c.y() - r * 0.45));
}

// The release must fall inside the button, so dragging off it cancels the click. The active state
// is not consulted: a blank draft is submitted too, and the receiver has to handle it.
void TreeSendButton::mouseReleaseEvent(QMouseEvent* event) {
    // Never disabled: every press reaches the canvas.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

TreeSendBar::TreeSendBar(QWidget* parent) : QWidget(parent) {
    auto& l10n = L10n::shared();
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(l10n.text("tree.sendPlaceholder"));
    field_->setFont(TreeStyle::font(12));
    button_ = new TreeSendButton(this);
    failure_ = new PlainLabel(l10n.text("tree.sendFailed"), this);
    failure_->setFont(TreeStyle::font(11));
    QPalette p = failure_->palette();
    p.setColor(QPalette::WindowText, TreeStyle::orange());
    failure_->setPalette(p);
    // A hidden widget takes no room in the layout, so the bar is shorter until a failure is shown.
    failure_->hide();

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field_, 1);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);
    column->setContentsMargins(14, 0, 14, 12);
    column->addLayout(row);
    column->addWidget(failure_);
    // This is the class constant 460, which hides QWidget::width() in this scope.
    setFixedWidth(width);

    // textEdited fires for the user's edits but not for setText, so setDraft does not echo back as
    // an edit. The button therefore has to be updated both here and there.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        button_->setActive(hasText(text));
        Q_EMIT draftEdited(text);
    });
    connect(field_, &QLineEdit::returnPressed, this, &TreeSendBar::submitted);
    connect(button_, &TreeSendButton::clicked, this, &TreeSendBar::submitted);
}

bool TreeSendBar::hasText(const QString& draft) {
    // Other white space counts as text: " \t" gives false, while a lone no-break space gives true.
    for (QChar c : draft)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return true;
    return false;
}

void TreeSendBar::setDraft(const QString& draft) {
    // setText moves the cursor to the end, so an unchanged draft is left alone; otherwise feeding
    // each edit back would disturb typing in mid-line.
    if (field_->text() != draft) field_->setText(draft);
    button_->setActive(hasText(draft));
}

void TreeSendBar::setFailed(bool failed) { failure_->setVisible(failed); }

// Reads the label's own hidden flag, so the answer does not depend on the bar being on screen.
bool TreeSendBar::failureShown() const { return !failure_->isHidden(); }

QString TreeSendBar::failureText() const { return failure_->text(); }

}  // namespace tarnwick
