// tarnwick-git-tree-view FOLDER [--zoom Z] [--theme light|dark]
//   [--checkpoint TITLE] [--hide-checkpoints] [ACTION]... [--shot OUT.png]
//   [--report]
//   Shows the git tree canvas of FOLDER's repository in a window, waits
//   for the model's first refresh and then runs the actions in order, each
//   followed by the event loop until the model is idle:
//     --tap KEY      clicks an item: a commit (full or short sha, or "head"),
//                    "wip", "loadMore", or a checkpoint dot "cp:N" (N-th
//                    dot, newest first) or "cp:ID";
//     --file NAME    clicks a file row in the open popover;
//     --revert / --restore  clicks the popover's button;
//     --press TEXT   presses a button of the front dialog;
//     --wait MS      runs the event loop that long.
//   --checkpoint takes a turn checkpoint of FOLDER first, as a turn start
//   does. --report prints one JSON line after every action and at the end:
//   the canvas report and the front dialog. --shot writes the canvas with
//   its open popovers. Settings live in a scratch folder.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/GitTree/GitCheckpointStore.h"
#include "Tarnwick/Core/GitTree/GitTreeModel.h"
#include "Tarnwick/UI/GitTree/GitTreeCanvasView.h"
#include "Tarnwick/UI/GitTree/GitTreeItems.h"
#include "Tarnwick/UI/GitTree/GitTreePaneContent.h"
#include "Tarnwick/UI/GitTree/GitTreePopovers.h"
#include "Tarnwick/UI/GitTree/GitTreeTexts.h"

using namespace tarnwick;
using nlohmann::json;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-git-tree-view FOLDER [--zoom Z] [--theme light|dark] [--checkpoint TITLE]\n"
                 "         [--hide-checkpoints] [--tap KEY | --file NAME | --revert | --restore | --press TEXT |\n"
                 "          --wait MS]... [--shot OUT.png] [--report]\n");
    return 2;
}

struct Action {
    std::string verb;
    std::string value;
};

struct Options {
    std::string folder;
    std::optional<double> zoom;
    bool light = false;
    std::optional<std::string> checkpoint;
    bool hideCheckpoints = false;
    std::vector<Action> actions;
    std::optional<std::string> shot;
    bool report = false;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--report") {
            o.report = true;
        } else if (a == "--hide-checkpoints") {
            o.hideCheckpoints = true;
        } else if (a == "--revert" || a == "--restore") {
            o.actions.push_back({a.substr(2), ""});
        } else if (a == "--zoom") {
            auto v = value();
            if (!v) return std::nullopt;
            char* end = nullptr;
            const double z = std::strtod(v->c_str(), &end);
            if (*end || !(z >= TreeSettings::minZoom && z <= TreeSettings::maxZoom)) return std::nullopt;
            o.zoom = z;
        } else if (a == "--theme") {
            auto v = value();
            if (!v || (*v != "light" && *v != "dark")) return std::nullopt;
            o.light = *v == "light";
        } else if (a == "--checkpoint" || a == "--shot") {
            auto v = value();
            if (!v) return std::nullopt;
            (a == "--shot" ? o.shot : o.checkpoint) = *v;
        } else if (a == "--tap" || a == "--file" || a == "--press" || a == "--wait") {
            auto v = value();
            if (!v) return std::nullopt;
            o.actions.push_back({a.substr(2), *v});
        } else if (a.rfind("--", 0) == 0 || !o.folder.empty()) {
            return std::nullopt;
        } else {
            o.folder = a;
        }
    }
    if (o.folder.empty()) return std::nullopt;
    return o;
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents();
    } while (t.elapsed() < ms);
}

// Turns the loop until `done` or 10 s.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 10000) return false;
        settle(10);
    }
    return true;
}

void click(QWidget* target, QPoint at) {
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

json dialogJson() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return {{"open", false}};
    json buttons = json::array();
    for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text().toStdString());
    return {{"open", true},
            {"title", box->windowTitle().toStdString()},
            {"text", box->text().toStdString()},
            {"informativeText", box->informativeText().toStdString()},
            {"buttons", buttons}};
}

std::optional<std::string> itemKey(const GitTreeCanvasView& canvas, const std::string& key) {
    GitTreeModel* model = canvas.model();
    if (key == "wip" || key == "loadMore") return key;
    if (key == "head") return model->headSha();
    if (key.rfind("cp:", 0) == 0) {
        const std::string rest = key.substr(3);
        const auto spots = gitcanvas::checkpointSpots(canvas.snapshot(), canvas.metrics());
        if (!rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos) {
            const auto n = std::stoul(rest);
            if (n >= spots.size()) return std::nullopt;
            return "cp:" + spots[n].cp.id;
        }
        return key;
    }
    for (const auto& c : model->commits())
        if (c.id == key || c.shortSha == key || (key.size() >= 4 && c.id.rfind(key, 0) == 0)) return c.id;
    return std::nullopt;
}

