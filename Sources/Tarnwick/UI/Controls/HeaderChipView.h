#pragma once
// A small coloured label for pane headers whose text is centred on its ink:
// the text is rendered once off screen at the window's pixel ratio, the box
// of pixels that carry ink is found, and the chip is sized so the ink sits
// the same number of device pixels from all four edges. With `onClick` it is
// a button. Main thread.

#include <functional>
#include <optional>

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QString>
#include <QWidget>

namespace tarnwick {

class HeaderChipView : public QWidget {
    Q_OBJECT
public:
    // Alpha from which a pixel counts as ink.
    static constexpr int inkThreshold = 128;

    struct InkBox {
        int x0 = 0, y0 = 0, w = 0, h = 0;  // device pixels from the text's drawing point (y up)
        bool operator==(const InkBox&) const = default;
    };
    struct Layout {
        InkBox ink;
        int padPx = 0;
        QSizeF size;  // logical pixels
        double scale = 0;
    };
    // The layout of `text` at `scale`; nothing when it has no ink.
    static std::optional<Layout> measure(const QString& text, const QFont& font, double padding, double scale);

    HeaderChipView(const QString& text, const QFont& font, const QColor& fill, double padding,
                   QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QColor textColor = Qt::white;
    QColor fillColor;
    double cornerRadius = 4;
    std::function<void()> onClick;

    const Layout& layout() const { return layout_; }
    // Runs the layout again at `scale` (the window's pixel ratio by default).
    void relayout(double scale = 0);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double currentScale() const;
    QString text_;
    QFont font_;
    double padding_;
    Layout layout_;
    QMetaObject::Connection screenWatch_;
};

}  // namespace tarnwick
