/*
 * Shows a pane's terminal view in a frameless black panel under a header, and gives it back
 * afterwards. show borrows the view and reparents it into the panel; hide, or a show of another
 * pane, restores its background and returns it. The return must come before the panel is deleted,
 * because a deleted widget takes its children with it. While shown, a one-second timer refreshes
 * the title, subtitle and agent icon. The panel also filters the application's events, for the
 * chord back to the cards and for the moment it may ask for activation.
 */
#include "Tarnwick/UI/Companion/NotchViewport.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QWindow>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Companion/HarborBridge.h"
#include "Tarnwick/UI/Controls/FrameText.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateAnchor.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

// The outline window icon of the open-in-window button.
QIcon openInWindowIcon(double size, const QColor& color) {
    return Lucide::svg(QStringLiteral("<rect x=\"2\" y=\"4\" width=\"20\" height=\"16\" rx=\"2\"/>"
                                      "<path d=\"M10 4v4\"/><path d=\"M2 8h20\"/><path d=\"M6 4v4\"/>"),
                       size, color);
}

// The button takes no focus, so a click on it leaves the keyboard with the terminal view.
QPushButton* headerButton(const QString& title, const QIcon& icon, double pointSize, QWidget* parent) {
    auto* button = new QPushButton(icon, title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    return button;
}

}  // namespace

// --- The panel

NotchViewportPanel::NotchViewportPanel(const QRect& frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("notchViewportPanel"));
    setWindowTitle(QStringLiteral("tarnwick notch"));
    setProperty(viewportPanelProperty, true);
    setGeometry(frame);
    // Keys typed anywhere inside the panel pass here first, so the chord
    // back to the cards wins over the views' and the menus' own bindings.
    qApp->installEventFilter(this);
}

NotchViewportPanel::~NotchViewportPanel() {
    // The application object may already be gone when the panel is destroyed during exit.
    if (qApp) qApp->removeEventFilter(this);
}

bool NotchViewportPanel::isBackChord(const QKeyEvent& event) {
    // Masked to four modifiers, so the keypad flag does not matter, then compared exactly:
    // Ctrl+Shift+Alt+0 is not the chord. Both keys are accepted because Shift turns 0 into a
    // closing parenthesis on some layouts.
    const auto mods =
        event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    return mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
           (event.key() == Qt::Key_0 || event.key() == Qt::Key_ParenRight);
}

// Asked before the window manager has mapped the panel, the platform keeps
// the activation and carries it out when the map arrives, even after the
// panel was hidden meanwhile: the application then takes the hidden panel
// for the key window while the server leaves the keys on the terminal
// window, which no longer gets any. So the panel asks only once exposed.
void NotchViewportPanel::activateWhenExposed() {
    // An exposed panel is activated at once and any waiting request dropped; otherwise the flag
    // leaves it to eventFilter.
    if (windowHandle() && windowHandle()->isExposed()) {
        activateOnExpose_ = false;
        activateWindow();
        return;
    }
    activateOnExpose_ = true;
}

bool NotchViewportPanel::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Expose events go to the QWindow, not to the widget, hence the comparison with
    // windowHandle().
    if (type == QEvent::Expose && activateOnExpose_ && watched == windowHandle()) {
        // An expose event also comes when a window stops being exposed, and the panel may be
        // hidden by now. In either case the request stays pending.
        if (isVisible() && windowHandle()->isExposed()) {
            activateOnExpose_ = false;
            activateWindow();
        }
        return false;
    }
    // ShortcutOverride arrives before the key is matched against shortcuts. Accepting it makes Qt
    // deliver the chord as an ordinary KeyPress, which a menu shortcut would otherwise take.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sits on the whole application, so keys meant for other windows, or for objects
    // that are no widgets, pass through untouched.
    if (!widget || widget->window() != this) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (!isBackChord(key)) return false;
    event->accept();
    // Acts on the KeyPress alone; acting on the ShortcutOverride too would go back twice for one
    // chord.
    if (type == QEvent::KeyPress && onBackToCards) {
        // Later: going back releases this panel.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again, since hide clears the callback and may run between the key and
                // this queued call.
                if (onBackToCards) onBackToCards();
            },
            Qt::QueuedConnection);
    }
    return true;
}

void NotchViewportPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void NotchViewportPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

