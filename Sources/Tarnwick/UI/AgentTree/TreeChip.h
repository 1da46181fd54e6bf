#pragma once
// The status chip of the tree's cards and header: a capsule with an
// optional pulsing dot or check mark and one line of text that is never cut.
// Painted, not a widget; `treeChip` measures, `paint` draws. Main thread.

#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace tarnwick {

enum class ChipKind { dot, check, plain };

std::string_view chipKindName(ChipKind kind);

// The four chip values a card hands on unchanged.
struct ChipValues {
    std::string text{};
    QColor color{};
    QColor bg{};
    ChipKind kind = ChipKind::plain;
    bool operator==(const ChipValues&) const = default;
};

struct TreeChip {
    static constexpr double padX = 9;
    static constexpr double padY = 2.5;
    static constexpr double spacing = 5;
    static constexpr double dotSize = 6;
    static constexpr double checkSize = 10;
    static constexpr double textPixels = 11;

    ChipValues values{};
    QSizeF size{};
    double markWidth = 0;  // dot or check, 0 for plain
    double textWidth = 0;

    // The text colour: the chip colour 40 % of the way to white.
    static QColor textColor(const QColor& color);
    // Paints with its top-left corner at `origin`; `clock` is seconds since
    // 2001-01-01 UTC (the dot's phase).
    void paint(QPainter& painter, QPointF origin, double clock) const;
};

TreeChip treeChip(const ChipValues& values);

// An activity word to the chip every agent card shares; absent and unknown
// words wait.
ChipValues presentationChip(const std::optional<std::string>& activity);

}  // namespace tarnwick
