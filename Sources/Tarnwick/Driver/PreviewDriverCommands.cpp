// The test driver's Quick Look and pasted-image commands: "quickLook" (the
// look-up target at a point), "quickLookMenu" (what the Quick Look item would
// show at a cell), "terminalInput" with the pointer actions "wheel", "down",
// "drag" and "up" and the actions "image" and "pasteImage", and
// "codexImagePreview" (second instance only); "terminalInput" "drop" hands
// file paths to the view as a drop would; "find", "archive" and
// "archiveClose" run the view's Find and read or close the saved-conversation
// archive; "popupMenu" lists the open popup menu's items with their screen
// rectangles.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Codex/CodexImagePreview.h"
#include "Tarnwick/Core/Keys/KeyRoute.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ArchiveFeature.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ClaudeConversationView.h"
#include "Tarnwick/UI/Terminal/Features/Paste/PasteFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Seconds before "pasteImage" puts the saved clipboard back.
constexpr int clipboardRestoreMs = 3000;

// Falls back to 8 by 16 when the view reports no positive cell size, so that different cells still
// map to different points.
QSizeF cellSize(SuggestingTerminalView& view) {
    const double w = view.cellWidth();
    const double h = view.cellHeight();
    return {w > 0 ? w : 8, h > 0 ? h : 16};
}

// The centre of a cell, in the view's own (top-down) coordinates.
QPointF cellCentre(SuggestingTerminalView& view, double col, double row) {
    // At 8 by 16, column 2 and row 2 give the point (20, 40).
    const QSizeF cell = cellSize(view);
    return {(col + 0.5) * cell.width(), (row + 0.5) * cell.height()};
}

// Both branches must be json, since a conditional cannot mix a string with nullptr.
json orNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json quickLook(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*pane);
    const QSizeF cell = cellSize(view);
    // An explicit "x" or "y" is a point in the view and wins over "col" or "row", each axis on its
    // own. With cells 8 wide, col 3 gives x 28. With nothing given the point is the left edge at
    // half the height of the first row.
    double x = 0;
    if (auto v = field::number(request, "x"))
        x = *v;
    else if (auto c = field::integer(request, "col"))
        x = (static_cast<double>(*c) + 0.5) * cell.width();
    double y = 0.5 * cell.height();
    if (auto v = field::number(request, "y"))
        y = *v;
    else if (auto r = field::integer(request, "row"))
        y = (static_cast<double>(*r) + 0.5) * cell.height();
    const auto target = view.quickLookTargetForTest({x, y});
    if (!target) return {{"ok", true}, {"target", nullptr}};
    json out = json::object();
    for (auto it = target->begin(); it != target->end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            out[it.key().toStdString()] = it.value().toString().toStdString();
        else
            out[it.key().toStdString()] = it.value().toDouble();
    }
    return {{"ok", true}, {"target", out}};
}

json quickLookMenu(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*pane);
    const auto col = field::integer(request, "col");
    const auto row = field::integer(request, "row");
    const QPointF centre = cellCentre(view, col ? static_cast<double>(*col) : 0, row ? static_cast<double>(*row) : 0);
    // Without "col" the point lies on the left edge and not in the middle of column 0, the same
    // default as in quickLook; a missing "row" means the first row.
    const QPointF point(col ? centre.x() : 0, centre.y());
    // The file is tried first, so a point that is both on a file and on a word answers "file"; a
    // null kind means neither was found.
    if (const auto path = view.feature<PreviewFeature>().quickLookFileURL(point))
        return {{"ok", true}, {"kind", "file"}, {"path", *path}};
    if (const auto target = view.quickLookTargetForTest(point)) {
        // A look-up without a text string still answers "lookup", with an empty text.
        const QVariant text = target->value(QStringLiteral("text"));
        return {{"ok", true},
                {"kind", "lookup"},
                {"text", text.typeId() == QMetaType::QString ? text.toString().toStdString() : std::string()}};
    }
    return {{"ok", true}, {"kind", nullptr}};
}

