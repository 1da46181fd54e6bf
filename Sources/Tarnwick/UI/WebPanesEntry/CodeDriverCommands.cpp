// The test driver's code editor commands: "openCode", "codeopen",
// "codestate", "codeframes", "codesplitdrag", "codeperf", "codeeval",
// "codewheel", "codetype" (types into the native visual editor), "codeflip"
// (a terminal pane to its code editor and back), "codeclick" (a file name
// clicked in a terminal) and "codemodes" (the mode bar, the search bar and
// the SVG preview, with optional presses). Frames are in the parent's Qt
// coordinates.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Editor/CodeEditorModeBar.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/CodeEditorSearchBar.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"
#include "Tarnwick/UI/Editor/HairlineSplitView.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"
#include "Tarnwick/UI/WebPanesEntry/WebDriverCommands.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json rect(const QRect& r) { return {{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}}; }

// A widget's class without its namespace.
std::string className(const QObject* object) {
    // The meta object gives the qualified name. Cutting after the last "::" turns
    // "tarnwick::HairlineSplitView" into "HairlineSplitView", while a plain "QSplitter" passes
    // through unchanged.
    const std::string name = object->metaObject()->className();
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// The first pane with that id in window order.
Pane* windowOrderPane(const json& request) {
    // Takes the id alone; the code commands do not accept a cliID. Null also stands for a request
    // without an id and for the time before the program has its windows.
    auto id = field::string(request, "id");
    WindowHost* d = webPanesHost().windows();
    if (!id || !d) return nullptr;
    for (const auto& p : d->sidebarOrderedPanes())
        if (p->dragID() == *id) return p.get();
    return nullptr;
}

// Finds the editor of a code editor pane. The editor behind a terminal's code flip is reached
// through codeFlip instead, as the codeflip command does.
CodeEditorPaneView* codeView(const json& request) {
    Pane* pane = windowOrderPane(request);
    return pane ? editorView(webPanesHost().codeEditor(*pane)) : nullptr;
}

// Any value the page returns (the host's conversion takes objects only).
json pageValue(const QVariant& value) {
    // The wrapping array lets a bare value travel as a JSON document: "abc" goes out as ["abc"]
    // and its first element is returned. A page value of undefined ends as null, and so does text
    // that fails to parse, since a discarded value is not an array.
    const QJsonArray wrapped = QJsonArray::fromVariantList({value});
    const QByteArray text = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    auto parsed = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return parsed.is_array() && !parsed.empty() ? parsed[0] : json();
}

// Runs the script and the main loop until it answers or the time is up.
json evaluate(CodeEditorPaneView& view, const QString& script, int seconds) {
    struct Box {
        bool done = false;
        json value;
    };
    // Owned jointly with the callback, which may fire after this function has given up. Capturing
    // a local by reference would then write into a frame that is gone.
    auto box = std::make_shared<Box>();
    view.host().webView()->page()->runJavaScript(script, [box](const QVariant& v) {
        box->value = pageValue(v);
        box->done = true;
    });
    // Bounds the wait as a whole; with 5 seconds the loop below ends once 5000 ms have passed. It
    // keeps the main loop running because the page's answer comes through it. Other work can run
    // in there too, even work that closes the pane, so the view is not touched after the loop.
    QElapsedTimer clock;
    clock.start();
    while (!box->done && clock.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A timeout gives ok false with a null result, and a script that answers null gives ok true
    // with the same result, so callers must look at "ok" first.
    return {{"ok", box->done}, {"result", box->done ? box->value : json()}};
}

json openCode(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    auto id = field::string(request, "id");
    auto root = field::string(request, "root");
    Pane* pane = id ? webPanesHost().pane(*id) : nullptr;
    if (!pane || !webPanesHost().window(*pane) || !root) return field::error("pane not found / root required");
    // The program decides whether and where the pane opens, and a null answer is passed on as an
    // error. On success the reply's "pane" is the id the other code commands take.
    Pane* opened = webPanesHost().openCodeEditor(*pane, *root);
    if (!opened) return field::error("open failed (limit?)");
    return {{"ok", true}, {"pane", opened->dragID()}};
}

json codeopen(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    CodeEditorPaneView* view = codeView(request);
    auto path = field::string(request, "path");
    if (!view || !path) return field::error("code pane not found / path required");
    // The reply says that the request was passed on, not that the file is showing. Read "active"
    // and "open" from codestate to learn what came of it.
    view->openFile(*path, true, false);
    return {{"ok", true}};
}

json codestate(const json& request) {
    CodeEditorPaneView* view = codeView(request);
    if (!view) return field::error("code pane not found");
    // Null when no document is active, which makes "activeIsImage" false. "active" and "banner"
    // are null rather than empty when there is nothing to report, so a banner with empty text can
    // be told from no banner.
    const CodeDocument* active = view->activeDoc();
    return {{"ok", true},
            {"root", view->rootPath()},
            {"open", view->openPaths()},
            {"active", view->activePath() ? json(*view->activePath()) : json()},
            {"activeIsImage", active && active->isImage},
            {"dirty", view->hasUnsavedChanges()},
            {"mdWysiwyg", view->markdownFlipShowing()},
            {"title", view->displayTitle()},
            // Beyond the state proper: what the banner shows, for the checks.
            {"banner", view->bannerShown() ? json(view->bannerText().toStdString()) : json()},
            {"drafts", view->draftsByPath()}};
}

json codeframes(const json& request) {
    // Keeps the pane as well as the view, because the card around the editor is asked for by pane.
    Pane* pane = windowOrderPane(request);
    CodeEditorPaneView* view = pane ? editorView(webPanesHost().codeEditor(*pane)) : nullptr;
    if (!view) return field::error("code pane not found");
    QWidget* container = webPanesHost().card(*pane);
    // The card's parent tells how the pane sits in its tab. When it is a splitter, the "outer"
    // list gets one entry for each of its children in the splitter's own order; with another kind
    // of parent the list stays empty and "outerKind" names the class.
    QWidget* outer = container ? container->parentWidget() : nullptr;
    json outerFrames = json::array();
    if (auto* split = qobject_cast<QSplitter*>(outer))
        for (int i = 0; i < split->count(); ++i) {
            const QRect g = split->widget(i)->geometry();
            outerFrames.push_back({{"w", g.width()}, {"h", g.height()}, {"x", g.x()}});
        }
    json chips = json::array();
    for (const QRect& r : view->e2eChipFrames()) chips.push_back(rect(r));
    // A hidden widget keeps its last width, so the sidebar's is forced to 0 when it is hidden.
    // Without that, a closed sidebar would look open to a test.
    return {{"ok", true},
            {"sidebar", view->sidebar()->isHidden() ? 0 : view->sidebar()->width()},
            {"split", view->split()->width()},
            {"container", container ? container->width() : 0},
            {"outerKind", outer ? className(outer) : std::string("QWidget")},
            {"outer", outerFrames},
            {"toggle", rect(view->e2eToggleFrame())},
            {"tabBar", rect(view->e2eTabBarFrame())},
            {"chips", chips}};
}

json codesplitdrag(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    CodeEditorPaneView* view = codeView(request);
    // A widget without a parent is its own window(), so the last test refuses an editor that has
    // not been placed in a real window.
    if (!view || !view->window() || view->window() == view) return field::error("code pane not found");
    const double dx = field::number(request, "dx").value_or(60);
    HairlineSplitView* split = view->split();
    // QSplitter numbers its handles after the widget that follows them: handle 1 lies between the
    // first and the second widget, and handle 0 is never shown. The result is null when the split
    // has fewer than two widgets.
    QSplitterHandle* handle = split->handle(1);
    if (!handle) return field::error("code pane not found");
    view->window()->raise();
    view->window()->activateWindow();
    // Events take positions in the handle's own coordinates, so the drag starts at its centre.
    // startX is the same point seen from the split, for the log and the reply.
    const QPoint start(handle->width() / 2, handle->height() / 2);
    const int startX = handle->mapTo(split, start).x();
    TWDebugLog::log("codesplitdrag: sidebarFrame=" + SavedWindowsStore::rectString(view->sidebar()->geometry()) +
                    " splitFrame=" + SavedWindowsStore::rectString(split->geometry()) +
                    " divX=" + std::to_string(startX));
    // Events are posted, so the queue owns them and they must come from new. Their global
    // positions are worked out now, before the handle has moved, and so stay on the intended path
    // while the handle shifts under the local ones. `buttons` is what is held after the event,
    // hence none for the release.
    auto post = [handle](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        const QPointF global = handle->mapToGlobal(QPointF(local));
        QCoreApplication::postEvent(handle, new QMouseEvent(type, QPointF(local), QPointF(local), global,
                                                            Qt::LeftButton, buttons, Qt::NoModifier));
    };
    post(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Eight even steps, each cut to whole pixels: a dx of 60 gives 7, 15, 22, 30, 37, 45, 52 and
    // 60. The last step lands where the button is released, so the release adds no further
    // movement.
    for (int i = 1; i <= 8; ++i)
        post(QEvent::MouseMove, start + QPoint(static_cast<int>(dx * i / 8), 0), Qt::LeftButton);
    post(QEvent::MouseButtonRelease, start + QPoint(static_cast<int>(dx), 0), Qt::NoButton);
    // Nothing has been dragged yet when this reply is made: the events wait for the main loop. Ask
    // codeframes afterwards for the resulting widths.
    return {{"ok", true}, {"startX", startX}, {"dx", dx}};
}

json codeperf(const json& request) {
    CodeEditorPaneView* view = codeView(request);
    if (!view) return field::error("code pane not found");
    // The guard before the call makes a page without the editor object answer undefined instead of
    // raising an error, so the result is then null with ok true.
    return evaluate(*view, QStringLiteral("window.TWEditor && window.TWEditor.perf()"), 5);
}

json codeeval(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    CodeEditorPaneView* view = codeView(request);
    auto js = field::string(request, "js");
    if (!view || !js) return field::error("code pane not found");
    return evaluate(*view, QString::fromStdString(*js), 5);
}

json codewheel(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    CodeEditorPaneView* view = codeView(request);
    if (!view) return field::error("code pane not found");
    const double dy = field::number(request, "dy").value_or(-10);
    // At most 600 events are sent, so a count of 1000 becomes 600. Zero or a negative count skips
    // the loop and the reply says 0 sent.
    const long long count = std::min<long long>(field::integer(request, "count").value_or(60), 600);
    const double interval = field::number(request, "interval_ms").value_or(8);
    EditorWebView* web = view->host().webView();
    if (!web->window() || web->window() == web) return field::error("no window");
    // The page's events go to the render widget behind the view.
    QWidget* target = web->focusProxy() ? web->focusProxy() : web;
    // The middle of the widget that receives the events, in its own coordinates; the global point
    // must describe the same spot, so it is mapped from there.
    const QPointF centre(target->width() / 2.0, target->height() / 2.0);
    const QPointF global = target->mapToGlobal(centre);
    // The fraction is dropped towards zero: -10.7 scrolls by -10, and -0.5 sends events that
    // scroll by nothing.
    const int delta = static_cast<int>(dy);
    QElapsedTimer clock;
    clock.start();
    long long sent = 0;
    for (long long i = 0; i < count; ++i) {
        // The same amount is given as the pixel and as the angle delta, so a receiver that reads
        // either one sees the movement. sendEvent delivers at once and does not take ownership,
        // which is why the event can live on the stack here, unlike the posted ones of
        // codesplitdrag.
        QWheelEvent event(centre, global, QPoint(0, delta), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
        ++sent;
        // Gives the page a chance to work between two events, and not after the last one, so 60
        // events make 59 passes. The interval is the longest one pass should go on taking events,
        // not a pause: with nothing pending the next event follows at once.
        if (i < count - 1) QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(interval));
    }
    return {{"ok", true}, {"sent", sent}, {"elapsed_ms", static_cast<double>(clock.nsecsElapsed()) / 1e6}};
}

json codetype(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    CodeEditorPaneView* view = codeView(request);
    if (!view) return field::error("code pane not found");
    // Stays false when there is no text, no visual editor or a read-only one. The reply has ok
    // true all the same, so a test has to check "inserted".
    bool inserted = false;
    // The visual view is handed out as an interface, so it is cast to a widget before its children
    // are searched. Both the cast and the search can give null, and the text is then left out.
    if (const auto text = field::string(request, "text"); text && view->markdownFlipView()) {
        // The native editor's text view, found inside the visual view.
        auto* flip = dynamic_cast<QWidget*>(view->markdownFlipView());
        auto* edit = flip ? flip->findChild<QTextEdit*>() : nullptr;
        if (edit && !edit->isReadOnly()) {
            edit->setFocus();
            // As typing would: through the view's own input handling.
            QInputMethodEvent commit;
            commit.setCommitString(QString::fromStdString(*text));
            QCoreApplication::sendEvent(edit, &commit);
            // The editor hands the text to its host through posted work.
            QCoreApplication::sendPostedEvents();
            // Says that the text was sent to the editor, after the work it posted has been run, so
            // a save below finds the text already with the host.
            inserted = true;
        }
    }
    // Saving does not depend on the typing: {save: true} without text saves what is there. "dirty"
    // is read after it, so it shows the state the save left behind.
    if (field::boolean(request, "save").value_or(false)) view->e2eFlipSaveNow();
    return {{"ok", true}, {"inserted", inserted}, {"dirty", view->hasUnsavedChanges()}};
}

json codeflip(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    Pane* pane = windowOrderPane(request);
    if (!pane) return field::error("pane not found");
    WebPanesHost& host = webPanesHost();
    // Without "on" the pane is flipped to its code editor. The flip is read back from the host for
    // the reply, so "flipped" is what the pane shows now and not an echo of the request.
    host.setCodeFlip(*pane, field::boolean(request, "on").value_or(true));
    const CodeEditorPaneView* editor = editorView(host.codeFlip(*pane));
    // A pane without a terminal view reports its terminal as hidden.
    const SuggestingTerminalView* terminal = host.terminal(*pane);
    return {{"ok", true},
            {"flipped", host.codeFlipShown(*pane)},
            {"root", editor ? json(editor->rootPath()) : json()},
            {"terminalHidden", terminal ? terminal->isHidden() : true}};
}

json codeclick(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    Pane* pane = windowOrderPane(request);
    const auto path = field::string(request, "path");
    if (!pane || !webPanesHost().window(*pane) || !path) return field::error("pane not found / path required");
    const auto line = field::integer(request, "line");
    const std::string absolute = QUrl::fromLocalFile(QString::fromStdString(*path)).toLocalFile().toStdString();
    // Whether the host took the click. A refused path still answers ok true, with handled false,
    // so tests should check the second.
    const bool handled =
        webPanesHost().openCodeFile(*pane, absolute, line ? std::optional<int>(static_cast<int>(*line)) : std::nullopt);
    return {{"ok", true}, {"handled", handled}};
}

// "segment" 0 or 1 and "search" true press the mode bar; "query" types into
// the search field; "step" presses previous (-1) or next (+1); "svg" true
// presses the pane's SVG button action.
json codemodes(const json& request) {
    CodeEditorPaneView* view = codeView(request);
    if (!view) return field::error("code pane not found");
    // The presses run in a fixed order whatever the order of the keys: segment, search, query,
    // step, svg. So {search: true, query: "foo", step: 1} presses the search button, types foo and
    // then steps to the next match, all in one request.
    CodeEditorModeBar* bar = view->modeBar();
    CodeEditorSearchBar* search = view->searchBar();
    if (const auto segment = field::integer(request, "segment")) bar->pressSegment(static_cast<int>(*segment));
    if (field::boolean(request, "search").value_or(false)) bar->pressSearch();
    if (const auto query = field::string(request, "query")) search->field()->setText(QString::fromStdString(*query));
    if (const auto step = field::integer(request, "step")) search->pressStep(static_cast<int>(*step));
    // A toggle and not a setting: sending it twice brings the first state back, and false does
    // nothing. Read "svgPreview" to know which side is showing.
    if (field::boolean(request, "svg").value_or(false)) view->togglePreview();
    // Taken after the presses, so the focus flags show where they left the keyboard. It is null
    // when no window of the application is active, and both flags are then false.
    QWidget* focus = QApplication::focusWidget();
    const QPixmap image = view->imageView()->pixmap();
    // Bars that are not shown report a height of 0, since a hidden widget would still give its
    // last one. "image" is null until the image view holds a picture, and its size is in the
    // picture's own pixels.
    return {{"ok", true},
            {"modeBar", bar->isHidden() ? 0 : bar->height()},
            {"segment", bar->selectedSegment()},
            {"searchEnabled", bar->searchEnabled()},
            {"searchBar", search->shown() ? search->height() : 0},
            {"searchFocused", focus && focus == search->field()},
            {"visualFocused", focus && view->markdownFlipView() && focus == view->markdownFlipView()->focusView()},
            {"count", search->countText().toStdString()},
            {"svgPreview", view->svgPreviewShowing()},
            {"image", image.isNull() ? json() : json({{"w", image.width()}, {"h", image.height()}})}};
}

}  // namespace

void registerCodeCommands(TestDriver& driver) {
    driver.registerCommand("openCode", openCode);
    driver.registerCommand("codeopen", codeopen);
    driver.registerCommand("codestate", codestate);
    driver.registerCommand("codeframes", codeframes);
    driver.registerCommand("codesplitdrag", codesplitdrag);
    driver.registerCommand("codeperf", codeperf);
    driver.registerCommand("codeeval", codeeval);
    driver.registerCommand("codewheel", codewheel);
    driver.registerCommand("codetype", codetype);
    driver.registerCommand("codeflip", codeflip);
    driver.registerCommand("codeclick", codeclick);
    driver.registerCommand("codemodes", codemodes);
    // The code tree's commands join through this call, so whoever registers the code commands gets
    // them too and must not register them a second time.
    registerCodeTreeCommands(driver);
}

}  // namespace tarnwick
