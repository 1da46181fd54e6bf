#pragma once
// Links and paths under the pointer: the grid reads the link finder needs,
// and Ctrl+click opening. The finding itself is links::linkTarget; this reads
// the grid and opens what it found. Main thread.

#include <functional>
#include <optional>
#include <string>

#include <QPoint>
#include <QPointF>
#include <QString>

#include "Ansiloom/Links/LinkDetection.h"
#include "Tarnwick/Core/Links/LinkFinder.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

class QAction;

namespace tarnwick {

class TerminalFeatureHost;

class LinksFeature : public TerminalFeature {
public:
    explicit LinksFeature(TerminalFeatureHost& host);

    // Set by the pane: opens a file in the application at a line; false
    // leaves it to the desktop's default program.
    std::function<bool(const std::string& path, std::optional<int> line)> onOpenCodeFile;
    std::function<bool(const std::string& path)> onOpenMarkdownFile;

    // `at` in view coordinates.
    std::optional<links::LinkTarget> linkTarget(const QPointF& at, bool searchDescendants);
    std::optional<links::LinkTarget> linkTargetAtCell(links::Cell cell, bool searchDescendants);
    std::optional<std::string> linkText(int col, int row, ansiloom::LinkLookupMode mode);
    std::optional<links::PointerTokenSpan> pathTokenSpanAt(int row, int col, int cols);
    std::optional<std::string> resolveExistingFileURL(const std::string& raw, bool allowDirectory,
                                                      bool searchDescendants);
    // Opens what lies under the point: true when something was opened (the
    // click is then consumed). Targets that could start a program open nothing.
    bool openLink(const QPointF& at);
    // Opens a target as a click does: nothing when it opened, else why not,
    // which the user is shown by the point `where` (view coordinates).
    std::optional<links::LinkRefusal> openLinkTarget(const links::LinkTarget& target, const QPointF& where);
    // The text a refusal is shown with.
    static std::string refusalText(links::LinkRefusal refusal, const links::LinkURL& url);
    // The context menu's open item: its data is the URL to open; a refusal
    // is shown by the pointer.
    void openLinkFromMenu(QAction* sender);
    // A Ctrl+click (Ctrl alone) on the view, from the event monitor.
    bool handleLinkClick(QMouseEvent* event);
    bool onMouse(QMouseEvent& event) override { return handleLinkClick(&event); }

private:
    // Logs the refusal and shows its text by `globalAt` (screen coordinates).
    void tellRefusal(links::LinkRefusal refusal, const links::LinkURL& url, const QPoint& globalAt);
    void showNoticeOnceReleased();

    static constexpr int noticeWaitStep = 30;    // ms between looks at the buttons
    static constexpr int noticeWaitTurns = 100;  // then it shows anyway

    TerminalFeatureHost& host_;
    struct Notice {
        QPoint at;
        QString text;
        int waits = 0;
    } notice_;
};

}  // namespace tarnwick
