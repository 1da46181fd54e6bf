// tarnwick-tree-view canvas (STATE.json | --live WATCH-OPTIONS) [--kind K]
//   [--zoom Z] [--theme light|dark] [--tap KEY]... [--send TEXT]
//   [--shell-foreground] [--for MS] [--shot OUT.png] [--report]
//   Draws the agent tree canvas over a model loaded from a state (as for
//   `cards`; no refresh passes) or, with --live, over the live model of
//   `tarnwick-activity watch`'s stand-in pane (its options follow --live).
//   --tap clicks a card ("main" for the main card) through the zoom; --send
//   opens the main card's log if needed, types TEXT into the send bar and
//   presses Return. The stand-in pane prints {"injected": line} for each
//   line it is given; with --shell-foreground its shell holds the terminal
//   and the send is refused. --for runs the event loop that long. --report
//   prints the canvas's report (in live mode also each time it changes).
//   Settings are read from and written to a scratch folder, never the
//   user's.

#include "CanvasMode.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "../tarnwick-activity/WatchSession.h"
#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/AgentTree/AgentTreeCanvasView.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"
#include "Tarnwick/UI/AgentTree/TreeSendBar.h"
#include "ToolSupport.h"

namespace tarnwick::treeview {

namespace {

using nlohmann::json;

// Exit status 2 marks a bad command line; runCanvas returns 1 for failures that come later, such
// as an unreadable state or a missing card.
int usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-tree-view canvas (STATE.json | --live WATCH-OPTIONS) [--kind K] [--zoom Z]\n"
                 "                          [--theme light|dark] [--tap KEY]... [--send TEXT] [--shell-foreground]\n"
                 "                          [--for MS] [--shot OUT.png] [--report]\n"
                 "  WATCH-OPTIONS: %s\n",
                 watch::watchOptionsUsage);
    return 2;
}

// After parse succeeds exactly one source is set: either live is true or state holds a path. The
// optional fields stay empty when their option is absent, so runCanvas can leave the stored zoom
// alone and skip the send or the picture.
struct Options {
    std::string state;
    bool live = false;
    // Arguments collected for watch::parseWatchOptions and read only in live mode. A --kind is
    // added here too, so it reaches the watch as well as the state loader.
    std::vector<std::string> watchArgs;
    std::optional<AgentKind> kind;
    std::optional<double> zoom;
    bool light = false;
    std::vector<std::string> taps;
    std::optional<std::string> send;
    bool shellForeground = false;
    int forMs = 0;
    std::optional<std::string> shot;
    bool report = false;
};

// Starts at index 2, because argv[1] is the mode name. Any unknown option, missing value or second
// file name gives nullopt, which the caller turns into the usage text. A repeated option
// overwrites its earlier value, except --tap, which collects keys in order.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            // Advancing the loop's own index consumes the value, so it is never examined as an
            // option itself: `--send --report` types the text "--report" and requests no report.
            return std::string(argv[++i]);
        };
        if (a == "--report") {
            o.report = true;
        } else if (a == "--live") {
            o.live = true;
        } else if (a == "--shell-foreground") {
            o.shellForeground = true;
        } else if (a == "--kind") {
            auto v = value();
            if (!v || !agentKindFromName(*v)) return std::nullopt;
            o.kind = agentKindFromName(*v);
            o.watchArgs.insert(o.watchArgs.end(), {"--kind", *v});
        } else if (a == "--zoom") {
            auto v = value();
            char* end = nullptr;
            if (!v) return std::nullopt;
            const double z = std::strtod(v->c_str(), &end);
            // strtod leaves end at the first character it could not use, so "1.5x" is refused for
            // its trailing x. Writing the range test as a negated conjunction also refuses NaN,
            // for which both comparisons are false.
            if (*end || !(z >= TreeSettings::minZoom && z <= TreeSettings::maxZoom)) return std::nullopt;
            o.zoom = z;
        } else if (a == "--theme") {
            auto v = value();
            if (!v || (*v != "light" && *v != "dark")) return std::nullopt;
            o.light = *v == "light";
        } else if (a == "--tap" || a == "--send" || a == "--shot" || a == "--for") {
            auto v = value();
            if (!v) return std::nullopt;
            if (a == "--tap") o.taps.push_back(*v);
            if (a == "--send") o.send = *v;
            if (a == "--shot") o.shot = *v;
            // Text that is not a number becomes 0 here, which still gives the event loop one pass
            // in settle.
            if (a == "--for") o.forMs = std::atoi(v->c_str());
        } else if (o.live && a.rfind("--", 0) == 0) {
            // The watch's own options and their values.
            o.watchArgs.push_back(a);
            // Every watch option except --auto-close is assumed to take one value, and both are
            // passed on unchecked; parseWatchOptions judges them later. Because this branch needs
            // live to be set already, a watch option placed before --live falls to the next branch
            // and is refused.
            if (a != "--auto-close") {
                auto v = value();
                if (!v) return std::nullopt;
                o.watchArgs.push_back(*v);
            }
        } else if (a.rfind("--", 0) == 0 || !o.state.empty()) {
            return std::nullopt;
        } else {
            o.state = a;
        }
    }
    // Both sides agree in just the two bad cases: --live together with a file (true == true), and
    // neither of them (false == false).
    if (o.live == !o.state.empty()) return std::nullopt;
    return o;
}

