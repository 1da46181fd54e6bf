#pragma once
// Find in page for one browser pane: opens and closes its find bar, sends
// queries and steps to the active tab's find script (client world) and
// shows the count. An answer counts only while the pane's page generation
// is the one the request started in and the bar is still shown; nothing is
// cancelled. The toolbar button, the menus' find commands (tags 1 find,
// 2 next, 3 previous) and the find chords of the key table drive it. Main
// thread.

#include <QObject>
#include <QPointer>

#include "Tarnwick/UI/Browser/BrowserPaneView.h"

namespace tarnwick {

class BrowserFindBar;
class BrowserWebView;
class HoverIconButton;

class BrowserPaneFind : public QObject {
    Q_OBJECT
public:
    using PageResult = BrowserPaneView::PageResult;

    BrowserPaneFind(BrowserPaneView& pane, BrowserFindBar* bar, HoverIconButton* findButton);

    bool shown() const;
    BrowserFindBar* bar() const { return bar_; }

    // Opens the bar (or refocuses it) and seeds the query from a one-line
    // page selection.
    void showFind();
    void setFindVisible(bool visible);
    void runFind();
    void stepFind(int direction);
    // Removes the matches of `view`, making the current one the page's
    // selection when `selectActive`.
    void clearFind(BrowserWebView* view, bool selectActive);
    void applyFindResult(const PageResult& result);
    void updateFindButton();
    void retranslate();

    void findTapped();
    void performFindPanelAction(int tag);

    // The menu tag (1 find, 2 next, 3 previous) whose chord, as bound now,
    // `key` with `mods` is; 0 for none.
    static int chordTag(int key, Qt::KeyboardModifiers mods);
    // That chord as the menus show it ("Ctrl+Shift+F"); empty when unbound.
    static QString chordText(int tag);

private:
    void send(const QString& script, std::function<void(const PageResult&)> then);
    void selectionArrived(const PageResult& result, bool wasShown);

    BrowserPaneView& pane_;
    BrowserFindBar* bar_;
    QPointer<HoverIconButton> findButton_;
};

}  // namespace tarnwick
