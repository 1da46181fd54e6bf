/*
 * Builds a right-aligned row of two exclusive buttons, a divider and a search button, and reports
 * clicks through onSegment and onSearch. Setters such as selectSegment and setSearchActive change
 * the look without calling back, so the owner can mirror its state here without a loop. The press
 * methods go through a real click and do call back. Colours depend on the theme and are recomputed
 * by retheme, which has to be called again when the theme changes.
 */
#include "Tarnwick/UI/Editor/CodeEditorModeBar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Editor/EditorLook.h"

namespace tarnwick {

namespace {

using editorlook::lightTheme;

QColor iconColour() {
    QColor c = lightTheme() ? QColor(0, 0, 0) : QColor(255, 255, 255);
    c.setAlphaF(lightTheme() ? 0.55 : 0.62);
    return c;
}

}  // namespace

CodeEditorModeBar::CodeEditorModeBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("codeModeBar"));
    // A QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    row->addStretch(1);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    const char* keys[2] = {"codepane.modeSource", "codepane.modeVisual"};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(i == 0 ? QStringLiteral("modeSource") : QStringLiteral("modeVisual"));
        b->setText(L10n::shared().text(keys[i]));
        b->setCheckable(true);
        // Clicking a button leaves the keyboard focus where it was, for instance in the document.
        b->setFocusPolicy(Qt::NoFocus);
        QFont f = b->font();
        f.setPointSizeF(11);
        b->setFont(f);
        // The button id equals the Segment value, so idClicked can be handed to onSegment
        // unchanged.
        group->addButton(b, i);
        row->addWidget(b, 0, Qt::AlignVCenter);
        segments_[i] = b;
    }
    segments_[visual]->setChecked(true);
    // idClicked fires for clicks only, not for setChecked, which is what keeps selectSegment
    // silent.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        if (onSegment) onSegment(id);
    });
    row->addSpacing(8);
    divider_ = new QWidget(this);
    divider_->setFixedSize(1, 16);
    divider_->setAttribute(Qt::WA_StyledBackground);
    row->addWidget(divider_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    searchButton_ = new HoverIconButton(this);
    searchButton_->setObjectName(QStringLiteral("modeSearchButton"));
    searchButton_->setFixedSize(28, 28);
    searchButton_->setIconSize(QSize(15, 15));
    searchButton_->setFocusPolicy(Qt::NoFocus);
    searchButton_->setToolTip(L10n::shared().text("codepane.docSearchPlaceholder") + QStringLiteral(" (Ctrl+Shift+F)"));
    connect(searchButton_, &QToolButton::clicked, this, [this] {
        if (onSearch) onSearch();
    });
    row->addWidget(searchButton_, 0, Qt::AlignVCenter);
    setFixedHeight(0);
    hide();
    // Comes last because it styles the divider and the search button, which must exist by then.
    retheme();
}

void CodeEditorModeBar::setWanted(bool wanted) {
    wanted_ = wanted;
    setFixedHeight(wanted ? shownHeight : 0);
    setVisible(wanted);
}

// Any value other than `visual` selects the source segment, so the index stays in range.
void CodeEditorModeBar::selectSegment(int segment) { segments_[segment == visual ? visual : source]->setChecked(true); }

int CodeEditorModeBar::selectedSegment() const { return segments_[visual]->isChecked() ? visual : source; }

void CodeEditorModeBar::setSearchEnabled(bool enabled) { searchButton_->setEnabled(enabled); }

bool CodeEditorModeBar::searchEnabled() const { return searchButton_->isEnabled(); }

void CodeEditorModeBar::setSearchActive(bool active) {
    // Remembered so that retheme can redraw the icon in the right state.
    searchActive_ = active;
    searchButton_->setBaseBackground(active ? std::optional<QColor>(QColor(10, 132, 255)) : std::nullopt);
    searchButton_->setIcon(Lucide::search(15, active ? QColor(255, 255, 255) : iconColour()));
}

void CodeEditorModeBar::retheme() {
    // The selector uses the object name set in the constructor, which keeps the background off the
    // child buttons.
    setStyleSheet(QStringLiteral("#codeModeBar { background: %1; }")
                      .arg(lightTheme() ? QStringLiteral("white") : QStringLiteral("rgb(38, 38, 43)")));
    QColor line = lightTheme() ? QColor(0, 0, 0) : QColor(255, 255, 255);
    line.setAlphaF(0.1);
    // HexArgb keeps the alpha in the colour's name; the default format would drop it and draw a
    // solid line.
    divider_->setStyleSheet(QStringLiteral("background: %1;").arg(line.name(QColor::HexArgb)));
    setSearchActive(searchActive_);
}

void CodeEditorModeBar::pressSegment(int segment) { segments_[segment == visual ? visual : source]->click(); }

// Does nothing while the button is disabled, just as a user's click would.
void CodeEditorModeBar::pressSearch() { searchButton_->click(); }

}  // namespace tarnwick
