#include "Tarnwick/UI/Panes/PaneButtons.h"

#include <QBoxLayout>
#include <QEvent>

#include <algorithm>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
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
    links.*link = nullptr;
    if (self.session() && TabHost::of(*self.session())) opener(self);
}

void setShown(QWidget* w, bool shown) {
    if (w && w->isHidden() == shown) w->setHidden(!shown);
}

}  // namespace

// --- PaneButtons

PaneButtons::PaneButtons(Pane& pane, QWidget* h) : QObject(&pane), header(h), pane_(pane) {
    setObjectName(QStringLiteral("paneButtons"));
}

PaneButtons* PaneButtons::of(const Pane& pane) {
    return pane.findChild<PaneButtons*>(QStringLiteral("paneButtons"), Qt::FindDirectChildrenOnly);
}

void PaneButtons::attach(Pane& pane, QWidget* header, QBoxLayout& trailing) {
    auto* b = new PaneButtons(pane, header);
    QPointer<Pane> weak(&pane);
    QWidget* card = pane.container();
    const auto on = [weak](void (Pane::*action)()) {
        return [weak, action] {
            if (weak) (weak.data()->*action)();
        };
    };
    if (pane.content() == Pane::Content::terminal) {
        b->tree = makeFloating(card, "treeButton", on(&Pane::treeTapped));
        b->tree->setToolTip(L10n::shared().text("tree.buttonTooltip"));
        b->git = makeFloating(card, "gitButton", on(&Pane::gitTapped));
        b->git->setToolTip(L10n::shared().text("git.buttonTooltip"));
        b->code = makeFloating(card, "codeButton", on(&Pane::codeFlipTapped));
        b->tree->hide();
        b->git->hide();
    }
    b->svg = makeFloating(card, "svgButton", on(&Pane::svgTapped));
    b->svg->setToolTip(L10n::shared().text("pane.svgTooltip"));
    b->svg->hide();

    b->maximize = new HoverIconButton(header);
    b->maximize->setObjectName(QStringLiteral("maximizeButton"));
    b->maximize->setFixedSize(22, 22);
    b->maximize->setIconSize(QSize(12, 12));
    b->maximize->setFocusPolicy(Qt::NoFocus);
    b->maximize->setCursor(Qt::ArrowCursor);
    connect(b->maximize, &QToolButton::clicked, b, on(&Pane::zoomTapped));
    trailing.addWidget(b->maximize);
    if (card) card->installEventFilter(b);
}

