#pragma once
// The centred "120 × 40" shown while the user resizes a pane: white text on
// a rounded translucent black box, hidden 0.8 s after the last size. Covers
// nothing but itself and lets the mouse through. Main thread.

#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace tarnwick {

class SizeDisplay : public QWidget {
public:
    static constexpr int hideAfterMs = 800;
    explicit SizeDisplay(QWidget* parent);
    // Shows `text` centred in the parent and restarts the hide timer.
    void showText(const QString& text);
    const QString& text() const { return text_; }
    // The fixed font's tabular digits, 20 points, semibold.
    static QFont displayFont();
    // The box for `text` centred in a parent of `parent` size.
    static QRect frameFor(const QString& text, QSize parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QTimer hideTimer_;
};

}  // namespace tarnwick
