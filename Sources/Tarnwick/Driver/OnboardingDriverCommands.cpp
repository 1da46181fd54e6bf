// The test driver's onboarding command: "onboardingView" reads what the
// onboarding window shows (page, frame, page area, rows, buttons) in screen pixels, so
// a test presses buttons and switches with the X server's pointer. Reads only.
#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWidget>

#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/OnboardingDriverCommands.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Onboarding/OnboardingKitViews.h"
#include "Tarnwick/UI/Onboarding/OnboardingWindowController.h"

namespace tarnwick {

namespace {

using nlohmann::json;

// The one shape shared by all row kinds; what "value" holds depends on the kind: a state for
// switches, an object for permissions, a list of keys for hints, plain text for samples.
json row(const char* kind, const QString& title, json value, const QWidget& where) {
    return {{"kind", kind}, {"title", title.toStdString()}, {"value", std::move(value)}, {"rect", screenRect(where)}};
}

// The page's rows in reading order; a row's rect is its control's where it
// has one (the switch, the grant button), else the row's.
json rows(const QWidget& page) {
    // Created as an array so that a page without rows answers [] and not null.
    json out = json::array();
    // The search goes through all levels below the page and does not test visibility, so rows
    // scrolled out of view are listed as well; the caller compares their rects with "pageRect".
    for (QWidget* w : page.findChildren<QWidget*>()) {
        if (auto* p = qobject_cast<OKPermissionRow*>(w)) {
            // The grant button comes first, then the granted label; if the row has neither, its
            // own rect is used. The cast gives both branches of the conditional one pointer type.
            QWidget* control = p->grantButton() ? static_cast<QWidget*>(p->grantButton()) : p->grantedLabel();
            json value = {{"body", p->body().toStdString()}, {"granted", p->granted()}};
            out.push_back(row("permission", p->title(), value, control ? *control : *p));
        } else if (auto* toggle = qobject_cast<OKToggleRow*>(w)) {
            out.push_back(row("toggle", toggle->title(), toggle->toggle()->isChecked(), *toggle->toggle()));
        } else if (auto* consent = qobject_cast<OKConsentRow*>(w)) {
            out.push_back(row("consent", consent->title(), consent->toggle()->isChecked(), *consent->toggle()));
        } else if (auto* hint = qobject_cast<OKHintRow*>(w)) {
            // A hint has no control to press, so its rect is the whole row.
            json keys = json::array();
            for (const QString& key : hint->keys()) keys.push_back(key.toStdString());
            out.push_back(row("hint", hint->label(), keys, *hint));
        } else if (w->objectName() == QLatin1String("OnboardingSample")) {
            // Samples have no class of their own and are known by object name; one that is not a
            // label has no text to report and is left out.
            if (auto* label = qobject_cast<QLabel*>(w))
                out.push_back(row("sample", {}, label->text().toStdString(), *w));
        }
    }
    return out;
}

// The page's wrapped texts that are cut (shorter than their lines need) or
// whose last line holds one symbol alone.
json labelFaults(const QWidget& page) {
    // Two separate lists, since one label can appear in both.
    json clipped = json::array();
    json lone = json::array();
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
        // The height the text needs at the label's present width: a text needing 54 px in a label
        // 36 px tall is listed as clipped.
        const int need = label->heightForWidth(label->width());
        if (need > label->height()) clipped.push_back(label->text().toStdString());
        // The label does not tell where its lines break, so the text is wrapped again here with
        // the same font, alignment and width.
        QTextLayout layout(label->text(), label->font());
        QTextOption option(label->alignment());
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        QString last;
        // Each line needs its width before the next one is created, because the width decides
        // where it ends and the next begins. The counter rises once per valid line, and "last" is
        // left holding the final line's text.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++lines) {
            line.setLineWidth(label->contentsRect().width());
            // Trimmed so that a space or line break at the end does not count as a second symbol.
            last = label->text().mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // Compares the end of the first grapheme with the text's length: "a" gives 1 and 1 and is
        // alone, "ab" gives 1 and 2 and is not. A symbol made of two UTF-16 units gives 2 and 2,
        // so it still counts as one. Texts of a single line are not reported.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, last);
        if (lines > 1 && !last.isEmpty() && graphemes.toNextBoundary() == last.size())
            lone.push_back(label->text().toStdString());
    }
    return {{"clipped", clipped}, {"loneLastWord", lone}};
}

// Takes every visible button in the window, not just the page's; disabled ones stay in the list
// with "enabled" false, so a test can wait for one to become usable.
json buttons(const QWidget& window) {
    json out = json::array();
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        out.push_back({{"title", b->text().toStdString()}, {"enabled", b->isEnabled()}, {"rect", screenRect(*b)}});
    }
    return out;
}

// Each link of the chain may be missing, and a null passes down to the last test, so a window not
// made yet and a hidden one give the same short answer.
json onboardingView(const json&) {
    OnboardingWindowController* controller = OnboardingWindowController::existing();
    OnboardingKitController* kit = controller ? controller->kit() : nullptr;
    QWidget* window = kit ? kit->window() : nullptr;
    OKRootView* root = kit ? kit->rootView() : nullptr;
    if (!window || !root || !window->isVisible()) return {{"visible", false}};
    // "frame" includes the window manager's border and title bar, while "content" starts at the
    // window's own top left corner.
    const QRect frame = window->frameGeometry();
    const QPoint content = window->mapToGlobal(QPoint(0, 0));
    return {{"visible", true},
            {"page", root->index()},
            {"count", root->count()},
            {"frame", json::array({frame.x(), frame.y(), frame.width(), frame.height()})},
            {"content", json::array({content.x(), content.y(), window->width(), window->height()})},
            {"waiting", root->waitingForGrant()},
            {"scrolls", root->scrolls()},
            {"scrollBar", root->pageArea()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn},
            // The part of the page on screen: rows outside it need scrolling.
            {"pageRect", screenRect(*root->pageArea()->viewport())},
            {"rows", root->page() ? rows(*root->page()) : json::array()},
            {"labels", root->page() ? labelFaults(*root->page()) : json::object()},
            {"buttons", buttons(*window)}};
}

}  // namespace

void registerOnboardingCommands(TestDriver& driver) { driver.registerCommand("onboardingView", onboardingView); }

}  // namespace tarnwick