// The source pane of a state file: nothing to detect (so a refresh changes
// nothing the state set), an agent in the foreground unless the shell is
// asked to hold it, and lines printed instead of typed.
class StatePane : public TreeSourcePane {
public:
    std::string title;
    std::string activity = "inactive";
    bool shellForeground = false;
    std::set<std::string> dismissed;
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>> cohab;
    // What matters about these two ids is that they differ: the foreground group equals the
    // shell's pid only when shellForeground is set, and that equality is how the pane shows its
    // shell holding the terminal.
    static constexpr pid_t agentGroup = 4242;
    static constexpr pid_t shell = 100;

    std::string displayTitle() const override { return title; }
    std::optional<AgentInfo> agentInfo() const override { return std::nullopt; }
    std::string agentPresentationActivity() const override { return activity; }
    std::optional<std::string> agentPresentationSprite() const override { return std::nullopt; }
    double agentPresentationObservedAt() const override { return 0; }
    std::optional<pid_t> agentPresentationPID() const override { return std::nullopt; }
    std::optional<pid_t> foregroundProcessGroup() const override { return shellForeground ? shell : agentGroup; }
    pid_t shellPid() const override { return shell; }
    std::optional<std::string> cwd() const override { return std::nullopt; }
    // Handed out by reference, as is the cohab map below, so whatever the model stores stays in
    // the pane and is found again on the next call.
    std::set<std::string>& treeDismissedCards() override { return dismissed; }
    void clearTreeCohabSessions() override { cohab.clear(); }
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>>& treeCohabSessions() override { return cohab; }
    std::optional<std::string> injectLine(const std::string& line) override {
        // Bytes that are not valid UTF-8 are replaced instead of making dump throw, and endl
        // flushes so a program reading the pipe gets the line at once.
        std::cout << json{{"injected", line}}.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
        return std::nullopt;
    }
};

// Delivers a press and a release straight to the widget, with `at` in the widget's own
// coordinates. sendEvent is synchronous, so the handlers have run on return, but work they post
// waits for the caller's settle.
void click(QWidget* target, QPoint at) {
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The buttons argument describes the state after the event, hence NoButton on the release
    // although the left button caused it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Stacks the canvas and, below it, one open popover in a single PNG; the main card's popover wins
// over another card's. The popover is grabbed separately and drawn under the canvas wherever it
// sits on screen. False means the file could not be written.
bool shoot(AgentTreeCanvasView& canvas, const QColor& background, const std::string& path) {
    QImage tree = canvas.grab().toImage();
    QImage pop;
    TreePopover* p = canvas.mainPopover() ? canvas.mainPopover() : canvas.cardPopover();
    if (p) pop = p->grab().toImage();
    const int width = std::max(tree.width(), pop.width());
    // A null image measures 0 by 0, so without a popover the picture is just the canvas. With a
    // 1000x700 canvas and a 300x200 popover it is 1000 wide and 700 + 200 + 8 = 908 high.
    const int height = tree.height() + (pop.isNull() ? 0 : pop.height() + 8);
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(background);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&out);
        int y = 0;
        for (QImage* part : {&tree, &pop}) {
            if (part->isNull()) continue;
            // Image sizes are counted in device pixels, while drawImage scales by the image's
            // ratio. Setting it to 1 makes each grab fill the space computed above on a
            // high-density screen too.
            part->setDevicePixelRatio(1);
            painter.drawImage(QPoint(0, y), *part);
            y += part->height() + 8;
        }
    }
    return out.save(QString::fromStdString(path), "PNG");
}

}  // namespace

