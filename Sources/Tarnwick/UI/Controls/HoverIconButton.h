#pragma once
// The borderless icon button of the panes: only its image, with a faint
// background while the pointer is over it, unless a base background is set.
// Main thread.

#include <QColor>
#include <QToolButton>

#include <optional>

namespace tarnwick {

class HoverIconButton : public QToolButton {
    Q_OBJECT
public:
    explicit HoverIconButton(QWidget* parent = nullptr);

    std::optional<QColor> baseBackground() const { return base_; }
    void setBaseBackground(std::optional<QColor> color);
    // Matches the hover look to where the pointer is now (after a move or
    // a reveal).
    void syncHoverToPointer();
    bool hovered() const { return hovered_; }
    static QColor hoverColor(bool lightTheme);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);
    std::optional<QColor> base_;
    bool hovered_ = false;
};

}  // namespace tarnwick
