/*
 * Builds a pane's buttons, decides which ones show and how they look, and lays the floating ones
 * over the card. attach runs first and makes the SVG and maximize buttons; bodyPlaced adds the
 * tree, git and code buttons once a terminal body exists. The update methods find the pane's
 * PaneButtons object by name and do nothing when it or their button is absent. A click goes
 * through a weak pane pointer to a free function that changes the side links, the flip, the
 * preview or the zoom. Where an update can show or hide a floating button it also runs
 * layoutFloating, because the column depends on which buttons are hidden.
 */
#include "Tarnwick/UI/Panes/PaneButtons.h"

#include <QBoxLayout>
#include <QEvent>

#include <algorithm>
#include <cstdlib>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"

namespace tarnwick {

using panes::floatingButtonInset;
using panes::floatingButtonSide;
using panes::floatingIconSide;

namespace {

const QColor headerIconColor(140, 140, 148);

FloatingPaneButton* makeFloating(QWidget* parent, const char* name, std::function<void()> action) {
    auto* b = new FloatingPaneButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    QObject::connect(b, &QToolButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// A linked side pane that still sits in a tab of its own.
Pane* liveLinked(Pane* linked) {
    // A link can outlast its pane's place in a tab. A pane that is shut down, has no session or is
    // missing from its session's list counts as closed, so the next click opens a new one.
    if (!linked || linked->isShutDown() || !linked->session()) return nullptr;
    const auto& panes = linked->session()->panes;
    return std::any_of(panes.begin(), panes.end(), [&](const auto& p) { return p.get() == linked; }) ? linked : nullptr;
}

// The tree and git buttons: close the linked pane when it is open, else
// open one.
void toggleLinked(Pane& self, QPointer<Pane> SidePaneLinks::*link, void (*opener)(Pane&)) {
    SidePaneLinks& links = sideLinks(self);
    if (Pane* linked = liveLinked((links.*link).data())) {
        linked->session()->requestClose(*linked);
        return;
    }
    // Drops a stale link before opening. When the pane sits in no tab host, nothing opens and the
    // link stays empty.
    links.*link = nullptr;
    if (self.session() && TabHost::of(*self.session())) opener(self);
}

// Compares with isHidden, the widget's own flag, and not isVisible, which is also false while a
// parent is hidden.
void setShown(QWidget* w, bool shown) {
    if (w && w->isHidden() == shown) w->setHidden(!shown);
}

// The editor the pane shows now: a code pane's, or a flipped terminal's.
CodeEditor* shownEditor(Pane& pane) {
    // A pane whose body is an editor answers with that one; a terminal's flip editor counts just
    // while it is shown, not while it is kept hidden.
    if (CodeEditor* own = pane.body() ? pane.body()->codeEditor() : nullptr) return own;
    return TerminalCodeFlip::shown(pane) ? TerminalCodeFlip::editorOf(pane) : nullptr;
}

void treeTapped(Pane& pane) {
    toggleLinked(pane, &SidePaneLinks::openedTree, &openAgentTree);
    pane.updateTreeButton();
}

void gitTapped(Pane& pane) {
    toggleLinked(pane, &SidePaneLinks::openedGitTree, &openGitTree);
    pane.updateGitButton();
}

// Flips a flipped terminal back and saves the layout. Otherwise the click does not flip in place:
// it focuses a code pane on the same folder in this tab, or opens one.
void codeFlipTapped(Pane& pane) {
    if (TerminalCodeFlip* flip = TerminalCodeFlip::of(pane); flip && flip->on()) {
        flip->set(false);
        if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
        return;
    }
    Session* session = pane.session();
    if (!session || !TabHost::of(*session)) return;
    const char* home = std::getenv("HOME");
    const std::string root = panes::flipRoot(pane.cwd(), home && *home ? home : "/");
    // A code pane on the same folder is shown instead of a second editor.
    for (const auto& p : session->panes)
        if (p->body() && p->body()->editorRoot() == root) {
            // Reached when the body's root is exactly this folder; bodies that answer nullopt
            // compare unequal and are passed over.
            session->focusPane(*p);
            return;
        }
    openCodeEditorPane(pane, root);
}

void svgTapped(Pane& pane) {
    if (CodeEditor* editor = shownEditor(pane)) editor->togglePreview();
    PaneButtons::updateSVG(pane);
}

void zoomTapped(Pane& pane) {
    Session* session = pane.session();
    if (!session) return;
    // A zoom anywhere in the tab is undone first, even one held by another pane, so zooming this
    // pane then takes a second click.
    if (session->isZoomed())
        session->unzoomIfNeeded();
    else
        session->zoom(pane);
}

}  // namespace

// --- PaneButtons

PaneButtons::PaneButtons(Pane& pane, QWidget* h) : QObject(&pane), header(h), pane_(pane) {
    setObjectName(QStringLiteral("paneButtons"));
}

// The object is a child of the pane, so Qt deletes it with the pane, and the name set in the
// constructor is the key to finding it. Null until attach has run.
PaneButtons* PaneButtons::of(const Pane& pane) {
    return pane.findChild<PaneButtons*>(QStringLiteral("paneButtons"), Qt::FindDirectChildrenOnly);
}

void PaneButtons::attach(Pane& pane, QWidget* header, QBoxLayout& trailing) {
    auto* b = new PaneButtons(pane, header);
    QPointer<Pane> weak(&pane);
    QWidget* card = pane.container();
    // Wraps a handler so that a click does nothing once the pane is gone.
    const auto on = [weak](void (*action)(Pane&)) {
        return [weak, action] {
            if (weak) action(*weak);
        };
    };
    b->svg = makeFloating(card, "svgButton", on(&svgTapped));
    b->svg->setToolTip(L10n::shared().text("pane.svgTooltip"));
    b->svg->hide();

    b->maximize = new HoverIconButton(header);
    b->maximize->setObjectName(QStringLiteral("maximizeButton"));
    b->maximize->setFixedSize(22, 22);
    b->maximize->setIconSize(QSize(12, 12));
    // A click must not take the keyboard focus away from the terminal or editor.
    b->maximize->setFocusPolicy(Qt::NoFocus);
    b->maximize->setCursor(Qt::ArrowCursor);
    connect(b->maximize, &QToolButton::clicked, b, on(&zoomTapped));
    trailing.addWidget(b->maximize);
    // No Qt layout manages the floating buttons, so the card's resize and show events are watched
    // to place them again.
    if (card) card->installEventFilter(b);
}

void PaneButtons::bodyPlaced(Pane& pane) {
    auto* b = of(pane);
    QWidget* card = pane.container();
    // The check on the tree button makes a second call harmless: the buttons are not built twice.
    // Panes of other kinds leave here too and keep just the SVG and maximize buttons.
    if (!b || !card || !pane.terminal() || b->tree) return;
    QPointer<Pane> weak(&pane);
    const auto on = [weak](void (*action)(Pane&)) {
        return [weak, action] {
            if (weak) action(*weak);
        };
    };
    b->tree = makeFloating(card, "treeButton", on(&treeTapped));
    b->tree->setToolTip(L10n::shared().text("tree.buttonTooltip"));
    b->git = makeFloating(card, "gitButton", on(&gitTapped));
    b->git->setToolTip(L10n::shared().text("git.buttonTooltip"));
    b->code = makeFloating(card, "codeButton", on(&codeFlipTapped));
    // Tree and git start hidden and wait for an update that finds an agent or a branch; the code
    // button is not hidden.
    b->tree->hide();
    b->git->hide();
    pane.updateTreeButton();
    updateCode(pane);
}

void PaneButtons::layout(Pane& pane) {
    if (auto* b = of(pane)) b->layoutFloating();
}

void PaneButtons::layoutFloating() {
    QWidget* card = pane_.container();
    if (!card) return;
    // QRect::bottom is the last row inside the rectangle, so one is added: a header at y 0 that is
    // 30 high has bottom 29, and the content starts at 30.
    const int headerBottom = header ? header->geometry().bottom() + 1 : Pane::headerHeight;
    QWidget* wide = pane_.terminal() ? pane_.terminal()->wide().button() : nullptr;
    // Uses each button's own hidden flag, so the column also comes out right before the card is on
    // screen.
    const panes::ColumnVisibility visible{tree && !tree->isHidden(), git && !git->isHidden(),
                                          wide && !wide->isHidden()};
    const panes::ColumnTops tops = panes::columnTops(visible, headerBottom);
    const int x = card->width() - floatingButtonInset - floatingButtonSide;
    const auto place = [&](QWidget* w, int top) {
        if (w) w->setGeometry(x, top, floatingButtonSide, floatingButtonSide);
    };
    // The editor fills the card below the header and is raised first; the buttons are raised at
    // the end of this method and so stay above it. The height stops at 0 when the card is shorter
    // than its header.
    if (flipEditor) {
        flipEditor->setGeometry(0, headerBottom, card->width(), std::max(0, card->height() - headerBottom));
        flipEditor->raise();
    }
    place(tree, tops.tree);
    place(git, tops.git);
    place(wide, tops.wide);
    place(code, tops.code);
    // Shares the column's x but is measured from the card's bottom edge.
    place(svg, card->height() - floatingButtonInset - floatingButtonSide);
    // The terminal's find bar ends 6 pixels left of the button column.
    if (auto* view = engineView(TerminalPaneBody::viewOf(pane_)); view && card->isAncestorOf(view)) {
        // The view's right edge is taken in card coordinates, which needs the card to be its
        // ancestor. With the view ending at 800 and the column starting at 764, the inset is 800 -
        // 764 + 6 = 42.
        const int viewRight = view->mapTo(card, QPoint(view->width(), 0)).x();
        view->setFindBarTrailingInset(viewRight - x + 6);
    }
    for (QWidget* w : {static_cast<QWidget*>(tree), static_cast<QWidget*>(git), wide, static_cast<QWidget*>(code),
                       static_cast<QWidget*>(svg)})
        if (w) w->raise();
}

bool PaneButtons::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pane_.container() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutFloating();
    // The event is passed on, so the card still handles its own resize or show.
    return QObject::eventFilter(watched, event);
}

// --- Pane: visibility and looks

void Pane::updateTreeButton() {
    auto* b = PaneButtons::of(*this);
    if (!b || !b->tree) return;
    const bool agentShown = agent() && agent()->agentInfo().has_value();
    // Needs a known agent in the pane, and hides while the flip editor covers the terminal. The
    // layout follows at once, since the buttons below move when this one appears or goes.
    setShown(b->tree, agentShown && !TerminalCodeFlip::shown(*this));
    b->layoutFloating();
    const SidePaneLinks* links = sideLinksOf(*this);
    // The lit look means the linked pane is still open in a tab, the same test that makes a click
    // close it.
    const bool active = links && liveLinked(links->openedTree.data());
    b->tree->setLook(active, lightThemeNow(), Lucide::agentTree(floatingIconSide, floatingIconColor()));
}

void Pane::updateGitButton() {
    auto* b = PaneButtons::of(*this);
    if (!b || !b->git) return;
    // Shown while the pane has a known branch and is not flipped.
    setShown(b->git, branchState_.branch.has_value() && !TerminalCodeFlip::shown(*this));
    b->layoutFloating();
    const SidePaneLinks* links = sideLinksOf(*this);
    const bool active = links && liveLinked(links->openedGitTree.data());
    b->git->setLook(active, lightThemeNow(), Lucide::gitBranch(floatingIconSide, floatingIconColor()));
}

void PaneButtons::updateCode(Pane& pane) {
    auto* b = of(pane);
    if (!b || !b->code) return;
    const bool flipped = TerminalCodeFlip::shown(pane);
    const QColor color = floatingIconColor();
    b->codeIcon = flipped ? "terminal" : "code";
    b->code->setToolTip(L10n::shared().text(flipped ? "pane.codeUnflipTooltip" : "pane.codeFlipTooltip"));
    b->code->setLook(flipped, lightThemeNow(),
                     flipped ? Lucide::terminal(floatingIconSide, color) : Lucide::code(floatingIconSide, color));
}

void PaneButtons::updateSVG(Pane& pane) {
    auto* b = of(pane);
    if (!b || !b->svg) return;
    CodeEditor* editor = shownEditor(pane);
    const bool previewShowing = editor && editor->svgPreviewShowing();
    // A showing preview keeps the button up even when the active path is not an SVG file, so the
    // preview can still be toggled off.
    bool shown = previewShowing;
    if (editor)
        if (const auto path = editor->activeTextPath(); path && panes::isSVGPath(*path)) shown = true;
    setShown(b->svg, shown);
    b->layoutFloating();
    b->svg->setLook(previewShowing, lightThemeNow(), Lucide::image(floatingIconSide, floatingIconColor()));
}

void Pane::updateZoomButton() {
    auto* b = PaneButtons::of(*this);
    if (!b || !b->maximize) return;
    // Just the zoomed pane itself gets the minimize icon and the unzoom tooltip; a zoom held by
    // another pane leaves this one's as they were.
    const bool zoomedHere = session_ && session_->zoomedPane.data() == this;
    b->maximizeIcon = zoomedHere ? "minimize2" : "maximize2";
    b->maximize->setIcon(zoomedHere ? Lucide::minimize2(12, headerIconColor) : Lucide::maximize2(12, headerIconColor));
    b->maximize->setToolTip(L10n::shared().text(zoomedHere ? "pane.unzoomTooltip" : "pane.zoomTooltip"));
}

}  // namespace tarnwick