void PaneButtons::layoutFloating() {
    QWidget* card = pane_.container();
    if (!card) return;
    const int headerBottom = header ? header->geometry().bottom() + 1 : Pane::headerHeight;
    QWidget* wide = pane_.terminal() ? pane_.terminal()->wide().button() : nullptr;
    const panes::ColumnVisibility visible{tree && !tree->isHidden(), git && !git->isHidden(),
                                          wide && !wide->isHidden()};
    const panes::ColumnTops tops = panes::columnTops(visible, headerBottom);
    const int x = card->width() - floatingButtonInset - floatingButtonSide;
    const auto place = [&](QWidget* w, int top) {
        if (w) w->setGeometry(x, top, floatingButtonSide, floatingButtonSide);
    };
    if (flipEditor) {
        flipEditor->setGeometry(0, headerBottom, card->width(), std::max(0, card->height() - headerBottom));
        flipEditor->raise();
    }
    place(tree, tops.tree);
    place(git, tops.git);
    place(wide, tops.wide);
    place(code, tops.code);
    place(svg, card->height() - floatingButtonInset - floatingButtonSide);
    // The terminal's find bar ends 6 pixels left of the button column.
    if (auto* view = TerminalPaneBody::viewOf(pane_); view && card->isAncestorOf(view)) {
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
    return QObject::eventFilter(watched, event);
}

// --- Pane: visibility and looks

void Pane::updateFloatingButtonStack() {
    if (auto* b = PaneButtons::of(*this)) b->layoutFloating();
}

void Pane::updateTreeButton() {
    auto* b = PaneButtons::of(*this);
    if (!b || !b->tree) return;
    const bool agentShown = agent() && agent()->agentInfo().has_value();
    setShown(b->tree, content_ == Content::terminal && agentShown && !codeFlipped_);
    updateFloatingButtonStack();
    const SidePaneLinks* links = sideLinksOf(*this);
    const bool active = links && liveLinked(links->openedTree.data());
    b->tree->setLook(active, lightThemeNow(), Lucide::agentTree(floatingIconSide, floatingIconColor()));
}

void Pane::updateGitButton() {
    auto* b = PaneButtons::of(*this);
    if (!b || !b->git) return;
    setShown(b->git, content_ == Content::terminal && branchState_.branch.has_value() && !codeFlipped_);
    updateFloatingButtonStack();
    const SidePaneLinks* links = sideLinksOf(*this);
    const bool active = links && liveLinked(links->openedGitTree.data());
    b->git->setLook(active, lightThemeNow(), Lucide::gitBranch(floatingIconSide, floatingIconColor()));
}

void Pane::updateCodeButton() {
    auto* b = PaneButtons::of(*this);
    if (!b || !b->code) return;
    const QColor color = floatingIconColor();
    b->codeIcon = codeFlipped_ ? "terminal" : "code";
    b->code->setToolTip(L10n::shared().text(codeFlipped_ ? "pane.codeUnflipTooltip" : "pane.codeFlipTooltip"));
    b->code->setLook(codeFlipped_, lightThemeNow(),
                     codeFlipped_ ? Lucide::terminal(floatingIconSide, color) : Lucide::code(floatingIconSide, color));
}

void Pane::updateSVGButton() {
    auto* b = PaneButtons::of(*this);
    if (!b || !b->svg) return;
    CodeEditor* editor = content_ == Content::codeEditor ? codeEditorView() : codeFlipped_ ? flipEditor() : nullptr;
    const bool previewShowing = editor && editor->svgPreviewShowing();
    bool shown = previewShowing;
    if (editor)
        if (const auto path = editor->activeTextPath(); path && panes::isSVGPath(*path)) shown = true;
    if (!editor && content_ != Content::codeEditor && !codeFlipped_) shown = false;
    setShown(b->svg, shown);
    updateFloatingButtonStack();
    b->svg->setLook(previewShowing, lightThemeNow(), Lucide::image(floatingIconSide, floatingIconColor()));
}

void Pane::updateZoomButton() {
    auto* b = PaneButtons::of(*this);
    if (!b || !b->maximize) return;
    const bool zoomedHere = session_ && session_->zoomedPane.data() == this;
    b->maximizeIcon = zoomedHere ? "minimize2" : "maximize2";
    b->maximize->setIcon(zoomedHere ? Lucide::minimize2(12, headerIconColor) : Lucide::maximize2(12, headerIconColor));
    b->maximize->setToolTip(L10n::shared().text(zoomedHere ? "pane.unzoomTooltip" : "pane.zoomTooltip"));
}

// --- Pane: actions

void Pane::treeTapped() {
    toggleLinked(*this, &SidePaneLinks::openedTree, &openAgentTree);
    updateTreeButton();
}

void Pane::gitTapped() {
    toggleLinked(*this, &SidePaneLinks::openedGitTree, &openGitTree);
    updateGitButton();
}

void Pane::codeFlipTapped() {
    if (codeFlipped_) {
        setCodeFlip(false);
        if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
        return;
    }
    if (!session_ || !TabHost::of(*session_)) return;
    const std::string root = flipRootPath();
    for (const auto& p : session_->panes)
        if (p->content() == Content::codeEditor && p->body() && p->body()->editorRoot() == root) {
            session_->focusPane(*p);
            return;
        }
    openCodeEditorPane(*this, root);
}

void Pane::svgTapped() {
    CodeEditor* editor = content_ == Content::codeEditor ? codeEditorView() : codeFlipped_ ? flipEditor() : nullptr;
    if (editor) editor->togglePreview();
    updateSVGButton();
}

void Pane::closeTapped() {
    if (session_) session_->requestClose(*this);
}

void Pane::zoomTapped() {
    if (!session_) return;
    if (session_->isZoomed())
        session_->unzoomIfNeeded();
    else
        session_->zoom(*this);
}

}  // namespace tarnwick