// Puts `image` on the clipboard as PNG, pastes, and puts the old contents
// back after a while unless something else has taken the clipboard since.
json pasteImage(SuggestingTerminalView& view, const json& request) {
    const auto path = field::string(request, "path");
    QImage image;
    // All tests come before the clipboard is touched, so a refused request leaves its contents
    // alone.
    if (!path || !CodexImagePreview::isPreviewableFile(*path) || !image.load(QString::fromStdString(*path)))
        return field::error("image required");
    QClipboard* clipboard = QApplication::clipboard();
    // The old contents are copied out as bytes because setting new data deletes the old object.
    // They are held by a shared pointer since the timer's function runs long after this call has
    // returned. Formats without data are not kept.
    auto saved = std::make_shared<std::vector<std::pair<QString, QByteArray>>>();
    if (const QMimeData* old = clipboard->mimeData())
        for (const QString& format : old->formats())
            if (QByteArray bytes = old->data(format); !bytes.isEmpty()) saved->emplace_back(format, std::move(bytes));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Allocated without a parent because the clipboard takes ownership in setMimeData().
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    clipboard->setMimeData(data);
    QPointer<QMimeData> ours(data);
    view.paste();
    // The reply goes out before this runs, so the image is still on the clipboard when the caller
    // reads "ok". With qApp as context the restore is dropped if the application is destroyed
    // first.
    QTimer::singleShot(clipboardRestoreMs, qApp, [ours, saved] {
        // The clipboard deletes our data once anything else replaces it.
        if (!ours || QApplication::clipboard()->mimeData() != ours.data()) return;
        // A fresh object is needed, as the clipboard owns what it is given; the saved bytes are
        // filled in format by format.
        auto* restored = new QMimeData;
        for (const auto& [format, bytes] : *saved) restored->setData(format, bytes);
        QApplication::clipboard()->setMimeData(restored);
    });
    return {{"ok", true}};
}

// The modifier flags of a request as Qt's: Command is Ctrl+Shift.
Qt::KeyboardModifiers modifiersOf(std::int64_t flags) {
    // Flags add up: command with option gives Ctrl+Shift+Alt, and command with shift is the same
    // as command alone. Bits outside these four are ignored.
    Qt::KeyboardModifiers mods;
    if (flags & keymod::command) mods |= Qt::ControlModifier | Qt::ShiftModifier;
    if (flags & keymod::shift) mods |= Qt::ShiftModifier;
    if (flags & keymod::control) mods |= Qt::ControlModifier;
    if (flags & keymod::option) mods |= Qt::AltModifier;
    return mods;
}

// A left-button press, drag or release at a point, straight to the view.
void pointerAction(SuggestingTerminalView& view, const std::string& action, QPointF point, Qt::KeyboardModifiers mods,
                   std::int64_t count) {
    // The event carries the point twice, in the view's coordinates and in the screen's, and both
    // must name the same spot.
    const QPointF global = view.mapToGlobal(point);
    // These starting values describe a drag: a move caused by no button, with the left one held.
    // "down" and "up" change just what differs.
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons held = Qt::LeftButton;
    if (action == "down") {
        // A count of 3 is sent as a double click too, as Qt has no event type for a third press.
        type = count >= 2 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
        button = Qt::LeftButton;
    } else if (action == "up") {
        type = QEvent::MouseButtonRelease;
        button = Qt::LeftButton;
        // Qt's held buttons are those after the event, so a release of the left button leaves
        // none.
        held = Qt::NoButton;
    }
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack.
    QMouseEvent event(type, point, global, button, held, mods);
    QApplication::sendEvent(&view, &event);
}

json terminalInput(const json& request) {
    // Outside the E2E second instance the pane is not even looked up, so every action ends in the
    // same error there.
    Pane* pane = AppDelegate::e2eSecondInstance() ? paneFor(request) : nullptr;
    if (!pane || !TerminalPaneBody::viewOf(*pane)->window()) return field::error("E2E pane required");
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*pane);
    const std::string action = field::string(request, "action").value_or("");
    // Read as numbers and not integers, so a point off the centre can be named: col 2.25 lands
    // 2.75 cell widths from the left. Without values the cell is column 2, row 2.
    const double col = field::number(request, "col").value_or(2);
    const double row = field::number(request, "row").value_or(2);
    const QPointF point = cellCentre(view, col, row);
    const std::int64_t mods = field::integer(request, "mods").value_or(0);
    // A negative number has its high bits set (-1 has all of them) and would switch on modifiers
    // nobody named. The test comes before the action is chosen, so it holds for actions that
    // ignore "mods" as well.
    if (mods < 0) return field::error("mods must not be negative");
    if (action == "wheel") {
        const std::int64_t delta = field::integer(request, "delta").value_or(60);
        // Tested on the 64-bit value, before the casts to int below could change it.
        if (delta < INT32_MIN || delta > INT32_MAX) return field::error("delta out of range");
        // The wheel turns over the middle of the view, whatever "col" and "row" say, and the same
        // delta is given as both the pixel and the angle distance.
        const QPointF centre(view.width() / 2.0, view.height() / 2.0);
        QWheelEvent event(centre, view.mapToGlobal(centre), QPoint(0, static_cast<int>(delta)),
                          QPoint(0, static_cast<int>(delta)), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
        return {{"ok", true}};
    }
    if (action == "down" || action == "drag" || action == "up") {
        pointerAction(view, action, point, modifiersOf(mods), field::integer(request, "count").value_or(1));
        return {{"ok", true}};
    }
    if (action == "image") {
        // A label can be found without a file: "path" is then null while "label" is set. Both are
        // null when the point is on no image.
        const auto target = view.feature<PreviewFeature>().pastedImageTarget(point);
        return {{"label", target ? json(target->label) : json(nullptr)},
                {"path", target ? orNull(target->path) : json(nullptr)}};
    }
    if (action == "pasteImage") return pasteImage(view, request);
    if (action == "find") {
        view.setFocus(Qt::OtherFocusReason);
        view.feature<ArchiveFeature>().performFindPanelAction(ClaudeConversationView::showFindInterface);
        // Read after the action, so "findBar" tells whether the bar is up as a result, and not
        // just that the action ran.
        const auto* bar = view.findBar();
        return {{"ok", true}, {"findBar", bar && !bar->isHidden()}};
    }
    if (action == "archive") return view.feature<ArchiveFeature>().diagnostics();
    if (action == "archiveClose") {
        view.feature<ArchiveFeature>().close();
        // The window's focus widget: it holds even while the window is not active.
        return {{"ok", true}, {"terminalFocused", view.window()->focusWidget() == &view}};
    }
    if (action == "drop") {
        // No scripted XDND source here: the view's own drop step.
        const auto it = request.find("paths");
        // The list is checked in full before the drop below, so one entry that is not a string
        // means no file is dropped at all. An empty array passes and drops an empty list.
        if (it == request.end() || !it->is_array()) return field::error("paths required");
        QList<QUrl> urls;
        for (const json& p : *it) {
            if (!p.is_string()) return field::error("paths must be strings");
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p.get<std::string>())));
        }
        return {{"ok", true}, {"dropped", view.feature<PasteFeature>().dropFiles(urls)}};
    }
    return field::error("unknown action");
}

