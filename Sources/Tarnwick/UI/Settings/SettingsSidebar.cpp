#include "Tarnwick/UI/Settings/SettingsSidebar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsSymbols.h"

namespace tarnwick {

namespace {

// The chip's symbol, 13 pt semibold on the other platform.
constexpr int symbolSide = 14;

QColor rgb(unsigned v) { return QColor::fromRgb(static_cast<QRgb>(v)); }

}  // namespace

SidebarRow::SidebarRow(SettingsTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    setText(QString::fromStdString(settingsTabTitle(tab)));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // The chip: a 26 px rounded square in the tab's two colours, its
    // symbol in white (its initial for a symbol we do not draw).
    const SettingsTabInfo& info = tabInfo(tab_);
    const QRectF chip(8, (height() - 26) / 2.0, 26, 26);
    QLinearGradient gradient(chip.topLeft(), chip.bottomLeft());
    gradient.setColorAt(0, rgb(info.iconColors[0]));
    gradient.setColorAt(1, rgb(info.iconColors[1]));
    p.setPen(QPen(QColor(255, 255, 255, 46), 0.5));
    p.setBrush(gradient);
    p.drawRoundedRect(chip.adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    if (const QIcon symbol = settingsSymbol(info.icon, symbolSide, Qt::white); !symbol.isNull()) {
        symbol.paint(&p,
                     QRectF(chip.center() - QPointF(symbolSide / 2.0, symbolSide / 2.0), QSizeF(symbolSide, symbolSide))
                         .toAlignedRect());
    } else {
        QFont chipFont = font();
        chipFont.setPointSize(10);
        chipFont.setWeight(QFont::DemiBold);
        p.setFont(chipFont);
        p.setPen(Qt::white);
        p.drawText(chip, Qt::AlignCenter, text().left(1).toUpper());
    }
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    p.setFont(titleFont);
    p.setPen(selected_ ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    p.drawText(QRectF(chip.right() + 10, 0, width() - chip.right() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

QString SettingsSidebar::appVersion() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("dev") : v;
}

SettingsSidebar::SettingsSidebar(QWidget* parent) : QWidget(parent) {
    setFixedWidth(columnWidth);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Window).darker(115));
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new PlainLabel(l10nText("settings.title"));
    QFont hf = heading->font();
    hf.setPointSize(9);
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    QPalette hp = heading->palette();
    hp.setColor(QPalette::WindowText, secondaryColor(*heading));
    heading->setPalette(hp);
    heading->setContentsMargins(18, 18, 0, 10);
    column->addWidget(heading);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(10, 0, 10, 22);
    stack->setSpacing(2);
    for (const SettingsTabInfo& info : settingsTabs) {
        if (info.tab == SettingsTab::account) {
            auto* divider = new RowDivider;
            auto* wrap = new QWidget;
            auto* wl = new QVBoxLayout(wrap);
            wl->setContentsMargins(12 - 16, 8, 12, 8);
            wl->addWidget(divider);
            stack->addWidget(wrap);
        }
        auto* row = new SidebarRow(info.tab);
        connect(row, &SidebarRow::clicked, this, [this, tab = info.tab] { select(tab); });
        rows_.push_back(row);
        stack->addWidget(row);
    }
    stack->addSpacing(24);
    stack->addStretch(1);
    auto* footer = new QVBoxLayout;
    footer->setSpacing(6);
    footer->addWidget(new AppIconView(52), 0, Qt::AlignHCenter);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(5);
    auto* name = new PlainLabel(QStringLiteral("tarnwick"));
    QFont nf = name->font();
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    auto* version = new PlainLabel(appVersion());
    QPalette vp = version->palette();
    vp.setColor(QPalette::WindowText, secondaryColor(*version));
    version->setPalette(vp);
    nameLine->addStretch(1);
    nameLine->addWidget(name);
    nameLine->addWidget(version);
    nameLine->addStretch(1);
    footer->addLayout(nameLine);
    stack->addLayout(footer);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto highlight = [this](SettingsTab selected) {
        for (SidebarRow* row : rows_) row->setSelected(row->tab() == selected);
    };
    highlight(SettingsRouter::shared().selectedTab());
    connect(&SettingsRouter::shared(), &SettingsRouter::selectedTabChanged, this, highlight);
}

void SettingsSidebar::select(SettingsTab tab) { SettingsRouter::shared().setSelectedTab(tab); }

}  // namespace tarnwick
