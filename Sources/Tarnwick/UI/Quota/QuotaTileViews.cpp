#include "Tarnwick/UI/Quota/QuotaTileViews.h"

#include <cmath>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "Tarnwick/UI/Controls/ElidingLabel.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

namespace tarnwick {

using namespace quotapanel;

QColor toQColor(const Color& c) { return QColor(c.r, c.g, c.b, c.a); }

namespace quotaviews {

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

namespace {
void colour(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}
}  // namespace

QLabel* textLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent, QFont::Weight weight) {
    auto* label = new PlainLabel(text, parent);
    label->setFont(font(pixelSize, weight));
    colour(label, color);
    return label;
}

QLabel* elidingLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new ElidingLabel(parent);
    label->setFont(font(pixelSize));
    label->setFullText(text);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    colour(label, color);
    return label;
}

QIcon icon(const std::string& symbol, double size, const QColor& color) {
    if (symbol == "plus") return Lucide::plus(size, color);
    if (symbol == "x") return Lucide::x(size, color);
    if (symbol == "rotate-cw") return Lucide::rotateCw(size, color);
    if (symbol == "chevron-down") return Lucide::chevronDown(size, color);
    if (symbol == "chevron-up") return Lucide::svg(QStringLiteral("<path d=\"m18 15-6-6-6 6\"/>"), size, color);
    if (symbol == "clock")
        return Lucide::svg(
            QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/><polyline points=\"12 6 12 12 16 14\"/>"), size,
            color);
    return {};
}

}  // namespace quotaviews

using quotaviews::elidingLabel;
using quotaviews::textLabel;

QuotaBarView::QuotaBarView(double used, QColor color, QColor track, QWidget* parent)
    : QWidget(parent), used_(used), color_(color), track_(track) {
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void QuotaBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF bounds = rect();
    const double r = bounds.height() / 2;
    p.setBrush(track_);
    p.drawRoundedRect(bounds, r, r);
    const double fill = barFillWidth(bounds.width(), bounds.height(), used_);
    if (fill <= 0) return;
    p.setBrush(color_);
    p.drawRoundedRect(QRectF(0, 0, fill, bounds.height()), r, r);
}

QuotaAgentMark::QuotaAgentMark(const std::string& agent, QColor ink, QWidget* parent)
    : QWidget(parent), agent_(agent), ink_(ink) {
    setFixedSize(side, side);
    // The agent's logo sprite; another identifier (the cloud plan) shows
    // the application's own.
    auto* sprite = new AgentDotSpriteView(
        agentKindFromName(agent), side, [] { return AgentSpriteState("logo"); }, std::nullopt, this);
    sprite->debugLabel = "quota:" + agent;
}

void QuotaAgentMark::setBlinking(bool on) {
    if (on == blinking()) return;
    if (!on) {
        blink_->stop();
        delete blink_;
        blink_ = nullptr;
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1);
    setGraphicsEffect(effect);
    // 1 → 0.25 → 1, each way in 0.55 s, for as long as the outage lasts.
    blink_ = new QPropertyAnimation(effect, "opacity", this);
    blink_->setObjectName(QStringLiteral("outageBlink"));
    blink_->setDuration(2 * blinkMs);
    blink_->setKeyValueAt(0, 1.0);
    blink_->setKeyValueAt(0.5, blinkLow);
    blink_->setKeyValueAt(1, 1.0);
    blink_->setLoopCount(-1);
    blink_->start();
}

bool QuotaAgentMark::blinking() const { return blink_ && blink_->state() == QAbstractAnimation::Running; }

QuotaChipView::QuotaChipView(const Chip& chip, bool light, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("quotaChip"));
    setToolTip(QString::fromStdString(chip.tooltip));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* top = new QHBoxLayout();
    top->setSpacing(5);
    mark_ = new QuotaAgentMark(chip.agent, toQColor(ink(0.88, light)), this);
    percent_ = textLabel(QString::fromStdString(chip.percent), 12, toQColor(chip.color), this, QFont::DemiBold);
    top->addWidget(mark_);
    top->addWidget(percent_);
    top->addStretch(1);
    column->addLayout(top);
    bar_ = new QuotaBarView(chip.used, toQColor(chip.color), toQColor(chip.track), this);
    column->addWidget(bar_);
    if (chip.reset) {
        reset_ = textLabel(QString::fromStdString(*chip.reset), 10, toQColor(chip.resetColor), this);
        column->addWidget(reset_);
    }
    mark_->setBlinking(chip.blinking);
}

QuotaTileView::QuotaTileView(const Tile& tile, bool light, QWidget* parent)
    : QWidget(parent), tile_(tile), card_(toQColor(ink(0.045, light))) {
    setObjectName(tile.kind == Tile::Kind::resetCredits ? QStringLiteral("codex-reset-credits")
                                                        : QStringLiteral("quotaTile"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (!tile.tooltip.empty()) setToolTip(QString::fromStdString(tile.tooltip));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(7, 5, 7, 6);
    stack->setSpacing(5);
    stack->addWidget(elidingLabel(QString::fromStdString(tile.name), 10, toQColor(ink(0.52, light)), this));
    stack->addWidget(textLabel(QString::fromStdString(tile.value), 13, toQColor(tile.valueColor), this,
                               tile.kind == Tile::Kind::usage ? QFont::DemiBold : QFont::Normal));
    if (tile.kind == Tile::Kind::usage) {
        stack->addWidget(new QuotaBarView(tile.used, toQColor(tile.barColor), toQColor(tile.track), this));
    } else {
        // Stands where a tile has its bar.
        auto* gap = new QWidget(this);
        gap->setFixedHeight(3);
        stack->addWidget(gap);
    }
    if (!tile.lines.empty()) {
        auto* lines = new QVBoxLayout();
        lines->setSpacing(1);
        for (const auto& line : tile.lines)
            lines->addWidget(textLabel(QString::fromStdString(line), 10, toQColor(ink(0.3, light)), this));
        stack->addLayout(lines);
    }
}

void QuotaTileView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(card_);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

QWidget* makeTileBlock(const TileBlock& block, bool light, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(block.grid ? QStringLiteral("quotaTileGrid") : QStringLiteral("quotaTileRow"));
    auto* grid = new QVBoxLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(5);
    for (const auto& row : block.rows) {
        auto* line = new QHBoxLayout();
        line->setSpacing(5);
        for (const auto& tile : row) {
            QWidget* cell = nullptr;
            if (tile.kind == Tile::Kind::filler) {
                cell = new QWidget(holder);
                cell->setObjectName(QStringLiteral("quotaFiller"));
                cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            } else {
                cell = new QuotaTileView(tile, light, holder);
            }
            // Fill equally: every cell gets the same share of the width.
            line->addWidget(cell, 1, Qt::AlignTop);
        }
        grid->addLayout(line);
    }
    if (block.dimmed) {
        auto* effect = new QGraphicsOpacityEffect(holder);
        effect->setOpacity(dimmedAlpha);
        holder->setGraphicsEffect(effect);
    }
    return holder;
}

}  // namespace tarnwick
