#pragma once
// The two overlays of the prompt marks: red bars beside the rows of failed
// commands, and chips at the right end of prompt rows with a failed
// command's status or a slow command's run time. Both cover their view,
// let the mouse through and only paint what they were last given. Main
// thread.

#include <vector>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace tarnwick {

class FailureGutterLayer : public QWidget {
public:
    explicit FailureGutterLayer(QWidget* parent);
    // View coordinates; none hides the layer.
    void setBars(std::vector<QRectF> bars, QColor color);
    const std::vector<QRectF>& bars() const { return bars_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QRectF> bars_;
    QColor color_;
};

class DurationChipHost : public QWidget {
public:
    struct Chip {
        QString text;
        QRectF rect;  // view coordinates
        QColor textColor;
        QColor background;
        bool failed = false;
    };
    explicit DurationChipHost(QWidget* parent);
    // None hides the host.
    void setChips(std::vector<Chip> chips, QFont font);
    const std::vector<Chip>& chips() const { return chips_; }
    // The chip font: the fixed font at 9 points, medium weight.
    static QFont chipFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Chip> chips_;
    QFont font_;
};

}  // namespace tarnwick
