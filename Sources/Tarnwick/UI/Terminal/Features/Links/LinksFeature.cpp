// Files go to the pane first (an editor at the clicked line), else to the
// desktop; nothing that could start a program is ever handed over, and a link
// that is not opened says why by the pointer.
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"

#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWidget>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/KeyboardLayout.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Links/TuiLineJoin.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"

namespace tarnwick {

namespace {

QUrl desktopURL(const links::LinkURL& url) {
    if (url.kind == links::LinkURL::Kind::web) return QUrl(QString::fromStdString(url.text), QUrl::StrictMode);
    return QUrl::fromLocalFile(QString::fromStdString(url.text));
}

}  // namespace

LinksFeature::LinksFeature(TerminalFeatureHost& host) : TerminalFeature(mouse), host_(host) {}

std::optional<std::string> LinksFeature::linkText(int col, int row, ansiloom::LinkLookupMode mode) {
    std::optional<std::string> text;
    host_.readGrid([&](ansiloom::Terminal& terminal) {
        text = terminal.link(ansiloom::LinkLookupLocation::screen({col, row}), mode);
    });
    return text;
}

std::optional<links::PointerTokenSpan> LinksFeature::pathTokenSpanAt(int row, int col, int cols) {
    std::optional<links::PointerTokenSpan> span;
    host_.readGrid([&](ansiloom::Terminal& terminal) {
        // The screen's row reads take the same (re-entrant) lock.
        TerminalTuiScreen screen(terminal);
        span = links::pathTokenSpan(screen, row, col, cols);
    });
    return span;
}

std::optional<std::string> LinksFeature::resolveExistingFileURL(const std::string& raw, bool allowDirectory,
                                                                bool searchDescendants) {
    const std::optional<std::string> cwd = host_.folder();
    const links::Resolution how{cwd ? std::vector<std::string>{*cwd} : std::vector<std::string>{}, searchDescendants};
    return links::resolveExistingFile(raw, how, allowDirectory);
}

std::optional<links::LinkTarget> LinksFeature::linkTarget(const QPointF& at, bool searchDescendants) {
    const auto cell = links::cellAt(at.x(), at.y(), host_.columnWidth(), host_.rowHeight());
    if (!cell) return std::nullopt;
    return linkTargetAtCell(*cell, searchDescendants);
}

std::optional<links::LinkTarget> LinksFeature::linkTargetAtCell(links::Cell cell, bool searchDescendants) {
    bool onScreen = false;
    host_.readGrid([&](ansiloom::Terminal& terminal) { onScreen = terminal.getLine(cell.row) != nullptr; });
    if (!onScreen) return std::nullopt;
    links::LinkQuery query;
    query.row = cell.row;
    query.col = cell.col;
    host_.readGrid([&](ansiloom::Terminal& terminal) { query.cols = terminal.cols(); });
    query.explicitLink = linkText(cell.col, cell.row, ansiloom::LinkLookupMode::explicitOnly);
    if (const std::optional<std::string> cwd = host_.folder()) query.how.roots = {*cwd};
    query.how.searchDescendants = searchDescendants;
    // Row by row under the lock: the grid may move on between reads.
    TerminalTuiScreen screen(host_.terminal());
    return links::linkTarget(screen, query);
}

std::string LinksFeature::refusalText(links::LinkRefusal refusal, const links::LinkURL& url) {
    const auto key = links::refusalTextKey(refusal);
    if (refusal != links::LinkRefusal::tooLong) return L10n::shared().string(key);
    return L10n::shared().format(key, {static_cast<std::int64_t>((url.text.size() + 1023) / 1024),
                                       static_cast<std::int64_t>(ansiloom::maxOpenedLinkBytes / 1024)});
}

void LinksFeature::tellRefusal(links::LinkRefusal refusal, const links::LinkURL& url, const QPoint& globalAt) {
    host_.log("link: not opened (" + std::string(links::refusalName(refusal)) + ", " + std::to_string(url.text.size()) +
              " bytes)");
    notice_ = {globalAt, QString::fromStdString(refusalText(refusal, url)), 0};
    QTimer::singleShot(0, &host_.surface(), [this] { showNoticeOnceReleased(); });
}

void LinksFeature::showNoticeOnceReleased() {
    // A tip goes at the next press or release: the click that asked must be
    // over before it shows (a held button is waited for a while).
    if (QGuiApplication::mouseButtons() != Qt::NoButton && ++notice_.waits < noticeWaitTurns) {
        QTimer::singleShot(noticeWaitStep, &host_.surface(), [this] { showNoticeOnceReleased(); });
        return;
    }
    QToolTip::showText(notice_.at, notice_.text, &host_.surface());
}

std::optional<links::LinkRefusal> LinksFeature::openLinkTarget(const links::LinkTarget& target, const QPointF& where) {
    auto refusal = links::openRefusal(target.url);
    if (!refusal) {
        if (target.url.kind == links::LinkURL::Kind::file && onOpenCodeFile &&
            onOpenCodeFile(target.url.text, links::lineNumber(target.token)))
            return std::nullopt;
        // What the desktop does with it is its own; that it took it, we know.
        if (QDesktopServices::openUrl(desktopURL(target.url))) return std::nullopt;
        refusal = links::LinkRefusal::desktopFailed;
    }
    tellRefusal(*refusal, target.url, host_.surface().mapToGlobal(where.toPoint()));
    return refusal;
}

bool LinksFeature::openLink(const QPointF& at) {
    const auto target = linkTarget(at, true);
    return target && !openLinkTarget(*target, at);
}

void LinksFeature::openLinkFromMenu(QAction* sender) {
    if (!sender) return;
    const QUrl url = sender->data().toUrl();
    if (!url.isValid()) return;
    // The menu offers what the finder found; it goes through the same check.
    const links::LinkURL checked = url.isLocalFile()
                                       ? links::LinkURL{links::LinkURL::Kind::file, url.toLocalFile().toStdString()}
                                       : links::LinkURL{links::LinkURL::Kind::web, url.toString().toStdString()};
    auto refusal = links::openRefusal(checked);
    if (!refusal && !QDesktopServices::openUrl(url)) refusal = links::LinkRefusal::desktopFailed;
    if (refusal) tellRefusal(*refusal, checked, QCursor::pos());
}

bool LinksFeature::handleLinkClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    // Ctrl alone: with Shift or Alt, or with Caps Lock on, the click is the
    // terminal's.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier) return false;
    if (!host_.surface().rect().contains(event->position().toPoint())) return false;
    if (ansiloom::view::capsLockOn().value_or(false)) return false;
    return openLink(event->position());
}

}  // namespace tarnwick
