/*
 * Builds the find bar's widgets and turns their signals and key presses into the owner's
 * callbacks. Edits, clicks and toggles arrive through Qt signals, whereas Escape and Return are
 * caught by an event filter on the search field before the field handles them. Callbacks are
 * looked up at the moment of each event, so the owner may set or replace them after construction,
 * and an empty one is skipped.
 */
#include "Ansiloom/View/TerminalFindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace ansiloom::view {

TerminalFindBar::TerminalFindBar(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setMaximumWidth(520);
    searchField_ = new QLineEdit(this);
    searchField_->setPlaceholderText(tr("Find"));
    searchField_->setMinimumWidth(200);
    // Without this the field would keep its own key handling and eventFilter would never see its
    // events.
    searchField_->installEventFilter(this);
    auto button = [this](const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        // The button's text is only a symbol, so the tooltip's words also serve as the name given
        // to assistive tools.
        b->setAccessibleName(tip);
        b->setAutoRaise(true);
        return b;
    };
    previousButton_ = button(QStringLiteral("\u2191"), tr("Previous"));
    nextButton_ = button(QStringLiteral("\u2193"), tr("Next"));
    closeButton_ = button(QStringLiteral("\u00d7"), tr("Close"));
    auto option = [this](const QString& text, const QString& tip) {
        auto* c = new QCheckBox(text, this);
        c->setToolTip(tip);
        QFont f = c->font();
        f.setPointSize(9);
        c->setFont(f);
        // The style's own box is dark on the dark bar: an outlined box that
        // fills with the highlight colour when on reads on every theme.
        const QPalette pal = palette();
        QColor edge = pal.color(QPalette::WindowText);
        edge.setAlphaF(0.6);
        // The edge colour is written as ARGB because the plain name would lose its 60 percent
        // opacity. The second placeholder appears twice, so one argument fills both the background
        // and the border of a checked box.
        c->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 11px; height: 11px; border-radius: 3px;"
                                        " border: 1px solid %1; background: transparent; }"
                                        " QCheckBox::indicator:checked { background: %2; border-color: %2; }")
                             .arg(edge.name(QColor::HexArgb), pal.color(QPalette::Highlight).name()));
        return c;
    };
    caseSensitive_ = option(QStringLiteral("Aa"), tr("Case Sensitive"));
    regex_ = option(QStringLiteral(".*"), tr("Regex"));
    wholeWord_ = option(QStringLiteral("Word"), tr("Whole Word"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    // The list's order is the order from left to right. Its element type is spelled out because
    // the pointers are of different widget classes.
    for (QWidget* w : std::initializer_list<QWidget*>{searchField_, previousButton_, nextButton_, caseSensitive_,
                                                      regex_, wholeWord_, closeButton_})
        layout->addWidget(w);

    // One search per edit: the field's text change is the only trigger;
    // Return steps on from there.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (onSearchChanged) onSearchChanged(text);
    });
    connect(previousButton_, &QToolButton::clicked, this, [this] {
        if (onFindPrevious) onFindPrevious();
    });
    connect(nextButton_, &QToolButton::clicked, this, [this] {
        if (onFindNext) onFindNext();
    });
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose) onClose();
    });
    for (QCheckBox* c : {caseSensitive_, regex_, wholeWord_})
        connect(c, &QCheckBox::toggled, this, [this] {
            // Whichever box was toggled, the owner receives the complete set of three options,
            // read after the change.
            if (onOptionsChanged) onOptionsChanged(options());
        });
}

SearchOptions TerminalFindBar::options() const {
    return {.caseSensitive = caseSensitive_->isChecked(), .regex = regex_->isChecked(),
            .wholeWord = wholeWord_->isChecked()};
}

bool TerminalFindBar::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the search field are taken; releases, other keys and other widgets go on
    // to the base class.
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (onClose) onClose();
            return true;  // consumed even without a handler
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift with Return steps backwards, Return alone forwards. Either way the key is
            // consumed, so it does not reach the field or its parents.
            if (key->modifiers() & Qt::ShiftModifier) {
                if (onFindPrevious) onFindPrevious();
            } else if (onFindNext) {
                onFindNext();
            }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace ansiloom::view
