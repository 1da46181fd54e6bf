// Links and paths under the pointer: the grid reads the link finder needs,
// and Ctrl+click opening. Files go to the pane first (an editor at the
// clicked line), else to the desktop; nothing that could start a program is
// ever handed over.
#include <QAction>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

QUrl desktopURL(const links::LinkURL& url) {
    if (url.kind == links::LinkURL::Kind::web) return QUrl(QString::fromStdString(url.text), QUrl::StrictMode);
    return QUrl::fromLocalFile(QString::fromStdString(url.text));
}

}  // namespace

std::optional<std::string> SuggestingTerminalView::linkText(int col, int row, ansiloom::LinkLookupMode mode) {
    return withTerminalState([&] {
        return getTerminal().link(ansiloom::LinkLookupLocation::screen({col, row}), mode);
    });
}

std::optional<links::PointerTokenSpan> SuggestingTerminalView::pathTokenSpanAt(int row, int col, int cols) {
    return withTerminalState([&] { return pathTokenSpanAtLocked(row, col, cols); });
}

std::optional<links::PointerTokenSpan> SuggestingTerminalView::pathTokenSpanAtLocked(int row, int col, int cols) {
    // The screen's row reads take the same (re-entrant) lock.
    TerminalTuiScreen screen(getTerminal());
    return links::pathTokenSpan(screen, row, col, cols);
}

std::optional<std::string> SuggestingTerminalView::resolveExistingFileURL(const std::string& raw, bool allowDirectory,
                                                                          bool searchDescendants) {
    const links::Resolution how{paneCwd ? std::vector<std::string>{*paneCwd} : std::vector<std::string>{},
                                searchDescendants};
    return links::resolveExistingFile(raw, how, allowDirectory);
}

std::optional<links::LinkTarget> SuggestingTerminalView::linkTarget(const QPointF& at, bool searchDescendants) {
    const auto cell = links::cellAt(at.x(), at.y(), cellWidth(), cellHeight());
    if (!cell) return std::nullopt;
    return linkTargetAtCell(*cell, searchDescendants);
}

std::optional<links::LinkTarget> SuggestingTerminalView::linkTargetAtCell(links::Cell cell, bool searchDescendants) {
    auto& terminal = getTerminal();
    const bool onScreen = withTerminalState([&] { return terminal.getLine(cell.row) != nullptr; });
    if (!onScreen) return std::nullopt;
    links::LinkQuery query;
    query.row = cell.row;
    query.col = cell.col;
    query.cols = withTerminalState([&] { return terminal.cols(); });
    query.explicitLink = linkText(cell.col, cell.row, ansiloom::LinkLookupMode::explicitOnly);
    if (paneCwd) query.how.roots = {*paneCwd};
    query.how.searchDescendants = searchDescendants;
    // Row by row under the lock: the grid may move on between reads.
    TerminalTuiScreen screen(terminal);
    return links::linkTarget(screen, query);
}

bool SuggestingTerminalView::openLinkTarget(const links::LinkTarget& target) {
    if (!links::mayOpen(target.url)) {
        gdlog("link: not opened (not a web address, folder or plain file)");
        return false;
    }
    if (target.url.kind == links::LinkURL::Kind::file && onOpenCodeFile &&
        onOpenCodeFile(target.url.text, links::lineNumber(target.token)))
        return true;
    // The desktop's answer is not ours to judge: the click was meant for it.
    QDesktopServices::openUrl(desktopURL(target.url));
    return true;
}

bool SuggestingTerminalView::openLink(const QPointF& at) {
    const auto target = linkTarget(at, true);
    return target && openLinkTarget(*target);
}

void SuggestingTerminalView::openLinkFromMenu(QAction* sender) {
    if (!sender) return;
    const QUrl url = sender->data().toUrl();
    if (!url.isValid()) return;
    // The menu offers what the finder found; it goes through the same check.
    const links::LinkURL checked = url.isLocalFile()
                                       ? links::LinkURL{links::LinkURL::Kind::file, url.toLocalFile().toStdString()}
                                       : links::LinkURL{links::LinkURL::Kind::web, url.toString().toStdString()};
    if (links::mayOpen(checked)) QDesktopServices::openUrl(url);
}

bool SuggestingTerminalView::handleLinkClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    // Ctrl alone: with Shift or Alt the click is the terminal's.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier) return false;
    if (!rect().contains(event->position().toPoint())) return false;
    return openLink(event->position());
}

}  // namespace tarnwick
