// tarnwick-sprites sheet --kind K --key KEY --side S --scale N [--light] OUT.png
//   every frame of one sprite left to right, p × p pixels each; prints what
//   was drawn as one JSON line.
// tarnwick-sprites watch --kind K --key KEY [--since-age S] [--views N]
//   [--stagger MS] [--reduce-motion] [--hide-after MS] [--side S]
//   [--shot OUT.png] --for MS
//   N sprite views in one window, made STAGGER ms apart; one JSON line at
//   each ticker tick and at exit. K and KEY may be "all": one view per kind
//   and state, a row per kind.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"
#include "Tarnwick/UI/Sprites/AgentIconSprites.h"

using namespace tarnwick;
using nlohmann::json;

namespace {

// Also returned by sheet() and watch() for an unknown kind, so a wrong name and a wrong command
// line both end with status 2.
int usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-sprites sheet --kind claude|codex|gemini|cloud --key KEY --side S --scale N "
                 "[--light] OUT.png\n"
                 "       tarnwick-sprites watch --kind K --key KEY [--since-age S] [--views N] [--stagger MS]\n"
                 "                        [--reduce-motion] [--hide-after MS] [--side S] [--shot OUT.png] --for MS\n");
    return 2;
}

// The parsed command line. Names in `values` have lost their leading dashes, so lookups use
// "side", not "--side"; a repeated option keeps its last value.
struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    bool has(const std::string& name) const { return values.count(name) > 0; }
    std::string text(const std::string& name, const std::string& fallback = "") const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
    // The whole text must be a number: "14" gives 14, "14px" gives the fallback without a message.
    // An empty text counts as 0.
    double number(const std::string& name, double fallback) const {
        auto it = values.find(name);
        if (it == values.end()) return fallback;
        char* end = nullptr;
        const double v = std::strtod(it->second.c_str(), &end);
        return end && *end == 0 ? v : fallback;
    }
};

