/*
 * Builds the search row and turns what the user does in it into three callbacks, any of which may
 * be unset. Typing and button clicks arrive as Qt signals, while Return and Escape are caught by
 * an event filter on the field. The owner reads query() when told to search and hands the result
 * text back through setCount(). Showing and hiding changes the fixed height along with the
 * visibility, and colours are set in retheme(), which must run again after a theme change.
 */
#include "Tarnwick/UI/Editor/CodeEditorSearchBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTransform>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Editor/EditorLook.h"

namespace tarnwick {

namespace {

using editorlook::lightTheme;

// Black on a light theme, white on a dark one, each with its own opacity.
QColor themedGrey(double lightAlpha, double darkAlpha) {
    QColor c = lightTheme() ? QColor(0, 0, 0) : QColor(255, 255, 255);
    c.setAlphaF(lightTheme() ? lightAlpha : darkAlpha);
    return c;
}

QToolButton* chevron(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    b->setIconSize(QSize(10, 10));
    // Without focus on click, the caret stays in the search field while the user steps through
    // matches.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

CodeEditorSearchBar::CodeEditorSearchBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("codeSearchBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("docSearchBox"));
    box_->setAttribute(Qt::WA_StyledBackground);
    box_->setFixedHeight(20);
    box_->setMinimumWidth(80);
    box_->setMaximumWidth(230);
    box_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* inBox = new QHBoxLayout(box_);
    inBox->setContentsMargins(8, 0, 8, 0);
    field_ = new QLineEdit(box_);
    field_->setObjectName(QStringLiteral("docSearchField"));
    field_->setFrame(false);
    field_->setPlaceholderText(L10n::shared().text("codepane.docSearchPlaceholder"));
    QFont f = field_->font();
    f.setPointSizeF(12);
    field_->setFont(f);
    // The filter sees key presses before the line edit does, so it can take Return and Escape away
    // from it.
    field_->installEventFilter(this);
    inBox->addWidget(field_);
    row->addWidget(box_, 1, Qt::AlignVCenter);
    row->addSpacing(6);
    prev_ = chevron(this, "searchPrevButton");
    row->addWidget(prev_, 0, Qt::AlignVCenter);
    row->addSpacing(2);
    next_ = chevron(this, "searchNextButton");
    row->addWidget(next_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    count_ = new PlainLabel(this);
    count_->setObjectName(QStringLiteral("searchCountLabel"));
    QFont cf = count_->font();
    cf.setPointSizeF(11);
    cf.setStyleHint(QFont::Monospace);
    count_->setFont(cf);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(field_, &QLineEdit::textChanged, this, [this] {
        if (onSearch) onSearch();
    });
    connect(prev_, &QToolButton::clicked, this, [this] {
        if (onStep) onStep(-1);
    });
    connect(next_, &QToolButton::clicked, this, [this] {
        if (onStep) onStep(1);
    });
    setFixedHeight(0);
    hide();
    // Comes last because it sets icons and colours on the buttons and the count label created
    // above.
    retheme();
}

// shown_ is kept apart from isVisible(), which is also false whenever a parent is hidden. The
// query and count are left as they are; clear() empties them.
void CodeEditorSearchBar::setShown(bool shown) {
    shown_ = shown;
    setFixedHeight(shown ? shownHeight : 0);
    setVisible(shown);
}

QString CodeEditorSearchBar::query() const { return field_->text(); }

void CodeEditorSearchBar::clear() {
    // Emptying the field would emit textChanged and so start a search through onSearch; the
    // blocker holds that back until the end of the function.
    const QSignalBlocker quiet(field_);
    field_->clear();
    count_->clear();
}

void CodeEditorSearchBar::setCount(const QString& text) { count_->setText(text); }

QString CodeEditorSearchBar::countText() const { return count_->text(); }

// Goes through a real click, so onStep is called just as for the user. Zero counts as forward.
void CodeEditorSearchBar::pressStep(int step) { (step < 0 ? prev_ : next_)->click(); }

void CodeEditorSearchBar::retheme() {
    // HexArgb puts the opacity first, as style sheets expect: black at 0.182 becomes "#2e000000".
    setStyleSheet(QStringLiteral("#codeSearchBar { background: %1; } #docSearchBox { background: %2; border: 1px solid "
                                 "%3; border-radius: 5px; } QLineEdit { background: transparent; }")
                      .arg(lightTheme() ? QStringLiteral("rgb(236, 236, 239)") : QStringLiteral("rgb(19, 19, 21)"),
                           lightTheme() ? QStringLiteral("white") : QStringLiteral("rgb(44, 44, 48)"),
                           themedGrey(0.182, 0.14).name(QColor::HexArgb)));
    const QColor icon = themedGrey(0.55, 0.62);
    const QIcon down = Lucide::chevronDown(10, icon);
    next_->setIcon(down);
    // The "previous" icon is the same chevron turned by half a circle.
    prev_->setIcon(QIcon(down.pixmap(QSize(10, 10)).transformed(QTransform().rotate(180))));
    QPalette p = count_->palette();
    p.setColor(QPalette::WindowText, icon);
    count_->setPalette(p);
}

// Returning true swallows the key, even if no callback is set. Other keys return false and reach
// the field as normal typing.
bool CodeEditorSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (onStep) onStep(key->modifiers() & Qt::ShiftModifier ? -1 : 1);
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        if (onEscape) onEscape();
        return true;
    }
    return false;
}

}  // namespace tarnwick
