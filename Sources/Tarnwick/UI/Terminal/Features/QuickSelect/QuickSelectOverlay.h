#pragma once
// Quick select's drawing: a faint yellow highlight over each token still
// matching the typed prefix and a yellow tag with its label at the token's
// start, the typed part dimmed. Covers its view, lets the mouse through and
// paints only what it was last given. Main thread.

#include <string>
#include <vector>

#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "Tarnwick/Core/QuickSelect/QuickSelectFinder.h"

namespace tarnwick {

class QuickSelectOverlay : public QWidget {
public:
    struct Tag {
        QString label;
        int typedLength = 0;
        QRectF highlight;  // view coordinates
        QRectF tag;
    };
    explicit QuickSelectOverlay(QWidget* parent);
    // Lays out the hits whose label starts with `typed` for a cell of
    // `cellWidth` x `cellHeight`; no cell size draws nothing.
    void setHits(const std::vector<quickselect::Hit>& hits, const std::string& typed, double cellWidth,
                 double cellHeight);
    void clear();
    const std::vector<Tag>& tags() const { return tags_; }
    // Monospaced, 10 points, bold.
    static QFont labelFont();
    static QColor yellow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Tag> tags_;
};

}  // namespace tarnwick
