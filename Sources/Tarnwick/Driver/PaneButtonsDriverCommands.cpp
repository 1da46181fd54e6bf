// The test driver's pane button commands: "paneButtons" (each floating and
// header button of a pane: shown, screen frame, active, tooltip, icon; the
// header's, the preview chip's and the broadcast chip's frames, and its
// title's and subtitle's texts as drawn with their frames),
// "paneButtonTap" (taps one by name) and "codeFlip" (flips a terminal pane
// to its code editor or back, optionally opening a file in it).
#include <QToolButton>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Controls/HeaderChipView.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Panes/PaneButtons.h"
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"
#include "Tarnwick/UI/Panes/PaneHeaderTexts.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// The one table of names behind both "paneButtons" and "paneButtonTap". Null covers a pane without
// buttons, an unknown name and a button the pane does not have.
QToolButton* buttonNamed(Pane& pane, const std::string& name) {
    auto* b = PaneButtons::of(pane);
    if (!b) return nullptr;
    if (name == "tree") return b->tree;
    if (name == "git") return b->git;
    // The wide button belongs to the terminal and not to the button set, so a pane without a
    // terminal has none.
    if (name == "wide") return pane.terminal() ? pane.terminal()->wide().button() : nullptr;
    if (name == "code") return b->code;
    if (name == "svg") return b->svg;
    if (name == "maximize") return b->maximize;
    // Looked up by object name among the header's children; without a header the name falls
    // through to null.
    if (name == "close" && b->header) return b->header->findChild<QToolButton*>(QStringLiteral("closeButton"));
    return nullptr;
}

json paneButtons(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    auto* b = PaneButtons::of(*pane);
    json out = json::object();
    for (const char* name : {"tree", "git", "wide", "code", "svg", "maximize", "close"}) {
        QToolButton* button = buttonNamed(*pane, name);
        // A button the pane lacks gets no entry from this loop, which differs from one that exists
        // but is hidden: that one has "shown" false.
        if (!button) continue;
        const QRect frame(button->mapToGlobal(QPoint(0, 0)), button->size());
        // isHidden() tells the button's own state: it stays false for a button that is out of
        // sight just because a parent is hidden.
        json entry = {{"shown", !button->isHidden()},
                      {"frame", {frame.x(), frame.y(), frame.width(), frame.height()}},
                      {"tooltip", button->toolTip().toStdString()}};
        // Buttons of other classes have no active state, so the key is left out for them instead
        // of being false.
        if (auto* floating = qobject_cast<FloatingPaneButton*>(button)) entry["active"] = floating->active();
        out[name] = entry;
    }
    // Indexing creates a missing entry, so "code" and "maximize" can appear with an icon alone
    // when the loop found no such button.
    if (b) {
        out["code"]["icon"] = b->codeIcon;
        out["maximize"]["icon"] = b->maximizeIcon;
    }
    const CodeEditor* flip = TerminalCodeFlip::editorOf(*pane);
    // A missing chip and a hidden one both answer null, so a non-null chip is one that is not
    // hidden.
    const auto chip = [](HeaderChipView* c) -> json {
        if (!c || c->isHidden()) return nullptr;
        const QRect frame(c->mapToGlobal(QPoint(0, 0)), c->size());
        return {{"text", c->text().toStdString()}, {"frame", {frame.x(), frame.y(), frame.width(), frame.height()}}};
    };
    // Both stay null for a pane without a header; a header without the text widget still reports
    // its frame, with "headerTexts" null.
    json header = nullptr;
    json headerTexts = nullptr;
    if (b && b->header) {
        const QRect frame(b->header->mapToGlobal(QPoint(0, 0)), b->header->size());
        header = {frame.x(), frame.y(), frame.width(), frame.height()};
        if (const auto* texts = b->header->findChild<PaneHeaderTexts*>()) {
            // "text" is what the widget draws and "full" is what it was given, so a test sees a
            // shortened title or subtitle by comparing them.
            const auto text = [](QWidget* w, const QString& shown, const QString& full) -> json {
                const QRect f(w->mapToGlobal(QPoint(0, 0)), w->size());
                return {{"text", shown.toStdString()},
                        {"full", full.toStdString()},
                        {"frame", {f.x(), f.y(), f.width(), f.height()}}};
            };
            headerTexts = {
                {"title", text(texts->titleLabel(), texts->titleLabel()->text(), texts->title())},
                {"subtitle", text(texts->subtitle(), texts->subtitle()->shownText(), texts->subtitle()->plainText())}};
        }
    }
    // "flipRoot" is null while there is no flip editor. "terminalHidden" is true for a pane with
    // no terminal view at all, as well as for one whose engine view is hidden.
    return {{"ok", true},
            {"buttons", out},
            {"header", header},
            {"headerTexts", headerTexts},
            {"previewChip", chip(pane->chips().previewChip())},
            {"broadcastChip", chip(pane->chips().broadcastChip())},
            {"codeFlipped", TerminalCodeFlip::shown(*pane)},
            {"flipRoot", flip ? json(flip->rootPath()) : json(nullptr)},
            {"terminalHidden",
             TerminalPaneBody::viewOf(*pane) ? engineView(TerminalPaneBody::viewOf(*pane))->isHidden() : true}};
}

// Runs the button's own click code. Qt ignores click() on a disabled button, and visibility is not
// tested, so "ok" says that the button was found, not that anything happened.
json paneButtonTap(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    const auto name = field::string(request, "button");
    QToolButton* button = name ? buttonNamed(*pane, *name) : nullptr;
    if (!button) return field::error("button not found");
    button->click();
    return {{"ok", true}};
}

// "on" is required even when the request is about opening a file. The reply reports the state read
// back from the pane, since a pane without a code flip ignores the request.
json codeFlip(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    const auto on = field::boolean(request, "on");
    if (!on) return field::error("on required");
    if (TerminalCodeFlip* flip = TerminalCodeFlip::of(*pane)) flip->set(*on);
    // "open": a file for the flip editor, as its tree would open it.
    if (const auto path = field::string(request, "open")) {
        // Looked up after the flip, so an editor that the flip brought up is found. If there is
        // none the error is returned, but the flip above has already been applied.
        CodeEditor* editor = TerminalCodeFlip::editorOf(*pane);
        if (!editor) return field::error("no flip editor");
        editor->openFile(*path, true, false);
    }
    return {{"ok", true}, {"codeFlipped", TerminalCodeFlip::shown(*pane)}};
}

}  // namespace

void registerPaneButtonCommands(TestDriver& driver) {
    driver.registerCommand("paneButtons", paneButtons);
    driver.registerCommand("paneButtonTap", paneButtonTap);
    driver.registerCommand("codeFlip", codeFlip);
}

}  // namespace tarnwick