int runCanvas(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) return usage();
    const Options& o = *options;
    std::optional<watch::WatchOptions> watchOptions;
    if (o.live) {
        // Checked before the application object is created, so bad watch options end in the usage
        // text without opening a window.
        watchOptions = watch::parseWatchOptions(o.watchArgs);
        if (!watchOptions) return usage();
        // parse takes --shell-foreground for itself in both modes, so the flag never appears in
        // watchArgs and has to be copied over.
        watchOptions->shellForeground = o.shellForeground;
    }
    // The tool never touches the user's settings.
    QTemporaryDir scratch;
    ::setenv("XDG_CONFIG_HOME", scratch.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ThemeStore::shared().setTheme(o.light ? themes::velmLight() : themes::velmDark());
    if (o.zoom) TreeSettings::agent().setZoom(*o.zoom);

    // Declared before stateModel, which keeps a pointer to it: locals are destroyed in reverse
    // order, so the pane outlives the model. It exists in live mode too but is then unused.
    StatePane statePane;
    std::unique_ptr<AgentTreeModel> stateModel;
    std::unique_ptr<watch::WatchSession> session;
    AgentTreeModel* model = nullptr;
    if (o.live) {
        session = std::make_unique<watch::WatchSession>(*watchOptions);
        std::string error;
        if (!session->start(error)) {
            std::fprintf(stderr, "tarnwick-tree-view: %s\n", error.c_str());
            return 1;
        }
        model = &session->model();
    } else {
        auto state = readState(o.state);
        if (!state) {
            std::fprintf(stderr, "tarnwick-tree-view: %s holds no tree state\n", o.state.c_str());
            return 1;
        }
        statePane.shellForeground = o.shellForeground;
        // readState returns only objects, so value() may be called on it; an absent key gives the
        // default, an empty title or "inactive".
        statePane.title = state->value("sourceTitle", std::string());
        statePane.activity = state->value("activity", std::string("inactive"));
        stateModel = std::make_unique<AgentTreeModel>(&statePane);
        // Shut down before loading, so that no refresh pass runs between the load and the picture
        // and replaces what the file set.
        stateModel->shutdown();
        if (auto loaded = loadAgentTreeJson(*stateModel, *state, o.kind); !loaded) {
            std::fprintf(stderr, "tarnwick-tree-view: %s: %s\n", o.state.c_str(), loaded.error().detail.c_str());
            return 1;
        }
        model = stateModel.get();
    }

    QScrollArea window;
    // The scroll area takes ownership in setWidget, so the canvas is never deleted here. As window
    // is declared after the models, the canvas goes first and its reference to the model stays
    // valid for its whole life.
    auto* canvas = new AgentTreeCanvasView(*model, [](QSizeF) {});
    window.setWidget(canvas);
    // Keeps the scroll area from stretching the canvas to the viewport; the canvas decides its own
    // size.
    window.setWidgetResizable(false);
    window.resize(1200, 900);
    window.show();
    // Lets the show and layout events run before any card is asked for its position.
    settle(50);

    std::string printed;
    // Prints the report only when it differs from the last one printed. The timer and the final
    // call share `printed`, so the closing report of a live run is left out when nothing changed
    // since the last poll.
    auto print = [&] {
        const std::string line = canvas->report().dump(-1, ' ', false, json::error_handler_t::replace);
        if (line == printed) return;
        printed = line;
        std::cout << line << std::endl;
    };
    if (o.live && o.report) {
        // Each change of the picture, once the canvas has laid it out.
        QTimer* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, print);
        // No exec() runs here, so the timer fires only while events are being processed, as in the
        // settle calls below; most of the polling happens during --for.
        poll->start(100);
    }

    for (const auto& key : o.taps) {
        // Looked up anew for each tap, since the previous click may have moved, added or removed
        // cards. An unknown key ends the run before the picture and the final report.
        auto at = canvas->cardCentre(key);
        if (!at) {
            std::fprintf(stderr, "tarnwick-tree-view: no card %s\n", key.c_str());
            return 1;
        }
        click(canvas, *at);
        settle(30);
    }
    if (o.send) {
        // An earlier --tap may already have opened the log, so the main card is clicked only when
        // there is no send bar. The bar is fetched again afterwards, because it can appear only
        // once that click has been handled.
        if (!canvas->sendBar()) {
            click(canvas, *canvas->cardCentre("main"));
            settle(30);
        }
        TreeSendBar* bar = canvas->sendBar();
        if (!bar) {
            std::fprintf(stderr, "tarnwick-tree-view: the main card shows no send bar\n");
            return 1;
        }
        // Carries the whole text in one key press with no key code, so the field receives it as
        // typed input. Return follows as a separate event, which makes the send take the same path
        // as a user's.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromStdString(*o.send));
        QApplication::sendEvent(bar->field(), &typed);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(bar->field(), &enter);
        settle(30);
    }
    // Even with the default 0 this makes one pass of the event loop. In live mode it is the time
    // the tree is watched.
    settle(o.forMs);
    const QColor background =
        o.light ? QColor(245, 245, 247) : QColor::fromRgb(ThemeStore::shared().current().background);
    // Comes before the final report, so a picture that cannot be written leaves that report
    // unprinted.
    if (o.shot && !shoot(*canvas, background, *o.shot)) {
        std::fprintf(stderr, "tarnwick-tree-view: cannot write %s\n", o.shot->c_str());
        return 1;
    }
    // A state run prints its single report unconditionally, while a live run goes through print
    // and its duplicate check. The cast gives both branches of the conditional the type void.
    if (o.report) o.live ? print() : (void)(std::cout << canvas->report().dump() << std::endl);
    return 0;
}

}  // namespace tarnwick::treeview
