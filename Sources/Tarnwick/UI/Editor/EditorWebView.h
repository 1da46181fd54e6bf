#pragma once
// The editor pages' web view: pinch zoom and Select All can be taken over by
// the pane, and the context menu loses the navigation items and gains the
// pane's extra items and "copy as" items for the page's last selection.

#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <optional>

class QMenu;

namespace tarnwick {

class EditorWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit EditorWebView(QWidget* parent = nullptr);

    std::function<void(double)> onMagnify;      // replaces the built-in pinch zoom when set
    std::function<void()> onSelectAllOverride;  // replaces Select All when set
    std::optional<QString> snapshotMarkdown;
    std::optional<QString> snapshotPlain;
    // The markdown "Copy as Markdown" offers when the page sent no selection of it.
    std::function<std::optional<QString>()> fallbackMarkdown;
    std::function<QList<QAction*>()> onExtraMenuItems;

    // The context menu as it would open now (the caller owns it).
    QMenu* buildContextMenu();
    // After a menu closed: the snapshots are offered once.
    void menuClosed();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
};

// The page of an editor view: Select All goes to the view's override.
class EditorWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    EditorWebPage(QWebEngineProfile* profile, EditorWebView* view);
    void triggerAction(WebAction action, bool checked = false) override;

private:
    EditorWebView* view_;
};

}  // namespace tarnwick
