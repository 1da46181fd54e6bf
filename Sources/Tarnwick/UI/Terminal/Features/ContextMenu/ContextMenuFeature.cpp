/*
 * Builds a pane's context menu from two halves: pointAt() records what lies under the click, and
 * menuAt() adds the handlers that the items run. The facts are read once, when the menu is built,
 * while the handlers run later and work from the action they are given. Each handler therefore
 * first checks that the surface still exists.
 */
#include "Tarnwick/UI/Terminal/Features/ContextMenu/ContextMenuFeature.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/Prompts/PromptMarks.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"

namespace tarnwick {

ContextMenuFeature::ContextMenuFeature(TerminalFeatureHost& host, LinksFeature& links, PreviewFeature& preview)
    : TerminalFeature(0), host_(host), links_(links), preview_(preview) {}

PaneContextMenu::Point ContextMenuFeature::pointAt(QPointF at) {
    ansiloom::view::TerminalView& engine = host_.engineView();
    PaneContextMenu::Point point;
    point.selectionActive = engine.selectionActive();
    bool alternate = false;
    host_.readGrid([&](ansiloom::Terminal& terminal) { alternate = terminal.isCurrentBufferAlternate(); });
    bool reporting = false;
    host_.readGrid(
        [&](ansiloom::Terminal& terminal) { reporting = terminal.modes.mouseMode != ansiloom::MouseMode::off; });
    // Counts as captured only when the program asked for mouse events and the view allows
    // reporting them.
    point.mouseCaptured = reporting && engine.allowMouseReporting;
    point.quickLookFile = preview_.quickLookFileURL(at);
    point.builtinMarkdown = AppSettings::builtinMarkdown();
    // Targets are tried in order: a file rules out the rest, and a pasted image rules out look-up
    // and link. Those last two can both be filled.
    if (!point.quickLookFile) {
        if (auto target = preview_.pastedImageTarget(at)) {
            point.placeholder =
                PaneContextMenu::Point::Placeholder{target->label, preview_.codexImageRequest(at), target->path};
        } else {
            point.lookUp = engine.quickLookMenuTarget(at);
            point.link = links_.linkTarget(at, true);
        }
    }
    // Prompt marks are consulted only off the alternate buffer, and a row height of 0 would make
    // the division below meaningless.
    const double ch = host_.rowHeight();
    if (!alternate && ch > 0) {
        std::int64_t top = 0;
        host_.readGrid([&](ansiloom::Terminal& terminal) {
            auto& buffer = terminal.buffer();
            top = static_cast<std::int64_t>(buffer.yDisp()) + buffer.totalLinesTrimmed();
        });
        // The row counts trimmed lines too: with yDisp 120, 1000 lines trimmed and a click at y 45
        // in rows 18 high, it is 1120 + 2 = 1122.
        const auto mark = host_.promptMarks().markContaining(top + static_cast<std::int64_t>(at.y() / ch));
        // A masked or blank command is not offered for running again.
        if (mark && mark->command && !mark->commandMasked &&
            !QString::fromStdString(*mark->command).trimmed().isEmpty())
            point.rerunCommand = mark->command;
    }
    return point;
}

void ContextMenuFeature::quickLookCodexImageFromMenu(QAction* item) {
    // A null action, or one that carries some other data, is ignored.
    if (item && item->data().canConvert<pastedimages::CodexImageRequest>())
        preview_.previewCodexImage(item->data().value<pastedimages::CodexImageRequest>());
}

QMenu* ContextMenuFeature::menuAt(QPointF at) {
    QWidget& view = host_.surface();
    // Commands sent by name reach this view first.
    if (!view.hasFocus()) view.setFocus(Qt::PopupFocusReason);
    PaneContextMenu::Handlers handlers;
    handlers.view = &view;
    // The menu may outlive the view.
    QPointer<QWidget> alive(&view);
    // `alive` watches the surface, not this feature, so the feature must last at least as long as
    // the surface.
    handlers.quickLookFile = [this, alive](QAction* a) {
        if (alive) preview_.quickLookFileFromMenu(a);
    };
    handlers.quickLookCodexImage = [this, alive](QAction* a) {
        if (alive) quickLookCodexImageFromMenu(a);
    };
    handlers.openLink = [this, alive](QAction* a) {
        if (alive) links_.openLinkFromMenu(a);
    };
    // Left unset when nobody opens Markdown files. The callback is tested again on the click, as
    // it may have been cleared since, and only a local file URL is passed on.
    if (links_.onOpenMarkdownFile)
        handlers.openMarkdown = [this, alive](QAction* a) {
            if (alive && a && links_.onOpenMarkdownFile && a->data().toUrl().isLocalFile())
                links_.onOpenMarkdownFile(a->data().toUrl().toLocalFile().toStdString());
        };
    handlers.lookUp = [this, alive](QAction* a) {
        if (alive) host_.engineView().lookUpFromMenu(a);
    };
    handlers.rerunCommand = [this, alive](QAction* a) {
        if (alive) host_.rerunCommand(a);
    };
    // A responder set on the feature takes precedence; the window's own is the fallback.
    PaneContextMenu::Responder responder = menuResponder;
    if (!responder) responder = PaneContextMenu::windowResponder(view.window());
    return PaneContextMenu::build(pointAt(at), handlers, responder, &view);
}

}  // namespace tarnwick
