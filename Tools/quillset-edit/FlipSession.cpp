// quillset-edit --flip [FILE]: the code editor's native visual view in a
// window, as the visual mode hosts it, answering one JSON line per command
// line on stdin: footer, click, find, step, save, prompt, attach, state, text,
// select, resize, point, shot, quit. find and step answer once the editor has
// counted; the lines after them wait.

#include "FlipSession.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <iostream>
#include <nlohmann/json.hpp>

#include "Quillset/TextView/NativeTextView.h"
#include "StdinLines.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/Markdown/NativeMarkdownFlipView.h"

namespace quillset::edit {

namespace {

using json = nlohmann::ordered_json;
using tarnwick::NativeMarkdownFlipView;

// Runs full event passes, timers and window system events included. Several are made because
// handling one event can queue another, such as a layout after a resize.
void drain() {
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
}

// Compares the whole text, including an & that marks a mnemonic. The first match wins; null when
// there is none.
QAction* findAction(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

// Runs command lines one at a time against the view. push() queues a line and next() runs lines
// until the queue is empty or busy_ is set. find and step set busy_ and answer from a callback,
// which calls resume() to go on with the lines that waited.
class FlipDriver {
public:
    explicit FlipDriver(const std::optional<std::string>& path) : view_(path) {
        view_.setWindowTitle(QStringLiteral("quillset-edit --flip"));
        // Menus from footer clicks pop up and stay until chosen or dismissed.
        view_.resize(800, 600);
        view_.show();
        drain();
        // Focus is set after the window is shown and its events have run; the view may have
        // nothing to focus.
        if (QWidget* focus = view_.focusView()) focus->setFocus();
    }

    void push(std::string line) {
        lines_.push_back(std::move(line));
        next();
    }

private:
    // dump() escapes line breaks inside strings, so an answer is one line. endl flushes it, so a
    // reader at a pipe gets it at once.
    static void reply(const json& j) { std::cout << j.dump() << std::endl; }

    void next() {
        // busy_ is tested again after each line: with find and state queued, find sets it and
        // state waits for the count.
        while (!busy_ && !lines_.empty()) {
            // The line is copied and removed before it runs, since a command can change the queue:
            // quit empties it.
            const std::string line = lines_.front();
            lines_.pop_front();
            run(line);
        }
    }

    // The answer arrives in a callback from the view, perhaps while next() is still on the stack.
    // The zero timer lets those calls return before the next line runs.
    void resume() {
        busy_ = false;
        QTimer::singleShot(0, [this] { next(); });
    }

    // Drains first, so the effects of the command just run are included. A document without a path
    // and a view without a failure label both answer null.
    json state() {
        drain();
        const auto path = view_.flipDocPath();
        return json{
            {"dirty", view_.hasUnsavedChanges()},
            {"content", view_.flipDocContent()},
            {"path", path ? json(*path) : json()},
            {"failureLabel", view_.loadFailureLabel() ? json(view_.loadFailureLabel()->text().toStdString()) : json()}};
    }

    json text() {
        drain();
        NativeTextView* tv = view_.textViewInHosting();
        // There can be no text view; the command then answers an error.
        if (!tv) return json{{"error", "no editor"}};
        const Range r = tv->selectedRange();
        return json{{"display", tv->string().toStdString()},
                    {"content", view_.flipDocContent()},
                    {"selection", {{"loc", r.loc}, {"len", r.len}}}};
    }

    // Lists the buttons in sight. The button that opens the overflow is reported as the flag
    // "more", and the items moved out of the footer under "overflow".
    json footer() {
        json items = json::array();
        for (const auto& item : view_.footerItems())
            if (item.button && item.button != view_.moreButton() && !item.button->isHidden())
                items.push_back(item.title.toStdString());
        json hidden = json::array();
        for (const auto& item : view_.detachedFooterItems()) hidden.push_back(item.title.toStdString());
        return json{
            {"items", items}, {"more", view_.moreButton() && !view_.moreButton()->isHidden()}, {"overflow", hidden}};
    }

    // The path is a list of titles: a footer item, then one entry per menu level. One title clicks
    // the button itself. More titles build the item's menu without showing it and trigger the last
    // entry, so no popup waits for an answer.
    json click(const json& path) {
        if (!path.is_array() || path.empty() || !path[0].is_string()) return json{{"error", "path"}};
        const QString first = QString::fromStdString(path[0].get<std::string>());
        const NativeMarkdownFlipView::FooterItem* item = nullptr;
        for (const auto& entry : view_.footerItems())
            if (entry.title == first) item = &entry;
        if (!item) return json{{"error", "no such footer item"}};
        if (path.size() == 1) {
            if (item->button) item->button->click();
            return state();
        }
        // Owned here, so the menu and its actions live until the chosen action has run and the
        // state was taken. Three titles have a menu; others answer an error.
        std::unique_ptr<QMenu> menu;
        if (first == QStringLiteral("挿入")) menu.reset(view_.buildInsertMenu());
        if (first == QStringLiteral("見出し")) menu.reset(view_.buildHeadingsMenu());
        if (first == QStringLiteral("その他")) menu.reset(view_.buildOverflowMenu());
        if (!menu) return json{{"error", "no menu"}};
        QMenu* at = menu.get();
        QAction* chosen = nullptr;
        // Each turn finds a title in the current menu and descends into its submenu. After an
        // entry without one `at` is null, so a further title is an error. The path has at least
        // two titles here, so `chosen` is set once the loop ends.
        for (size_t i = 1; i < path.size(); ++i) {
            if (!at || !path[i].is_string()) return json{{"error", "path"}};
            chosen = findAction(at, QString::fromStdString(path[i].get<std::string>()));
            if (!chosen) return json{{"error", "no such menu item"}};
            at = chosen->menu();
        }
        chosen->trigger();
        return state();
    }

    json point(int64_t loc) {
        NativeTextView* tv = view_.textViewInHosting();
        if (!tv) return json{{"error", "no editor"}};
        QTextCursor c(tv->document());
        // Limited to the text, since a cursor does not move to a position outside it: 50 in a text
        // of 20 gives the caret at the end.
        c.setPosition(int(std::clamp<int64_t>(loc, 0, tv->string().size())));
        const QRect r = tv->cursorRect(c);
        const QPoint global = tv->viewport()->mapToGlobal(r.topLeft());
        return json{{"x", global.x()}, {"y", global.y()}, {"h", r.height()}};
    }

    void run(const std::string& line) {
        // Parsing without exceptions turns a malformed line into a value that is neither object
        // nor string. Its name is then empty and it answers "unknown command", so it still gets
        // its one line.
        const json request = json::parse(line, nullptr, false);
        const std::string name = request.is_object()   ? request.value("cmd", "")
                                 : request.is_string() ? request.get<std::string>()
                                                       : "";
        // A command may be a bare string: "state" equals {"cmd": "state"}. It has no arguments, so
        // the defaults below apply.
        const json args = request.is_object() ? request : json::object();
        if (name == "footer") {
            reply(footer());
        } else if (name == "click") {
            reply(click(args.value("path", json())));
        } else if (name == "find") {
            // Set before the search starts: if the callback ran at once, setting it afterwards
            // would undo resume() and leave the queue stopped.
            busy_ = true;
            view_.findInDoc(args.value("query", ""), [this](int count) {
                reply(json{{"count", count}});
                resume();
            });
        } else if (name == "step") {
            // Waits in the same way as find. The answer holds the index first, then the count.
            busy_ = true;
            view_.findStep(args.value("delta", 1), [this](int index, int count) {
                reply(json{{"values", {index, count}}});
                resume();
            });
        } else if (name == "save") {
            view_.saveNowFromUser();
            json out = state();
            // "draft" appears only when the view reports a draft id.
            if (view_.lastEmergencyDraftID()) out["draft"] = *view_.lastEmergencyDraftID();
            reply(out);
        } else if (name == "prompt") {
            const std::string answer = args.value("answer", "cancel");
            // Installed before the prompt runs, which is when the answer is needed. "save" gives
            // 0, "dontSave" 1 and anything else 2, the missing answer included. The text is
            // captured by value because the view keeps the function after this command.
            view_.closePromptAnswer = [answer] { return answer == "save" ? 0 : answer == "dontSave" ? 1 : 2; };
            const bool proceed = view_.runFlipCloseSavePrompt();
            json out = state();
            out["proceed"] = proceed;
            reply(out);
        } else if (name == "attach") {
            view_.insertAttachment(QString::fromStdString(args.value("kind", "file")),
                                   QString::fromStdString(args.value("path", "")));
            reply(state());
        } else if (name == "state") {
            reply(state());
        } else if (name == "text") {
            reply(text());
        } else if (name == "select") {
            // Without an editor nothing is selected, and text() answers the error.
            if (NativeTextView* tv = view_.textViewInHosting())
                tv->setSelectedRange({args.value("loc", int64_t(0)), args.value("len", int64_t(0))});
            reply(text());
        } else if (name == "resize") {
            view_.resize(args.value("w", 800), args.value("h", 600));
            // Lets the footer lay itself out for the new width before its items are listed. The
            // size answered is the one the window has, which can differ from the one asked for.
            drain();
            json out = footer();
            out["w"] = view_.width();
            out["h"] = view_.height();
            reply(out);
        } else if (name == "point") {
            reply(point(args.value("loc", int64_t(0))));
        } else if (name == "shot") {
            const std::string file = args.value("path", "");
            // An empty path answers false without trying to save.
            reply(json{{"ok", !file.empty() && view_.grab().save(QString::fromStdString(file), "PNG")}});
        } else if (name == "quit") {
            // Answers before the view shuts down. The queue is emptied and busy_ stays set, so
            // lines that still arrive before the event loop ends are kept but not run.
            reply(json::object());
            lines_.clear();
            busy_ = true;
            view_.shutdown();
            QApplication::quit();
        } else {
            reply(json{{"error", "unknown command"}});
        }
    }

    NativeMarkdownFlipView view_;
    std::deque<std::string> lines_;
    // True from the start of find or step until its answer, and for good after quit.
    bool busy_ = false;
};

}  // namespace

// The theme is applied before the driver builds its view, so the view starts with it.
int runFlip(const std::optional<std::string>& path) {
    // The "theme" setting, as the application's appearance pass applies it.
    tarnwick::ThemeStore::shared().setTheme(tarnwick::ThemeStore::shared().current());
    FlipDriver driver(path);
    // Held until exec() returns. Being declared after the driver, it is destroyed first, so its
    // callback does not outlive the driver it refers to.
    const auto input = readStdinLines([&driver](const std::string& line) { driver.push(line); });
    return QApplication::exec();
}

}  // namespace quillset::edit
