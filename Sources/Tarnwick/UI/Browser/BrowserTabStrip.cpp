/*
 * Draws a browser pane's tabs as a row of small widgets and reports clicks by index. The
 * constructor lays out an inner row for the tabs and the add button beside it; render empties the
 * inner row and fills it from the items, taking its colours from the current theme. Clicks go to
 * onSelect, onClose and onAdd, and the strip itself changes nothing until the next render. A theme
 * change likewise shows only after a render.
 */
#include "Tarnwick/UI/Browser/BrowserTabStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

namespace {

// Black on a light theme and white on a dark one; the alpha alone sets how strong the grey looks.
QColor tabGrey(bool black, double alpha) {
    return black ? QColor::fromRgbF(0, 0, 0, alpha) : QColor::fromRgbF(1, 1, 1, alpha);
}

QString cssRgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace

BrowserTabStrip::BrowserTabStrip(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    // The tabs have a layout of their own, so render can empty it without touching the add button.
    stack_ = new QHBoxLayout;
    stack_->setSpacing(8);
    row->addLayout(stack_, 1);
    addButton_ = new HoverIconButton(this);
    addButton_->setFixedSize(28, 28);
    addButton_->setIconSize(QSize(15, 15));
    connect(addButton_, &QToolButton::clicked, this, [this] {
        // Looked up at the click, so the callback may be set after construction or left empty.
        if (onAdd) onAdd();
    });
    row->addWidget(addButton_, 0, Qt::AlignVCenter);
}

void BrowserTabStrip::render(const std::vector<Item>& items) {
    // takeAt hands over the layout item, which is deleted here. The widget waits for the event
    // loop, because a click on one of these very buttons may have led to this render. The trailing
    // stretch has no widget and goes the same way.
    while (QLayoutItem* old = stack_->takeAt(0)) {
        if (QWidget* w = old->widget()) w->deleteLater();
        delete old;
    }
    tabs_.clear();
    const bool light = ThemeStore::shared().theme().isLight;
    const QColor icon = tabGrey(light, light ? 0.55 : 0.62);
    addButton_->setIcon(Lucide::plus(15, icon));
    const QColor globe = tabGrey(light, light ? 0.38 : 0.4);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const Item& item = items[static_cast<std::size_t>(i)];
        auto* tab = new QWidget(this);
        tab->setObjectName(QStringLiteral("browserTab"));
        tab->setAttribute(Qt::WA_StyledBackground);
        tab->setFixedHeight(27);
        // The selector names the tab, so the background does not spread to its label and buttons.
        // A plain widget paints it only with WA_StyledBackground set.
        tab->setStyleSheet(item.active ? QStringLiteral("#browserTab { background: %1; border-radius: 6px; }")
                                             .arg(cssRgba(tabGrey(light, light ? 0.117 : 0.09)))
                                       : QString());
        auto* h = new QHBoxLayout(tab);
        h->setContentsMargins(10, 0, 8, 0);
        h->setSpacing(0);
        auto* globeLabel = new PlainLabel(tab);
        globeLabel->setPixmap(Lucide::globe(13, globe).pixmap(13, 13));
        h->addWidget(globeLabel);
        h->addSpacing(7);
        auto* title = new QPushButton(tab);
        title->setFlat(true);
        QFont font = title->font();
        font.setPointSizeF(12.5 * 0.75);
        font.setWeight(QFont::Medium);
        title->setFont(font);
        title->setToolTip(plainToolTip(item.title));
        // The button text may be cut short with an ellipsis, so the whole title is kept here for
        // titles() to read.
        title->setProperty("fullTitle", item.title);
        title->setText(QFontMetrics(font).elidedText(item.title, Qt::ElideRight, 170));
        title->setMinimumWidth(20);
        title->setMaximumWidth(170);
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        const QColor text = item.active ? tabGrey(light, light ? 0.85 : 0.92) : tabGrey(light, light ? 0.55 : 0.62);
        title->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; color: %1; padding: 0; }")
                                 .arg(cssRgba(text)));
        // The index is fixed at build time and stays right because each render replaces every tab
        // and its connections.
        connect(title, &QPushButton::clicked, this, [this, i] {
            if (onSelect) onSelect(i);
        });
        h->addWidget(title, 1);
        h->addSpacing(6);
        auto* close = new HoverIconButton(tab);
        close->setFixedSize(14, 14);
        close->setIconSize(QSize(11, 11));
        close->setIcon(Lucide::x(11, globe));
        connect(close, &QToolButton::clicked, this, [this, i] {
            if (onClose) onClose(i);
        });
        h->addWidget(close);
        stack_->addWidget(tab, 0, Qt::AlignVCenter);
        tabs_.push_back(tab);
    }
    // Takes up the spare width so that the tabs stay packed to the left.
    stack_->addStretch(0);
}

std::vector<QString> BrowserTabStrip::titles() const {
    std::vector<QString> out;
    for (QWidget* tab : tabs_)
        if (auto* b = tab->findChild<QPushButton*>()) out.push_back(b->property("fullTitle").toString());
    return out;
}

}  // namespace tarnwick
