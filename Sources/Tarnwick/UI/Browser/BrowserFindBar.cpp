/*
 * Lays out the find row, close button and bottom line, and passes what the user does on to the
 * callbacks the owner sets. Text changes, steps and close requests leave through onSearch, onStep
 * and onClose, while the match count comes back in through setCount. Visibility, theme and
 * language are pushed in from outside by setShown, retheme and retranslate; the constructor runs
 * the last two once for a first look.
 */
#include "Tarnwick/UI/Browser/BrowserFindBar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Editor/CodeEditorSearchBar.h"

namespace tarnwick {

BrowserFindBar::BrowserFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("browserFindBar"));
    // A QWidget subclass paints its stylesheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 10, 0);
    row->setSpacing(0);
    row_ = new CodeEditorSearchBar(this);
    row_->setShown(true);
    row->addWidget(row_, 1);
    close_ = new HoverIconButton(this);
    close_->setObjectName(QStringLiteral("browserFindClose"));
    close_->setFixedSize(28, 28);
    close_->setIconSize(QSize(13, 13));
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setToolTip(QStringLiteral("Esc"));
    row->addWidget(close_, 0, Qt::AlignVCenter);
    // Over the bar's bottom edge, outside the layout.
    hairline_ = new QWidget(this);
    hairline_->setObjectName(QStringLiteral("browserFindHairline"));
    hairline_->setAttribute(Qt::WA_StyledBackground);

    // These lambdas look at the bar's own callbacks when they fire, so the owner may assign them
    // after construction, and an unset one is ignored.
    row_->onSearch = [this] {
        if (onSearch) onSearch();
    };
    row_->onStep = [this](int direction) {
        if (onStep) onStep(direction);
    };
    row_->onEscape = [this] {
        if (onClose) onClose();
    };
    connect(close_, &QToolButton::clicked, this, [this] {
        if (onClose) onClose();
    });
    setFixedHeight(0);
    hide();
    retranslate();
    retheme();
}

QLineEdit* BrowserFindBar::field() const { return row_->field(); }

QString BrowserFindBar::countText() const { return row_->countText(); }

void BrowserFindBar::setCount(const QString& text) { row_->setCount(text); }

void BrowserFindBar::setShown(bool shown) {
    shown_ = shown;
    setFixedHeight(shown ? shownHeight : 0);
    setVisible(shown);
}

void BrowserFindBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At the shown height of 38 the line sits at y 37; at height 0 it falls outside the bar.
    hairline_->setGeometry(0, height() - 1, width(), 1);
    hairline_->raise();
}

void BrowserFindBar::retranslate() {
    auto& l10n = L10n::shared();
    // The constructor's call comes before an owner can set chordText, so the chords appear in the
    // tooltips only after a later retranslate.
    const auto chord = [this](int tag) { return chordText ? chordText(tag) : QString(); };
    field()->setPlaceholderText(l10n.text("browser.find"));
    row_->prevButton()->setToolTip(l10n.text("menu.findPrevious") + QStringLiteral(" (Shift+Return / ") + chord(3) +
                                   QLatin1Char(')'));
    row_->nextButton()->setToolTip(l10n.text("menu.findNext") + QStringLiteral(" (Return / ") + chord(2) +
                                   QLatin1Char(')'));
}

void BrowserFindBar::retheme() {
    const bool light = ThemeStore::shared().theme().isLight;
    row_->retheme();
    // The selectors match the object names given in the constructor; renaming one there drops its
    // background.
    setStyleSheet(QStringLiteral("#browserFindBar { background: %1; } #browserFindHairline { background: %2; }")
                      .arg(light ? QStringLiteral("rgb(236,236,239)") : QStringLiteral("rgb(19,19,21)"),
                           light ? QStringLiteral("rgba(0,0,0,0.1)") : QStringLiteral("rgba(255,255,255,0.1)")));
    close_->setIcon(Lucide::x(13, light ? QColor::fromRgbF(0, 0, 0, 0.55) : QColor::fromRgbF(1, 1, 1, 0.62)));
}

}  // namespace tarnwick