json popupMenu(const json&) {
    // Qt's active popup is the one opened last, so with a submenu open it is the submenu that is
    // listed. A popup that is not a menu, such as a combo box's list, answers "open" false.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return {{"open", false}};
    json items = json::array();
    for (QAction* a : menu->actions()) {
        // The geometry is relative to the menu, so its corner is mapped to the screen while the
        // size is used as it is. Separators are listed too and keep their place in the order.
        const QRect r = menu->actionGeometry(a);
        const QPoint at = menu->mapToGlobal(r.topLeft());
        items.push_back({{"text", a->text().toStdString()},
                         {"name", a->objectName().toStdString()},
                         {"separator", a->isSeparator()},
                         {"enabled", a->isEnabled()},
                         {"icon", !a->icon().isNull()},
                         {"shortcut", a->shortcut().toString(QKeySequence::NativeText).toStdString()},
                         {"rect", {at.x(), at.y(), r.width(), r.height()}}});
    }
    return {{"open", true}, {"items", items}};
}

json codexImagePreview(const json& request) {
    // Outside the E2E second instance the pane stays null, so the request is refused before any
    // file is looked for.
    Pane* pane = AppDelegate::e2eSecondInstance() ? paneFor(request) : nullptr;
    const auto threadID = field::string(request, "threadID");
    if (!pane || !threadID) return field::error("E2E id/threadID required");
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*pane);
    // A missing "col" or "row" means 0 here, whereas terminalInput defaults to 2.
    const QPointF point = cellCentre(view, static_cast<double>(field::integer(request, "col").value_or(0)),
                                     static_cast<double>(field::integer(request, "row").value_or(0)));
    const auto context = view.feature<PreviewFeature>().codexImageContext(point);
    if (!context) return field::error("image context not found");
    // A CODEX_HOME that is set but empty counts as unset; the folder is then ".codex" under HOME,
    // so a HOME of /home/me gives /home/me/.codex.
    const char* home = std::getenv("CODEX_HOME");
    const char* user = std::getenv("HOME");
    const std::string codexHome = home && *home ? std::string(home) : std::string(user ? user : "") + "/.codex";
    // The number is compared before it is narrowed to int: one above the limit counts as not
    // resolved instead of turning into another image's number.
    const auto file = context->number <= INT32_MAX ? CodexImagePreview::resolve(static_cast<int>(context->number),
                                                                                context->prompt, *threadID, codexHome)
                                                   : std::nullopt;
    // The prompt is returned with the error, so a test can see which message the image was looked
    // up under.
    if (!file) return {{"error", "image not resolved"}, {"prompt", context->prompt}};
    // By default the command just resolves the path; "present" also opens the preview for it.
    if (field::boolean(request, "present").value_or(false) && AppDelegate::e2eSecondInstance())
        view.feature<PreviewFeature>().presentQuickLook(*file);
    return {{"path", *file}, {"number", context->number}};
}

}  // namespace

// Both "terminalInput" and "codexImagePreview" are registered in every instance and refuse by
// themselves outside the E2E one.
void registerPreviewCommands(TestDriver& driver) {
    driver.registerCommand("quickLook", quickLook);
    driver.registerCommand("quickLookMenu", quickLookMenu);
    driver.registerCommand("terminalInput", terminalInput);
    driver.registerCommand("codexImagePreview", codexImagePreview);
    driver.registerCommand("popupMenu", popupMenu);
}

}  // namespace tarnwick
