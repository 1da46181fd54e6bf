#pragma once
// A flat rounded button, filled with the accent colour or outlined.

#include <QPushButton>

namespace tarnwick {

class PillButton : public QPushButton {
    Q_OBJECT
public:
    // Widened beyond the standard button, 12 points on each side.
    static constexpr int extraWidth = 24;
    // How much of its colours a disabled pill keeps.
    static constexpr double disabledOpacity = 0.4;

    PillButton(const QString& title, bool filled, QWidget* parent = nullptr);
    bool filled() const { return filled_; }
    const QString& titleText() const { return titleText_; }
    // A different title is stored, shown and resizes the button; an equal
    // one changes nothing.
    void setButtonTitle(const QString& title);
    void applyColors();
    QColor fillColor() const { return fill_; }
    QColor textColor() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool filled_;
    QString titleText_;
    QColor fill_, border_, text_;
};

}  // namespace tarnwick
