#pragma once
// One line of the inline suggestion: a child of the terminal view, stacked
// above its drawing surface, that draws dim text cell by cell in the
// terminal's font. It takes no input and never animates. Main thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <vector>

namespace tarnwick {

class InlineGhostLayer : public QWidget {
    Q_OBJECT
public:
    explicit InlineGhostLayer(QWidget* parent);

    // Lays `text` out one character per cell (two for wide ones) and takes
    // its size. `clearFirst` leaves the first character undrawn: a block
    // caret draws it instead.
    void setLine(const QString& text, const QFont& font, const QColor& color, double cellWidth, double cellHeight,
                 bool clearFirst);
    const QString& text() const { return text_; }
    // The pen positions of the characters and, last, the line's end.
    const std::vector<double>& positions() const { return positions_; }
    bool firstCleared() const { return clearFirst_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::vector<QString> characters_;
    std::vector<double> positions_;
    QFont font_;
    QColor color_;
    double cellHeight_ = 0;
    bool clearFirst_ = false;
};

}  // namespace tarnwick