bool idle(GitTreeCanvasView& canvas) {
    GitTreeModel* m = canvas.model();
    for (auto* item : canvas.findChildren<gitcanvas::GitTreeItem*>())
        if (item->gliding()) return false;
    return !m->loading() && !m->pendingRefresh();
}

QPushButton* popoverButton(GitTreeCanvasView& canvas, const char* name) {
    for (gitcanvas::GitPopover* p : {canvas.detailPopover(), canvas.checkpointPopover()})
        if (p)
            if (auto* b = p->findChild<QPushButton*>(QLatin1String(name))) return b;
    return nullptr;
}

bool run(GitTreeCanvasView& canvas, const Action& a) {
    if (a.verb == "wait") {
        settle(std::atoi(a.value.c_str()));
        return true;
    }
    if (a.verb == "tap") {
        auto key = itemKey(canvas, a.value);
        gitcanvas::GitTreeItem* item = key ? canvas.item(*key) : nullptr;
        if (!item) {
            std::fprintf(stderr, "tarnwick-git-tree-view: nothing to tap for %s\n", a.value.c_str());
            return false;
        }
        click(item, item->rect().center());
    } else if (a.verb == "file") {
        QWidget* row = nullptr;
        if (auto* p = canvas.detailPopover())
            for (QWidget* w : p->findChildren<QWidget*>(QStringLiteral("gitFileRow")))
                if (w->property("file").toString().toStdString() == a.value) row = w;
        if (!row) {
            std::fprintf(stderr, "tarnwick-git-tree-view: no file row %s\n", a.value.c_str());
            return false;
        }
        click(row, row->rect().center());
    } else if (a.verb == "revert" || a.verb == "restore") {
        QPushButton* b = popoverButton(canvas, a.verb == "revert" ? "gitRevert" : "gitRestore");
        if (!b) {
            std::fprintf(stderr, "tarnwick-git-tree-view: no %s button\n", a.verb.c_str());
            return false;
        }
        b->click();
    } else if (a.verb == "press") {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QAbstractButton* hit = nullptr;
        if (box)
            for (QAbstractButton* b : box->buttons())
                if (b->text().toStdString() == a.value) hit = b;
        if (!hit) {
            std::fprintf(stderr, "tarnwick-git-tree-view: no dialog button %s\n", a.value.c_str());
            return false;
        }
        hit->click();
    }
    settle(30);
    // A reset or restore runs, then its forced refresh; details and diffs load.
    settle(150);
    waitFor([&] { return idle(canvas); });
    settle(30);
    return true;
}

bool shoot(GitTreeCanvasView& canvas, const std::string& path) {
    std::vector<QImage> parts{canvas.grab().toImage()};
    for (gitcanvas::GitPopover* p : {canvas.detailPopover(), canvas.checkpointPopover()})
        if (p && p->isVisible()) parts.push_back(p->grab().toImage());
    int width = 0, height = 0;
    for (auto& part : parts) {
        part.setDevicePixelRatio(1);
        width = std::max(width, part.width());
        height += part.height() + 8;
    }
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(gitcanvas::canvasBackground());
    QPainter painter(&out);
    int y = 0;
    for (const auto& part : parts) {
        painter.drawImage(QPoint(0, y), part);
        y += part.height() + 8;
    }
    painter.end();
    return out.save(QString::fromStdString(path), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) return usage();
    const Options& o = *options;
    QTemporaryDir scratch;
    ::setenv("XDG_CONFIG_HOME", scratch.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ThemeStore::shared().setTheme(o.light ? themes::velmLight() : themes::velmDark());
    if (o.zoom) TreeSettings::git().setZoom(*o.zoom);
    if (o.hideCheckpoints) TreeSettings::git().setShowCheckpoints(false);

    if (o.checkpoint) {
        GitCheckpointStore& store = GitCheckpointStore::shared();
        store.captureIfNeeded(o.folder, *o.checkpoint);
        waitFor([&] { return store.capturesInFlight() == 0; });
    }

    QScrollArea window;
    window.setWidgetResizable(false);
    auto content = makeGitTreePaneContent(o.folder, [](QSizeF) {});
    if (!content) {
        std::fprintf(stderr, "tarnwick-git-tree-view: %s is not inside a git repository\n", o.folder.c_str());
        return 1;
    }
    GitTreeCanvasView& canvas = *content->view;
    window.setWidget(&canvas);
    window.resize(1300, 1000);
    window.show();
    waitFor([&] { return canvas.model()->refreshesPublished() > 0 && idle(canvas); });
    settle(50);

    auto print = [&] {
        json r = canvas.report();
        r["dialog"] = dialogJson();
        std::cout << r.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    };
    for (const Action& a : o.actions) {
        if (!run(canvas, a)) return 1;
        if (o.report) print();
    }
    if (o.shot && !shoot(canvas, *o.shot)) {
        std::fprintf(stderr, "tarnwick-git-tree-view: cannot write %s\n", o.shot->c_str());
        return 1;
    }
    if (o.report) print();
    content->shutdown();
    return 0;
}
