#pragma once
// The right click on the view: what lies under the pointer, gathered from
// the grid, the links, the previews and the prompt marks, and the menu
// built for it (PaneContextMenu). Main thread.

#include <QPointF>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"
#include "Tarnwick/UI/Terminal/Features/ContextMenu/PaneContextMenu.h"

class QMenu;

namespace tarnwick {

class LinksFeature;
class PreviewFeature;
class TerminalFeatureHost;

class ContextMenuFeature : public TerminalFeature {
public:
    ContextMenuFeature(TerminalFeatureHost& host, LinksFeature& links, PreviewFeature& preview);

    // `at` in view coordinates.
    PaneContextMenu::Point pointAt(QPointF at);
    QMenu* menuAt(QPointF at);
    // Who answers commands sent by name; the window's menu when unset.
    PaneContextMenu::Responder menuResponder;
    void quickLookCodexImageFromMenu(QAction* item);  // its data: the request

private:
    TerminalFeatureHost& host_;
    LinksFeature& links_;
    PreviewFeature& preview_;
};

}  // namespace tarnwick