// Square at the top, against the notch; rounded at the bottom.
void NotchViewportPanel::updateMask() {
    // Held to half the width and to the height, so the two bottom curves cannot cross: a panel 12
    // wide and 40 high gets a radius of at most 6.
    const int w = width(), h = height(), r = std::min({bottomRadius, w / 2, h});
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w, 0);
    path.lineTo(w, h - r);
    path.quadTo(w, h, w - r, h);
    path.lineTo(r, h);
    path.quadTo(0, h, 0, h - r);
    path.closeSubpath();
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// --- The viewport

NotchViewport& NotchViewport::shared() {
    // Never deleted, so no destructor runs during exit, when the QApplication may be gone.
    static NotchViewport* viewport = new NotchViewport();
    return *viewport;
}

std::optional<QRect> NotchViewport::frame() const {
    if (!active_ || !panel_) return std::nullopt;
    return panel_->geometry();
}

// Works on pane_, which must be set, and so has to run before pane_ changes. The background is
// restored while the view is still lent, and the remembered colour is cleared so that it cannot
// reach the next pane's view.
void NotchViewport::returnLentView() {
    TerminalPaneBody* terminal = pane_->terminal();
    if (!terminal) return;
    if (previousBackground_ && terminal->view()) terminal->view()->setNativeBackgroundColor(*previousBackground_);
    previousBackground_.reset();
    terminal->returnView();
}

void NotchViewport::show(const QRect& frame, Pane& pane, TerminalWindowController* controller) {
    if (pane_ && pane_.data() != &pane) {
        returnLentView();
    }
    pane_ = &pane;
    controller_ = controller;
    NotchViewportPanel* panel = panel_ ? panel_.data() : makePanel(frame);
    if (panel->geometry() != frame) panel->setGeometry(frame);
    TerminalPaneBody* terminal = pane.terminal();
    if (!terminal || !terminal->view()) return;
    // Read before lendView, after which the view would count as lent in any case.
    const bool alreadyLent = terminal->lending().lentOut();
    SuggestingTerminalView* view = terminal->lendView("pane.shownInNotch");
    // Reparenting hides and unfocuses: only a view not in the panel yet.
    if (view->parentWidget() != panel) view->setParent(panel);
    layoutView();
    // Puts the view beneath its siblings in the panel, so the header bar stays on top.
    view->lower();
    view->show();
    // A second show of the same pane would otherwise remember black.
    if (!alreadyLent) previousBackground_ = view->nativeBackgroundColor();
    view->setNativeBackgroundColor(Qt::black);
    updateTitle();
    // A repeated show replaces the timer, so the refreshes do not add up.
    if (titleTimer_) titleTimer_->deleteLater();
    titleTimer_ = new QTimer(this);
    titleTimer_->setInterval(1000);
    connect(titleTimer_, &QTimer::timeout, this, [] { NotchViewport::shared().updateTitle(); });
    titleTimer_->start();
    panel->show();
    panel->raise();
    panel->activateWhenExposed();
    view->setFocus();
    active_ = true;
    TWDebugLog::log("NotchViewport: show pane=" + pane.dragID() + " frame=" + frameText(frame));
}