Options parse(int argc, char** argv, int from) {
    static const std::vector<std::string> flags = {"--light", "--reduce-motion"};
    Options o;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            // Only the listed flags stand alone; any other option takes the next argument,
            // whatever it looks like. `--side 20 --light out.png` gives side=20, light=1 and the
            // positional out.png. A new flag must join the list, or it would swallow the argument
            // after it. An option at the very end is stored as "1".
            if (std::find(flags.begin(), flags.end(), a) != flags.end() || i + 1 >= argc)
                o.values[a.substr(2)] = "1";
            else
                o.values[a.substr(2)] = argv[++i];
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

// "cloud" is the application's own sprite; nothing for an unknown name.
std::optional<std::optional<AgentKind>> kindNamed(const std::string& name) {
    // Two levels are needed: an empty outer optional means an unknown name, an empty inner one
    // means the cloud. A plain nullopt here would turn the cloud into an unknown name.
    if (name == "cloud") return std::optional<AgentKind>();
    if (auto kind = agentKindFromName(name)) return std::optional<AgentKind>(kind);
    return std::nullopt;
}

// Renders the frames first, then sizes the sheet from the first one, so all are expected to be
// squares of the same size.
int sheet(const Options& o) {
    const auto kind = kindNamed(o.text("kind", "cloud"));
    if (!kind || o.positional.size() != 1) return usage();
    const std::string key = o.text("key", "logo");
    const double side = o.number("side", 14), scale = o.number("scale", 2);
    const bool light = o.has("light");
    const DotSprite* sprite = AgentDotSpriteView::spriteFor(*kind, key);
    if (!sprite) return usage();
    std::vector<QImage> frames;
    for (std::size_t i = 0; i < sprite->frames.size(); ++i) {
        // Frame i is rendered with i times the hue step: with a step of 10 the third frame is
        // shifted by 20.
        QImage f = AgentDotSpriteView::render(sprite->frames[i], *kind, sprite->hueStep * static_cast<int>(i), side,
                                              scale, light);
        // Frames that fail to render are left out, so the printed "frames" counts what was drawn,
        // not what the sprite holds.
        if (!f.isNull()) frames.push_back(f);
    }
    const int p = frames.empty() ? 0 : frames.front().width();
    // With p = 28 and 6 frames the sheet is 168 × 28. Without any frame it is 1 × 1, since an
    // image of zero size is null and could not be saved.
    QImage out(std::max(1, p * static_cast<int>(frames.size())), std::max(1, p), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&out);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            QImage f = frames[i];
            // With a device pixel ratio of 2 the painter would draw the frame at half its pixel
            // size and leave gaps; 1 maps pixel to pixel.
            f.setDevicePixelRatio(1);
            painter.drawImage(QPoint(static_cast<int>(i) * p, 0), f);
        }
    }
    if (!out.save(QString::fromStdString(o.positional[0]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", o.positional[0].c_str());
        return 1;
    }
    const std::string display = AgentDotSpriteView::displayKey(key, !*kind);
    std::cout << json{{"cacheKey", AgentDotSpriteView::cacheKey(*kind, display, side, scale, light)},
                      {"frames", frames.size()},
                      {"pixels", p},
                      {"fps", sprite->fps},
                      {"loops", sprite->loops},
                      {"still", sprite->still}}
                     .dump()
              << std::endl;
    return 0;
}

// Opens the window, adds the views at once or by timers, and runs until --for elapses. The
// callbacks hold references to locals of this function, which stay alive because app.exec()
// returns only at the end.
int watch(int argc, char** argv, const Options& o) {
    QApplication app(argc, argv);
    const std::string kindName = o.text("kind", "claude"), key = o.text("key", "running");
    std::vector<std::optional<AgentKind>> kinds;
    if (kindName == "all") {
        kinds = {AgentKind::claude, AgentKind::codex, AgentKind::gemini, std::nullopt};
    } else if (auto kind = kindNamed(kindName)) {
        kinds = {*kind};
    } else {
        return usage();
    }
    const int count = std::max(1, static_cast<int>(o.number("views", 1)));
    const int stagger = std::max(0, static_cast<int>(o.number("stagger", 0)));
    const double side = o.number("side", 14);
    // Stays empty without --since-age. An age of 5 puts the start of the state five seconds before
    // now.
    std::optional<AgentSpriteState::Time> since;
    if (o.has("since-age"))
        since = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                       std::chrono::duration<double>(o.number("since-age", 0)));

    AgentSpriteSync::followDesktopSettings();
    // After the desktop settings, so that the flag has the last word over what they set.
    if (o.has("reduce-motion")) AgentSpriteSync::setReduceMotion(true);

    QWidget window;
    window.setWindowTitle(QStringLiteral("tarnwick-sprites"));
    auto* grid = new QGridLayout(&window);
    grid->setSpacing(8);
    window.show();

    std::vector<AgentDotSpriteView*> views;
    auto add = [&](std::optional<AgentKind> kind, const std::string& state, int row, int column) {
        // The window owns the view, so the raw pointers in `views` stay valid as long as the
        // window does.
        auto* view = new AgentDotSpriteView(kind, side, {}, AgentSpriteState(state, since), &window);
        view->debugLabel = "watch:" + std::to_string(views.size());
        view->setToolTip(QString::fromStdString(state));
        grid->addWidget(view, row, column);
        // The window is already visible, and a child added to a visible parent starts hidden.
        view->show();
        views.push_back(view);
    };
    if (key == "all") {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // Every agent kind takes its list of states from claude's table; the cloud has its
            // own. --views and --stagger play no part in this branch.
            const auto& table = kinds[k] ? AgentIconSprites::claude() : TarnwickSprite::table();
            int column = 0;
            for (const auto& [state, sprite] : table) add(kinds[k], state, static_cast<int>(k), column++);
        }
    } else {
        // Three views with a stagger of 100 appear at 0, 100 and 200 ms. Even the first is made
        // only once the event loop runs. `i` is captured by value because the loop is over by
        // then.
        for (int i = 0; i < count; ++i)
            QTimer::singleShot(i * stagger, &window, [&, i] { add(kinds.front(), key, 0, i); });
    }

    // Frames are listed in the order the views were made, so the array grows while staggered views
    // are still being added.
    auto line = [&] {
        json frames = json::array();
        for (const AgentDotSpriteView* view : views) frames.push_back(view->shownFrame());
        std::cout << json{{"clock", AgentSpriteSync::mediaClock()},
                          {"frames", frames},
                          {"ticks", AgentSpriteSync::ticks()},
                          {"sprites", AgentSpriteSync::debugSnapshot()}}
                         .dump()
                  << std::endl;
    };
    AgentSpriteSync::setTickObserver(line);
    if (o.has("hide-after"))
        QTimer::singleShot(static_cast<int>(o.number("hide-after", 0)), &window, [&] { window.hide(); });
    const std::string shot = o.text("shot");
    QTimer::singleShot(static_cast<int>(o.number("for", 1000)), &app, [&] {
        if (!shot.empty()) window.grab().save(QString::fromStdString(shot), "PNG");
        // Removed before the last line is printed and the loop ends, since the observer refers to
        // locals that are gone once watch() returns.
        AgentSpriteSync::setTickObserver(nullptr);
        line();
        app.quit();
    });
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const Options o = parse(argc, argv, 2);
    if (command == "sheet") {
        // Lets a sheet be drawn without a display, while a platform chosen in the environment is
        // kept. Qt reads the variable when the QApplication is constructed, so it must be set
        // before that.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);  // painting wants the GUI's fonts and colour spaces ready
        return sheet(o);
    }
    // Makes its own QApplication on the platform in use, as it shows a real window.
    if (command == "watch") return watch(argc, argv, o);
    return usage();
}
