/*
 * Draws the tabs as chips in a content-sized host widget that a scroll area moves sideways. Each
 * update() discards the old chips and builds new ones from the list it is given. Chips and close
 * buttons only report an id through onSelect and onClose, so the highlight moves when the owner
 * calls update() again. chips_ keeps the order of the list, which lets scrollToChip() work by
 * index, and the last active id is kept between updates to tell a tab switch from a mere refresh.
 */
#include "Tarnwick/UI/Editor/CodeTabStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Editor/EditorLook.h"

namespace tarnwick {

namespace {

using editorlook::grey;

// A chip: a press anywhere but on its close mark (a child button that takes
// its own presses) selects the tab; the press is not passed on.
class TabClickView : public QWidget {
public:
    TabClickView(std::string id, std::function<void(const std::string&)> onClick, QWidget* parent)
        : QWidget(parent), id_(std::move(id)), onClick_(std::move(onClick)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (onClick_) onClick_(id_);
    }

private:
    std::string id_;
    std::function<void(const std::string&)> onClick_;
};

}  // namespace

CodeTabStrip::CodeTabStrip(QWidget* parent) : QWidget(parent) {
    scroll_ = new QScrollArea(this);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Together with SetFixedSize below, this lets the host take its layout's full width instead of
    // being squeezed into the strip; the excess is what can be scrolled.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    stackHost_ = new QWidget();
    stackHost_->setAutoFillBackground(false);
    stack_ = new QHBoxLayout(stackHost_);
    stack_->setContentsMargins(0, 0, 10, 0);
    stack_->setSpacing(6);
    stack_->setSizeConstraint(QLayout::SetFixedSize);
    scroll_->setWidget(stackHost_);
    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll_);
    setAttribute(Qt::WA_TranslucentBackground);
}

QString CodeTabStrip::label(const Tab& tab) {
    QString text = tab.conflicted ? QStringLiteral("\u26A0 ") : QString();
    text += QString::fromStdString(tab.title);
    if (tab.dirty) text += QStringLiteral(" \u2022");
    return text;
}

// Replaces all the chips. The name hides QWidget::update(), so a repaint request on this type has
// to be written with the base class name.
void CodeTabStrip::update(const std::vector<Tab>& tabs) {
    for (QWidget* chip : chips_) {
        stack_->removeWidget(chip);
        // Deletion is deferred because a click on a chip may itself lead here, with that chip
        // still handling its event. Hiding it at once keeps it off the screen until then.
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    tabIDs_.clear();
    for (const Tab& t : tabs) tabIDs_.push_back(t.id);

    const bool light = ThemeStore::shared().theme().isLight;
    const QColor iconTint = light ? grey(false, 0.38) : grey(true, 0.4);
    QPointer<CodeTabStrip> weak(this);
    for (const Tab& tab : tabs) {
        auto* chip = new TabClickView(
            tab.id,
            [weak](const std::string& clicked) {
                if (weak && weak->onSelect) weak->onSelect(clicked);
            },
            stackHost_);
        chip->setObjectName(QStringLiteral("codeTabChip"));
        chip->setFixedHeight(chipHeight);
        chip->setAttribute(Qt::WA_StyledBackground);
        const QColor fill = tab.active ? (light ? grey(false, 0.117) : grey(true, 0.09)) : QColor(Qt::transparent);
        chip->setStyleSheet(
            QStringLiteral("#codeTabChip { background: %1; border-radius: 6px; }").arg(fill.name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 0, 8, 0);
        row->setSpacing(0);
        auto* icon = new PlainLabel(chip);
        icon->setPixmap(Lucide::fileText(11, iconTint).pixmap(11, 11));
        row->addWidget(icon);
        row->addSpacing(7);
        auto* title = new PlainLabel(chip);
        QFont f = title->font();
        f.setPointSizeF(12.5);
        f.setWeight(QFont::Medium);
        title->setFont(f);
        const QColor textColour = tab.active ? (light ? grey(false, 0.85) : grey(true, 0.92))
                                             : (light ? grey(false, 0.55) : grey(true, 0.62));
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, textColour);
        title->setPalette(p);
        const QString full = label(tab);
        // Cutting in the middle keeps both ends of a long label, where the conflict sign and the
        // unsaved dot stand. The tooltip has the whole text.
        title->setText(QFontMetrics(f).elidedText(full, Qt::ElideMiddle, maxLabelWidth));
        title->setToolTip(plainToolTip(full));
        title->setMaximumWidth(maxLabelWidth);
        row->addWidget(title);
        row->addSpacing(6);
        auto* close = new QToolButton(chip);
        close->setText(QStringLiteral("\u2715"));
        close->setAutoRaise(true);
        // The button carries its document's id as object name, so it can be found by id.
        close->setObjectName(QString::fromStdString(tab.id));
        close->setFocusPolicy(Qt::NoFocus);
        QFont cf = close->font();
        cf.setPointSizeF(10);
        close->setFont(cf);
        close->setStyleSheet(
            QStringLiteral("QToolButton { border: none; color: %1; }").arg(iconTint.name(QColor::HexArgb)));
        // A copy, since `tab` refers to the caller's list, which may be gone by the time of the
        // click.
        const std::string id = tab.id;
        connect(close, &QToolButton::clicked, this, [weak, id] {
            if (weak && weak->onClose) weak->onClose(id);
        });
        row->addWidget(close);
        stack_->addWidget(chip);
        chip->show();
        chips_.push_back(chip);
    }
    stackHost_->adjustSize();
    const auto active = std::find_if(tabs.begin(), tabs.end(), [](const Tab& t) { return t.active; });
    // Scrolls only when another tab has become active. A refresh for a changed title or unsaved
    // dot therefore leaves the user's scroll position alone.
    if (active == tabs.end() || active->id == lastScrolledActiveID_) return;
    lastScrolledActiveID_ = active->id;
    const int index = static_cast<int>(active - tabs.begin());
    // Waits for the next turn of the event loop, when the new chips can be laid out. Another
    // update() may come in between, so scrollToChip() checks the index against the chips present
    // then.
    QTimer::singleShot(0, this, [weak, index] {
        if (weak) weak->scrollToChip(index);
    });
}

void CodeTabStrip::scrollToChip(int index) {
    if (index < 0 || index >= static_cast<int>(chips_.size())) return;
    stackHost_->adjustSize();
    // Adds 12 pixels on each side so that a bit of the neighbouring tabs shows. A chip at x 100,
    // 80 wide, becomes 88 with width 104; its centre 139 with a margin of 52 asks for 87 to 191.
    const QRect r = chips_[index]->geometry().adjusted(-12, 0, 12, 0);
    scroll_->ensureVisible(r.center().x(), r.center().y(), r.width() / 2, 0);
}

std::vector<QRect> CodeTabStrip::e2eChipFrames() const {
    std::vector<QRect> frames;
    // Positions include the scroll offset, so a chip scrolled out to the left has a negative x.
    for (QWidget* chip : chips_) frames.emplace_back(chip->mapTo(this, QPoint(0, 0)), chip->size());
    return frames;
}

}  // namespace tarnwick