void NotchViewport::hide() {
    // The panel alone is reason enough to go on: show can make one and return before active_ is
    // set, when the pane has no terminal view.
    if (!active_ && !panel_) return;
    if (titleTimer_) {
        titleTimer_->stop();
        titleTimer_->deleteLater();
        titleTimer_ = nullptr;
    }
    // Before the panel goes, or its deletion would take the lent view along.
    if (pane_) returnLentView();
    previousBackground_.reset();
    pane_ = nullptr;
    controller_ = nullptr;
    if (panel_) {
        // A chord already queued then finds no callback and does nothing.
        panel_->onBackToCards = nullptr;
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    agentIcon_ = nullptr;
    iconPane_ = nullptr;
    title_.clear();
    subtitle_.clear();
    active_ = false;
    TWDebugLog::log("NotchViewport: hide");
}

// Hides first, so the view is back in its pane by the time the companion hears of it.
void NotchViewport::backToCards() {
    hide();
    HarborBridge::shared().notifyDismissed(true);
}

void NotchViewport::promoteTapped() { HarborBridge::shared().promoteToWindow(); }

// 10 px at the sides, 8 at the bottom, the header's room at the top.
void NotchViewport::layoutView() {
    // Does nothing unless the view really sits in the panel; a resize can arrive before the view
    // is lent or after it went back, and its geometry then belongs to the pane's own layout.
    if (!panel_ || !pane_ || !TerminalPaneBody::viewOf(*pane_) ||
        TerminalPaneBody::viewOf(*pane_)->parentWidget() != panel_)
        return;
    // With 10 px at each side, a panel 600 wide gives a view 580 wide. One 15 wide would give -5,
    // which is held at 0.
    TerminalPaneBody::viewOf(*pane_)->setGeometry(sideInset, topInset, std::max(0, panel_->width() - 2 * sideInset),
                                                  std::max(0, panel_->height() - topInset - bottomInset));
}

NotchViewportPanel* NotchViewport::makePanel(const QRect& frame) {
    auto* panel = new NotchViewportPanel(frame);
    installHeader(*panel);
    panel->onBackToCards = [] { NotchViewport::shared().backToCards(); };
    panel_ = panel;
    return panel;
}

// Positions from the top-left corner; the bar spans the panel's width and
// the open-in-window button keeps to its right edge.
void NotchViewport::installHeader(QWidget& content) {
    auto* bar = new QWidget(&content);
    bar->setObjectName(QStringLiteral("notchHeader"));
    bar->setGeometry(0, 0, content.width(), headerHeight);
    // Kept because refreshAgentIcon later makes its sprite a child of this bar.
    barView_ = bar;

    auto* hairline = new QWidget(bar);
    // A plain QWidget paints its palette's window colour only with this set; without it the line
    // would not show.
    hairline->setAutoFillBackground(true);
    QPalette linePalette = hairline->palette();
    linePalette.setColor(QPalette::Window, white(0.10));
    hairline->setPalette(linePalette);
    hairline->setGeometry(0, headerHeight - 1, bar->width(), 1);

    QPalette buttonPalette;
    buttonPalette.setColor(QPalette::ButtonText, white(0.72));
    buttonPalette.setColor(QPalette::Button, Qt::transparent);

    auto* back =
        headerButton(L10n::shared().text("notch.sessionList"), Lucide::chevronLeft(12, white(0.72)), 12.5, bar);
    back->setObjectName(QStringLiteral("notchBack"));
    back->setPalette(buttonPalette);
    // An alpha of 184 in 255 is the 0.72 used for the palette and the chevron, so text and icon
    // match.
    back->setStyleSheet(QStringLiteral("QPushButton { border: none; color: rgba(255,255,255,184); padding: 0; }"));
    back->adjustSize();
    back->setGeometry(8, 5, back->sizeHint().width() + 8, 24);
    connect(back, &QPushButton::clicked, this, [this] { backToCards(); });

    auto* separator = new QWidget(bar);
    separator->setAutoFillBackground(true);
    QPalette sepPalette = separator->palette();
    sepPalette.setColor(QPalette::Window, white(0.14));
    separator->setPalette(sepPalette);
    // QRect::right() is the last pixel inside, hence the + 1 before the gap of 8. A size hint 80
    // wide makes the button 88 wide from x 8, so right() is 95, the separator stands at 104 and
    // the icon slot starts at 113.
    separator->setGeometry(back->geometry().right() + 1 + 8, 10, 1, 15);
    iconSlotX_ = separator->geometry().right() + 1 + 8;

    auto* name = new PlainLabel(bar);
    name->setObjectName(QStringLiteral("notchTitle"));
    QFont nameFont = name->font();
    nameFont.setPointSizeF(12.5);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color: rgba(255,255,255,235);"));
    // The x and width are provisional: layoutTitleRow sets both from the title, and keeps the y
    // and height given here.
    name->setGeometry(iconSlotX_, 9, 100, 16);
    nameField_ = name;

    auto* cwd = new PlainLabel(bar);
    cwd->setObjectName(QStringLiteral("notchSubtitle"));
    QFont cwdFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    cwdFont.setPointSizeF(11);
    cwd->setFont(cwdFont);
    cwd->setStyleSheet(QStringLiteral("color: rgba(255,255,255,102);"));
    cwd->setGeometry(name->geometry().right() + 1 + 8, 10, 200, 15);
    cwdField_ = cwd;

    auto* open =
        headerButton(L10n::shared().text("notch.openInWindow"), openInWindowIcon(10.5, white(0.72)), 11.5, bar);
    open->setObjectName(QStringLiteral("notchOpenInWindow"));
    open->setStyleSheet(
        QStringLiteral("QPushButton { color: rgba(255,255,255,184); background: rgba(255,255,255,18);"
                       " border: 1px solid rgba(255,255,255,26); border-radius: 6px;"
                       " padding: 0 8px; }"));
    open->adjustSize();
    const int openWidth = open->sizeHint().width() + 16;
    // Keeps 10 px to the right edge: in a bar 600 wide, a button 116 wide starts at 474. Follow
    // repeats this sum on each resize.
    open->setGeometry(bar->width() - openWidth - 10, 6, openWidth, 22);
    connect(open, &QPushButton::clicked, this, [this] { promoteTapped(); });
    openButton_ = open;

    // The bar follows the panel's width; the button stays at the right.
    class Follow : public QObject {
    public:
        Follow(QWidget* bar, QWidget* line, QWidget* button, QObject* parent)
            : QObject(parent), bar_(bar), line_(line), button_(button) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize && bar_) {
                // The panel already has its new size when the resize event arrives, so its width
                // can be read here. The title row is laid out again too, as the room for the
                // subtitle depends on that width.
                const int w = bar_->parentWidget()->width();
                bar_->setGeometry(0, 0, w, headerHeight);
                if (line_) line_->setGeometry(0, headerHeight - 1, w, 1);
                if (button_) button_->move(w - button_->width() - 10, 6);
                NotchViewport::shared().layoutView();
                NotchViewport::shared().layoutTitleRow();
            }
            // Only watches; the panel still handles its own resize and renews its mask.
            return false;
        }

    private:
        QPointer<QWidget> bar_, line_, button_;
    };
    // The filter is a child of the bar and is destroyed with it, and a destroyed filter is removed
    // by Qt.
    content.installEventFilter(new Follow(bar, hairline, open, bar));
    bar->show();
}

