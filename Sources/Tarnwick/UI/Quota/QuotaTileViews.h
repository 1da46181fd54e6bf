#pragma once
// The leaf views of the quota panel, each made fresh by a rebuild from the
// panel's model and never updated in place: the usage bar, the chip of the
// collapsed row with its agent mark (blinking during a provider outage),
// the tile cards and the small controls of the tiles column. Main thread.

#include <vector>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Tarnwick/UI/Quota/QuotaPanelModel.h"

class QPropertyAnimation;

namespace tarnwick {

QColor toQColor(const quotapanel::Color& color);

namespace quotaviews {

// Pixel sizes of the panel's fonts.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
QLabel* textLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent,
                  QFont::Weight weight = QFont::Normal);
// Cut at the tail with an ellipsis when narrow.
QLabel* elidingLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent);
// A small image from the icon set: "plus", "x", "rotate-cw", "clock",
// "chevron-up", "chevron-down".
QIcon icon(const std::string& symbol, double size, const QColor& color);

}  // namespace quotaviews

// A rounded usage bar: the track in ink, the used part in its colour; a
// small use shows as a dot, half a pixel or less as nothing.
class QuotaBarView : public QWidget {
    Q_OBJECT
public:
    QuotaBarView(double used, QColor color, QColor track, QWidget* parent = nullptr);
    double used() const { return used_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double used_;
    QColor color_;
    QColor track_;
};

// The agent's mark in a chip. It stands in for the agent status sprite
// until that view exists: the agent's logo at the sprite's size.
class QuotaAgentMark : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 14;
    static constexpr int blinkMs = 550;
    static constexpr double blinkLow = 0.25;
    QuotaAgentMark(const std::string& agent, QColor ink, QWidget* parent = nullptr);
    void setBlinking(bool on);
    bool blinking() const;
    const std::string& agent() const { return agent_; }

private:
    std::string agent_;
    QColor ink_;
    QPropertyAnimation* blink_ = nullptr;
};

class QuotaChipView : public QWidget {
    Q_OBJECT
public:
    QuotaChipView(const quotapanel::Chip& chip, bool light, QWidget* parent = nullptr);
    QuotaAgentMark* mark() const { return mark_; }
    QLabel* percentLabel() const { return percent_; }
    QuotaBarView* bar() const { return bar_; }
    QLabel* resetLabel() const { return reset_; }

private:
    QuotaAgentMark* mark_ = nullptr;
    QLabel* percent_ = nullptr;
    QuotaBarView* bar_ = nullptr;
    QLabel* reset_ = nullptr;
};

// One card: a usage window or the Codex reset credits.
class QuotaTileView : public QWidget {
    Q_OBJECT
public:
    QuotaTileView(const quotapanel::Tile& tile, bool light, QWidget* parent = nullptr);
    const quotapanel::Tile& tile() const { return tile_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quotapanel::Tile tile_;
    QColor card_;
};

// A row or grid of tiles, dimmed as a whole for a signed-out account.
QWidget* makeTileBlock(const quotapanel::TileBlock& block, bool light, QWidget* parent);

}  // namespace tarnwick
