#pragma once
// One pane's live terminal view in a small frameless panel at the place the
// notch companion names: the pane keeps a placeholder ("Showing in the
// notch") while its view is borrowed, painted black under a slim header
// (back to the cards, the agent's sprite, title, folder, "Open in Window"),
// and gets it back, with its own background, when the panel hides.
// Main thread.

#include <functional>
#include <optional>

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

class QKeyEvent;

namespace tarnwick {

class AgentDotSpriteView;

// The panel: a tool window that floats above the others and takes keys but
// never becomes the main window. Ctrl+Shift+0 inside it goes back to the
// companion's cards before any other binding of that chord sees it.
class NotchViewportPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int bottomRadius = 24;

    explicit NotchViewportPanel(const QRect& frame);
    ~NotchViewportPanel() override;

    std::function<void()> onBackToCards;
    // The chord that goes back to the cards (a shifted "0" included).
    static bool isBackChord(const QKeyEvent& event);
    // Takes the keys now if the server shows the panel, else once it does
    // and only while it is still shown.
    void activateWhenExposed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();
    bool activateOnExpose_ = false;
};

class NotchViewport : public QObject {
    Q_OBJECT
public:
    using Pane = TerminalWindowController::Pane;
    // The header's height and the view's margins inside the panel.
    static constexpr int headerHeight = 34, topInset = 42, sideInset = 10, bottomInset = 8;
    static constexpr int spriteSide = 14, nameMaxWidth = 260, openButtonClearance = 140;

    static NotchViewport& shared();

    // Shows the pane's view in the panel at `frame` (desktop coordinates,
    // top-left origin). Another pane shown before gets its view back.
    void show(const QRect& frame, Pane& pane, TerminalWindowController* controller);
    // Gives the view back and releases the panel; nothing when hidden.
    void hide();
    // Hides, then tells the companion to go back to its card list.
    void backToCards();
    // The header's "Open in Window".
    void promoteTapped();
    // Refreshes the header from the pane (every second while shown).
    void updateTitle();

    bool active() const { return active_; }
    Pane* pane() const { return pane_.data(); }
    TerminalWindowController* controller() const { return controller_.data(); }
    NotchViewportPanel* panel() const { return panel_.data(); }
    // The panel's place while shown.
    std::optional<QRect> frame() const;
    const QString& titleText() const { return title_; }
    const QString& subtitleText() const { return subtitle_; }
    QPushButton* openInWindowButton() const { return openButton_.data(); }

private:
    NotchViewport() = default;
    NotchViewportPanel* makePanel(const QRect& frame);
    void installHeader(QWidget& content);
    void refreshAgentIcon(Pane& pane);
    void layoutTitleRow();
    void layoutView();
    // The shown pane's view back in its pane, with its background from
    // before the panel's black.
    void returnLentView();

    bool active_ = false;
    QPointer<NotchViewportPanel> panel_;
    QPointer<Pane> pane_;
    QPointer<TerminalWindowController> controller_;
    std::optional<QColor> previousBackground_;
    QPointer<QWidget> barView_;
    QPointer<AgentDotSpriteView> agentIcon_;
    QPointer<Pane> iconPane_;
    int iconSlotX_ = 0;
    QPointer<QLabel> nameField_, cwdField_;
    QString title_, subtitle_;
    QPointer<QPushButton> openButton_;
    QPointer<QTimer> titleTimer_;
};

}  // namespace tarnwick