void NotchViewport::updateTitle() {
    if (!pane_) return;
    // The icon comes first, because layoutTitleRow places the title to the right of it.
    refreshAgentIcon(*pane_);
    title_ = QString::fromStdString(pane_->displayTitle());
    subtitle_ = QString::fromStdString(pane_->subtitle().plain());
    layoutTitleRow();
}

void NotchViewport::refreshAgentIcon(Pane& pane) {
    std::optional<AgentKind> kind;
    if (const PaneAgentPresenter* presenter = pane.agent()) kind = presenter->presentation().agent();
    // The timer comes here once a second; the sprite is kept while pane and agent kind stay the
    // same, and made anew when either changes.
    if (agentIcon_ && agentIcon_->kind() == kind && iconPane_ == &pane) return;
    if (agentIcon_) agentIcon_->deleteLater();
    agentIcon_ = nullptr;
    iconPane_ = &pane;
    // A pane without an agent gets no sprite, and its title then starts at the icon slot.
    if (!kind || !barView_) return;
    // The sprite can ask for its state after the pane is gone; the weak pointer then gives it a
    // default state.
    QPointer<Pane> weak(&pane);
    auto* sprite = new AgentDotSpriteView(kind, spriteSide, [weak]() -> AgentSpriteState {
        if (weak && weak->agent()) return weak->agent()->spriteState();
        return AgentSpriteState();
    });
    sprite->setParent(barView_);
    sprite->debugLabel = "notch:" + pane.dragID().substr(0, 8);
    sprite->setGeometry(iconSlotX_, 10, spriteSide, spriteSide);
    sprite->show();
    agentIcon_ = sprite;
}

void NotchViewport::layoutTitleRow() {
    if (!nameField_ || !cwdField_ || !panel_) return;
    const int w = panel_->width();
    // Measured from the full title, not from the label's text, which may be elided; otherwise a
    // shortened title could never widen again.
    const int fitted = nameField_->fontMetrics().horizontalAdvance(title_) + 2;
    const int nameX = agentIcon_ ? agentIcon_->geometry().right() + 1 + 7 : iconSlotX_;
    const QRect name = nameField_->geometry();
    nameField_->setGeometry(nameX, name.y(), std::min(fitted, nameMaxWidth), name.height());
    const int cwdX = nameField_->geometry().right() + 1 + 8;
    const QRect cwd = cwdField_->geometry();
    // The subtitle gets what is left before the open-in-window button, down to 0 in a narrow
    // panel.
    cwdField_->setGeometry(cwdX, cwd.y(), std::max(0, w - cwdX - openButtonClearance), cwd.height());
    // Elided after the geometry is set, since the label's new width is the limit. The title loses
    // its end; the subtitle loses its middle, so both ends stay readable.
    nameField_->setText(nameField_->fontMetrics().elidedText(title_, Qt::ElideRight, nameField_->width()));
    cwdField_->setText(cwdField_->fontMetrics().elidedText(subtitle_, Qt::ElideMiddle, cwdField_->width()));
}

}  // namespace tarnwick
