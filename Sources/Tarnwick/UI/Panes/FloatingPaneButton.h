#pragma once
// The look of a pane's floating buttons (agent tree, git tree, wide, code
// flip, SVG preview), shared by the pane's buttons and the terminal's wide
// button. Main thread.

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

#include "Tarnwick/Core/Panes/PaneButtonRules.h"

namespace tarnwick {

// A 26-point square with a rounded fill and a hairline border in the
// colours of its state, and its icon centred; the pointer over it is the
// arrow, whatever the terminal under it shows.
class FloatingPaneButton : public QToolButton {
    Q_OBJECT
public:
    explicit FloatingPaneButton(QWidget* parent);
    void setLook(bool active, bool lightTheme, const QIcon& icon);
    bool active() const { return active_; }
    const panes::ButtonColours& colours() const { return colours_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the face was drawn for: a printing terminal under the button has
    // it repainted every frame, and drawing its rounded shape and icon
    // paths each time cost the window thread a sixth of its time.
    struct FaceKey {
        QSize size, iconSize;
        qreal pixelRatio = 0;
        qint64 icon = 0;
        panes::ButtonColours colours;
        bool operator==(const FaceKey&) const = default;
    };
    FaceKey faceKey() const;
    void drawFace(QPainter& p) const;

    bool active_ = false;
    panes::ButtonColours colours_;
    QPixmap face_;
    FaceKey faceFor_;
};

// The themed icon colour of the floating buttons.
QColor floatingIconColor();
bool lightThemeNow();

}  // namespace tarnwick
