/*
 * Adapts the web engine's view and page to an editor pane through optional callbacks: where one is
 * unset, the engine's own behaviour stays. Pinches are caught by an event filter on the child
 * widgets, and Select All in the page's triggerAction. The context menu is built afresh for each
 * request from the engine's menu, the pane's items and the stored selection snapshots, which are
 * cleared when that menu hides.
 */
#include "Tarnwick/UI/Editor/EditorWebView.h"

#include <QApplication>
#include <QChildEvent>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QWebEngineContextMenuRequest>

#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

EditorWebView::EditorWebView(QWidget* parent) : QWebEngineView(parent) {}

void EditorWebView::childEvent(QChildEvent* event) {
    // Pinches reach the engine's render widget, a child made later.
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    QWebEngineView::childEvent(event);
}

// Only a zoom gesture with a handler set is consumed, by returning true, so the engine does not
// zoom as well. Other events go on to the base class.
bool EditorWebView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::NativeGesture && onMagnify) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            onMagnify(gesture->value());
            return true;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

QMenu* EditorWebView::buildContextMenu() {
    // The engine's menu exists only while a context-menu request is current.
    QMenu* menu = lastContextMenuRequest() ? createStandardContextMenu() : new QMenu(this);
    const QWebEnginePage::WebAction navigation[] = {QWebEnginePage::Reload,
                                                    QWebEnginePage::Back,
                                                    QWebEnginePage::Forward,
                                                    QWebEnginePage::DownloadImageToDisk,
                                                    QWebEnginePage::DownloadLinkToDisk,
                                                    QWebEnginePage::OpenLinkInNewWindow,
                                                    QWebEnginePage::ViewSource,
                                                    QWebEnginePage::SavePage};
    // Removing an action that the menu does not hold does nothing, so this also works on the empty
    // menu made above.
    for (auto action : navigation) menu->removeAction(page()->action(action));
    if (onExtraMenuItems) {
        const auto extra = onExtraMenuItems();
        if (!extra.isEmpty()) {
            menu->addSeparator();
            for (QAction* a : extra) menu->addAction(a);
        }
    }
    QList<QAction*> copies;
    // Each item captures its text by value, so it still copies the right text if the snapshots are
    // reset before the action fires. The menu owns the actions, and they go with it.
    auto copyItem = [&](const char* key, const QString& text) {
        auto* a = new QAction(L10n::shared().text(key), menu);
        connect(a, &QAction::triggered, a, [text] {
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setText(text);
        });
        copies << a;
    };
    // The page's snapshot wins over the fallback. The test is for presence, not content, so an
    // empty snapshot still counts.
    const std::optional<QString> markdown = snapshotMarkdown   ? snapshotMarkdown
                                            : fallbackMarkdown ? fallbackMarkdown()
                                                               : std::nullopt;
    if (markdown) copyItem("editor.copyAsMarkdown", *markdown);
    if (snapshotPlain) copyItem("editor.copyAsText", *snapshotPlain);
    if (!copies.isEmpty()) {
        // The copy items go to the top: a menu of Cut and Paste becomes the copy items, a
        // separator, Cut, Paste. In an empty menu first is null, so the items are appended and no
        // separator is needed.
        QAction* first = menu->actions().value(0);
        menu->insertActions(first, copies);
        if (first) menu->insertSeparator(first);
    }
    return menu;
}

void EditorWebView::menuClosed() {
    snapshotMarkdown.reset();
    snapshotPlain.reset();
}

// popup returns at once, so clean-up hangs on signals: the snapshots are cleared as the menu
// hides, and the menu deletes itself on closing.
void EditorWebView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::aboutToHide, this, [this] { menuClosed(); });
    menu->popup(event->globalPos());
}

EditorWebPage::EditorWebPage(QWebEngineProfile* profile, EditorWebView* view)
    : QWebEnginePage(profile, view), view_(view) {}

// With an override set, the engine's selection does not run at all. Other actions, and Select All
// without an override, go to the base class.
void EditorWebPage::triggerAction(WebAction action, bool checked) {
    if (action == SelectAll && view_ && view_->onSelectAllOverride) {
        view_->onSelectAllOverride();
        return;
    }
    QWebEnginePage::triggerAction(action, checked);
}

}  // namespace tarnwick
