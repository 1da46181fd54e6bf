#pragma once
// A pane's floating buttons (agent tree, git tree, wide, code flip over the
// top-right corner; SVG preview over the bottom-right one) and the header's
// maximize button. The buttons float over the pane's card, above the
// terminal and the flip editor, and are laid out in code whenever the card
// resizes or a button shows or hides. Main thread.

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"

class QBoxLayout;

namespace tarnwick {

class HoverIconButton;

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

class PaneButtons : public QObject {
    Q_OBJECT
public:
    using Pane = tarnwick::Pane;
    // Builds the buttons of a new pane: the floating ones over its card
    // (terminal panes) and the maximize button into the header's trailing
    // row, before the close button.
    static void attach(Pane& pane, QWidget* header, QBoxLayout& trailing);
    static PaneButtons* of(const Pane& pane);

    QPointer<FloatingPaneButton> tree, git, code, svg;
    QPointer<HoverIconButton> maximize;
    QPointer<QWidget> header;
    QPointer<CodeEditor> flipEditor;
    // The icon names now shown, for the test driver.
    std::string codeIcon = "code", maximizeIcon = "maximize2";

    // Places the column, the SVG button and the flip editor.
    void layoutFloating();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaneButtons(Pane& pane, QWidget* header);
    Pane& pane_;
};

// The themed icon colour of the floating buttons.
QColor floatingIconColor();
bool lightThemeNow();

}  // namespace tarnwick
