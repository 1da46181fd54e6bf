#pragma once
// A pane's floating buttons (agent tree, git tree, wide, code flip over the
// top-right corner; SVG preview over the bottom-right one) and the header's
// maximize button. The buttons float over the pane's card, above the
// terminal and the flip editor, and are laid out in code whenever the card
// resizes or a button shows or hides. Main thread.

#include <QPointer>
#include <QToolButton>

#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/UI/Panes/FloatingPaneButton.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"

class QBoxLayout;

namespace tarnwick {

class HoverIconButton;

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

    // The pane's kind is in its card: a terminal gets its tree, git and code
    // buttons.
    static void bodyPlaced(Pane& pane);
    // The code button's look, the SVG button (shown while the pane shows an
    // editor on an SVG file), and the column laid out again.
    static void updateCode(Pane& pane);
    static void updateSVG(Pane& pane);
    static void layout(Pane& pane);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaneButtons(Pane& pane, QWidget* header);
    Pane& pane_;
};

}  // namespace tarnwick
