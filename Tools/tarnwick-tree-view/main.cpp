// tarnwick-tree-view cards STATE.json [--kind claude|codex|gemini]
//   [--theme light|dark] [--tap KEY]... [--stop KEY [--cancel]] [--wait MS]
//   [--shot OUT.png] [--report]
//   STATE.json holds one tree state as `tarnwick-activity watch` prints it
//   (the last line that reads, when there are several). Its cards are drawn
//   in one column over a model loaded with it; the model runs no refresh
//   passes. --tap clicks a card; --stop opens a process card's popover,
//   presses its Stop and then the dialog's Stop (or Cancel); --wait runs the
//   event loop that long afterwards. --report prints one JSON object: the
//   cards as drawn, the open popover's texts and the dialog; with --stop a
//   first object is printed while the dialog is up, before it is answered.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include <nlohmann/json.hpp>

#include "CanvasMode.h"
#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/AgentTree/AgentTreeCards.h"
#include "Tarnwick/UI/AgentTree/TreeCardColumn.h"
#include "Tarnwick/UI/AgentTree/TreeCardView.h"
#include "ToolSupport.h"

using namespace tarnwick;
using nlohmann::json;

namespace {

// Status 2 is kept for a bad command line; main returns 1 when a state, a card or the picture
// fails.
int usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-tree-view canvas (STATE.json | --live WATCH-OPTIONS) [options]\n"
                 "       tarnwick-tree-view cards STATE.json [--kind claude|codex|gemini] [--theme light|dark]\n"
                 "                          [--tap KEY]... [--stop KEY [--cancel]] [--wait MS] [--shot OUT.png]\n"
                 "                          [--report]\n");
    return 2;
}

// state is never empty once parse succeeds. cancel matters only together with stop, and is
// accepted but has no effect without it.
struct Options {
    std::string state;
    std::optional<AgentKind> kind;
    bool light = false;
    std::vector<std::string> taps;
    std::optional<std::string> stop;
    bool cancel = false;
    int waitMs = 0;
    std::optional<std::string> shot;
    bool report = false;
};

std::optional<Options> parse(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists; fewer than three
    // arguments could not name a state file anyway.
    if (argc < 3 || std::string(argv[1]) != "cards") return std::nullopt;
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            // Moves the loop's index past the value, so a card key that begins with dashes is
            // still taken as a key.
            return std::string(argv[++i]);
        };
        if (a == "--report") {
            o.report = true;
        } else if (a == "--cancel") {
            o.cancel = true;
        } else if (a == "--kind") {
            auto v = value();
            if (!v || !agentKindFromName(*v)) return std::nullopt;
            o.kind = agentKindFromName(*v);
        } else if (a == "--theme") {
            auto v = value();
            if (!v || (*v != "light" && *v != "dark")) return std::nullopt;
            o.light = *v == "light";
        } else if (a == "--tap") {
            auto v = value();
            if (!v) return std::nullopt;
            o.taps.push_back(*v);
        } else if (a == "--stop") {
            auto v = value();
            if (!v) return std::nullopt;
            o.stop = *v;
        } else if (a == "--wait") {
            auto v = value();
            if (!v) return std::nullopt;
            // Text that is not a number counts as 0, leaving a single pass of the event loop.
            o.waitMs = std::atoi(v->c_str());
        } else if (a == "--shot") {
            auto v = value();
            if (!v) return std::nullopt;
            o.shot = *v;
        } else if (a.rfind("--", 0) == 0 || !o.state.empty()) {
            return std::nullopt;
        } else {
            o.state = a;
        }
    }
    if (o.state.empty()) return std::nullopt;
    return o;
}

// A left click in the card, away from its dismiss button.
void click(TreeCardView* view) {
    // The icon tile's centre is in the view's own coordinates, which the event needs; the global
    // position is derived from it. The handlers run before this returns, but the caller must
    // settle before reading a popover or a new layout.
    const QPointF at(view->layout().tile.center());
    const QPointF global = view->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

std::string colorText(const QColor& c) { return c.name(QColor::HexArgb).toStdString(); }

// Builds the report from the views as they stand now, so it has to be called after settle. Texts
// and sizes come from the computed layout, while colours, chip and selection come from the card's
// face.
json report(TreeCardColumn& column) {
    json cards = json::array();
    for (TreeCardView* v : column.views()) {
        const TreeCard& c = v->card();
        const NodeCardLayout& l = v->layout();
        // A list made up of string-and-value pairs becomes a JSON object, so each card is one
        // object in the array, in the order of the column's views.
        cards.push_back({{"key", c.key},
                         {"w", l.size.width()},
                         {"h", l.size.height()},
                         {"icon", c.face.icon.reportName()},
                         {"tile", colorText(c.face.tileBackground)},
                         {"kicker", l.kicker.text.toStdString()},
                         {"title", l.title.text.toStdString()},
                         {"meta", l.meta.text.toStdString()},
                         {"chip", c.face.chip.text},
                         {"chipKind", std::string(chipKindName(c.face.chip.kind))},
                         {"selected", c.face.selected},
                         {"dismiss", c.face.dismissible}});
    }
    // Stays null when no popover is open, so the key is present in every report and a reader can
    // test it without checking that it exists. The dialog below follows the same rule.
    json popover = nullptr;
    if (TreePopover* p = column.popover()) {
        QPushButton* stop = p->stopButton();
        popover = {{"key", p->key()},
                   {"texts", p->texts()},
                   {"stop", stop ? json(stop->text().toStdString()) : json(nullptr)}};
    }
    json dialog = nullptr;
    if (QMessageBox* d = column.stopDialog())
        dialog = {{"title", d->text().toStdString()}, {"message", d->informativeText().toStdString()}};
    return {{"cards", cards}, {"popover", popover}, {"dialog", dialog}};
}

// Draws the column, its popover and the stop dialog under one another, each grabbed on its own, so
// the picture does not depend on where the windows lie on screen. Returns false when the PNG
// cannot be saved.
bool shoot(TreeCardColumn& column, const std::string& path) {
    QImage cards = column.grab().toImage();
    QImage pop;
    if (TreePopover* p = column.popover()) pop = p->grab().toImage();
    QImage dialog;
    if (QMessageBox* d = column.stopDialog()) dialog = d->grab().toImage();
    const int width = std::max({cards.width(), pop.width(), dialog.width()});
    // An absent part is a null image, 0 wide, and adds neither height nor gap. Cards of 540x800, a
    // popover of 300x200 and a dialog of 400x150 give 540 wide and 800 + 208 + 158 = 1166 high.
    const int height =
        cards.height() + (pop.isNull() ? 0 : pop.height() + 8) + (dialog.isNull() ? 0 : dialog.height() + 8);
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    // Uses the colour main puts into the column's palette, so the strips beside and between the
    // parts match the column's background.
    out.fill(column.palette().color(QPalette::Window));
    {
        QPainter painter(&out);
        int y = 0;
        for (const QImage* part : {&cards, &pop, &dialog}) {
            if (part->isNull()) continue;
            QImage one = *part;
            // Drops the screen's scale factor on a copy, so that the part is drawn pixel for pixel
            // and covers exactly the height reserved for it.
            one.setDevicePixelRatio(1);
            painter.drawImage(QPoint(0, y), one);
            y += one.height() + 8;
        }
    }
    return out.save(QString::fromStdString(path), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // Dispatched before parse, which accepts only "cards", and before the QApplication below,
    // because runCanvas creates its own and a process may have only one at a time.
    if (argc >= 2 && std::string(argv[1]) == "canvas") return treeview::runCanvas(argc, argv);
    auto options = parse(argc, argv);
    if (!options) return usage();
    QApplication app(argc, argv);
    const Options& o = *options;

    ThemeStore::shared().setTheme(o.light ? themes::velmLight() : themes::velmDark());
    auto state = treeview::readState(o.state);
    if (!state) {
        std::fprintf(stderr, "tarnwick-tree-view: %s holds no tree state\n", o.state.c_str());
        return 1;
    }
    // Built without a source pane, unlike the canvas mode: the cards are drawn from the loaded
    // state alone and nothing here sends a line.
    AgentTreeModel model(nullptr);
    // Must precede the load; a refresh pass afterwards could replace the loaded cards.
    model.shutdown();
    if (auto loaded = loadAgentTreeJson(model, *state, o.kind); !loaded) {
        std::fprintf(stderr, "tarnwick-tree-view: %s: %s\n", o.state.c_str(), loaded.error().detail.c_str());
        return 1;
    }

    // model, cards and window are declared in order of dependence. The window is destroyed first
    // and deletes the column it owns, then the cards go, and last the model they refer to.
    AgentTreeCards cards(model);
    QScrollArea window;
    auto* column = new TreeCardColumn(cards);
    QPalette palette = column->palette();
    palette.setColor(QPalette::Window, o.light ? QColor(242, 242, 245) : QColor(24, 24, 27));
    column->setPalette(palette);
    // Makes the column paint the Window colour set above behind its cards, which shows in its grab
    // as well.
    column->setAutoFillBackground(true);
    window.setWidget(column);
    window.setWidgetResizable(false);
    window.resize(560, 900);
    window.show();
    // The first layout has to be done before a click, since click takes its position from the
    // view's layout.
    treeview::settle(50);

    // Reports an unknown key itself, so callers need only return 1 on null. The pointer is looked
    // up for every use, as handling a click may rebuild the views.
    auto viewOf = [&](const std::string& key) -> TreeCardView* {
        TreeCardView* v = column->view(key);
        if (!v) std::fprintf(stderr, "tarnwick-tree-view: no card %s\n", key.c_str());
        return v;
    };
    for (const auto& key : o.taps) {
        TreeCardView* v = viewOf(key);
        if (!v) return 1;
        click(v);
        treeview::settle(30);
    }
    if (o.stop) {
        TreeCardView* v = viewOf(*o.stop);
        if (!v) return 1;
        // An earlier --tap may have selected this process already; then its popover is up and a
        // second click is left out.
        if (cards.selectedProc() != v->card().id) click(v);
        treeview::settle(30);
        TreePopover* popover = column->popover();
        QPushButton* stop = popover ? popover->stopButton() : nullptr;
        // A card without a Stop is reported but does not end the run: the wait, the picture and
        // the final report still follow, and the status stays 0 if they succeed.
        if (!stop) {
            std::fprintf(stderr, "tarnwick-tree-view: %s offers no Stop\n", o.stop->c_str());
        } else {
            // Has to return with the dialog still open, because the code below finds and answers
            // it. Running the dialog through a blocking exec() would halt the tool here.
            stop->click();
            treeview::settle(30);
            if (QMessageBox* dialog = column->stopDialog()) {
                // Printed before the answer because the click below is expected to close the
                // dialog. With --stop and --report the output therefore holds two objects, one per
                // line, when a dialog appeared.
                if (o.report) std::cout << report(*column).dump() << std::endl;
                // Cancel goes through the dialog's escape button, the one the Esc key would press.
                // Either lookup may give null, in which case the dialog is left unanswered and
                // appears in the final picture and report if still open.
                QAbstractButton* answer = o.cancel ? dialog->escapeButton() : column->dialogStopButton();
                if (answer) answer->click();
                treeview::settle(30);
            }
        }
    }
    // Placed after the answer, so changes that follow a stop or a cancel have time to reach the
    // cards before they are drawn and reported.
    treeview::settle(o.waitMs);
    if (o.shot && !shoot(*column, *o.shot)) {
        std::fprintf(stderr, "tarnwick-tree-view: cannot write %s\n", o.shot->c_str());
        return 1;
    }
    if (o.report) std::cout << report(*column).dump() << std::endl;
    return 0;
}
