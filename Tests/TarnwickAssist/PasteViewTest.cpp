// Pasting, dropping, auto-copy and the right-click menu of the assisted
// view, offscreen and without a program: what the view would send is
// recorded, and the view waits for a program that never starts.
#include <QAction>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Ansiloom/View/KeyInput.h"
#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Keys/KeyTable.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Terminal/Features/ContextMenu/PaneContextMenu.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateAnchor.h"
#include "Tarnwick/UI/Terminal/Features/Paste/PasteFeature.h"
#include "Tarnwick/UI/Terminal/Features/Paste/SelectionAutoCopy.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/MainMenu.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr int waitMs = 5000;

// A window holding a view whose input is recorded instead of sent.
struct Harness {
    // The window owns the view through its parent. The callback appends to this harness's string,
    // so a test can compare the exact bytes the view would have sent and see when it sent none.
    Harness() {
        auto* layout = new QVBoxLayout(&window);
        view = new SuggestingTerminalView(&window);
        layout->addWidget(view);
        window.resize(800, 400);
        window.show();
        view->awaitProcess();
        view->callbacks().onUserInput = [this](std::span<const std::uint8_t> data) {
            sent.append(data.begin(), data.end());
        };
    }
    // Feeding finishes later, through the event loop, so this waits for the callback. Without the
    // wait a test could act on a screen or a terminal mode that is not there yet.
    void feed(const std::string& text) {
        bool parsed = false;
        view->feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, [&] { parsed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return parsed; }, waitMs));
    }
    // Ctrl+Shift+V through the key path; true when a feature took it.
    bool pasteChord() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, "\x16");
        return view->handleKey(&press);
    }
    // Null while no question is open. A closed box goes away only after its click has returned, so
    // tests wait for null before they open another; otherwise they could find the old box.
    QMessageBox* question() { return window.findChild<QMessageBox*>("pasteQuestion"); }

    QWidget window;
    SuggestingTerminalView* view = nullptr;
    std::string sent;
};

// Continues one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int count(const std::string& text, std::string_view part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(PasteViewTest, SeveralLinesAskFirstAndPasteTheTextTakenAtTheKey) {
    Harness h;
    h.feed("\x1b[?2004h");  // bracketed paste on
    QApplication::clipboard()->setText("echo a\necho b\n");
    EXPECT_TRUE(h.pasteChord());
    QMessageBox* box = h.question();
    ASSERT_NE(box, nullptr);
    // The line feed at the end opens a third, empty line: "echo a", "echo b" and "".
    EXPECT_EQ(box->text(), "Paste 3 lines of text?");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->defaultButton()->objectName(), "paste.confirm");
    EXPECT_EQ(box->buttons().size(), 2);
    // While the question is open nothing has been sent, not even the mark that opens a bracketed
    // paste.
    EXPECT_TRUE(h.sent.empty());

    // Cancel (Escape's button) pastes nothing.
    box->escapeButton()->click();
    EXPECT_TRUE(h.sent.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.question() == nullptr; }, waitMs));

    // Confirming pastes the text of the key press, once, bracketed, even
    // though the clipboard changed meanwhile.
    EXPECT_TRUE(h.pasteChord());
    ASSERT_NE(h.question(), nullptr);
    // Changed while the question is open: a paste that read the clipboard again on confirming
    // would send this text instead.
    QApplication::clipboard()->setText("something else");
    h.question()->findChild<QPushButton*>("paste.confirm")->click();
    EXPECT_EQ(count(h.sent, "\x1b[200~"), 1);
    EXPECT_EQ(count(h.sent, "\x1b[201~"), 1);
    EXPECT_NE(h.sent.find("echo a"), std::string::npos);
    EXPECT_NE(h.sent.find("echo b"), std::string::npos);
    EXPECT_EQ(h.sent.find("something else"), std::string::npos);
}

TEST(PasteViewTest, WhenThePasteChordAsks) {
    // The column asks is also the expected result of the key handler. When no question is needed
    // the feature does not take the chord, and the text is not sent from here.
    struct Case {
        const char* name;
        std::string clip;
        bool confirmSetting;
        bool asks;
    };
    const Case cases[] = {
        {"line feeds", "echo a\necho b", true, true},
        // The shell would run each line as it arrives.
        {"carriage returns alone", "echo a\recho b", true, true},
        {"one line", "echo a", true, false},
        {"setting off", "echo a\necho b", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Written for every row, so that no row depends on the setting left by the one before it.
        AppSettings::writeBool("confirmPaste", c.confirmSetting);
        QApplication::clipboard()->setText(QString::fromStdString(c.clip));
        EXPECT_EQ(h.pasteChord(), c.asks);
        EXPECT_EQ(h.question() != nullptr, c.asks);
        EXPECT_TRUE(h.sent.empty());  // without the question the menu's Paste pastes
    }
    // The setting outlives the harness, so it is turned on again for later tests.
    AppSettings::writeBool("confirmPaste", true);
}

TEST(PasteViewTest, QuestionShowsTheFirst200Characters) {
    Harness h;
    // With the line feed in front and "yz" behind, this makes 1 + 198 + 2 = 201 characters. The
    // first 200 end at "y", and an ellipsis takes the place of "z". The line feed in front also
    // explains the count of 2 lines, the first being empty.
    const std::string head(198, 'x');
    h.view->feature<PasteFeature>().confirmMultilinePaste("\n" + head + "yz");  // 201 characters
    ASSERT_NE(h.question(), nullptr);
    EXPECT_EQ(h.question()->text(), "Paste 2 lines of text?");
    EXPECT_EQ(h.question()->informativeText(), QString::fromStdString("\n" + head + "y") + QChar(0x2026));
    h.question()->escapeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.question() == nullptr; }, waitMs));
    // One character fewer is exactly the limit, so the text is shown whole and without an
    // ellipsis.
    h.view->feature<PasteFeature>().confirmMultilinePaste("\n" + head + "y");  // exactly 200
    ASSERT_NE(h.question(), nullptr);
    EXPECT_EQ(h.question()->informativeText(), QString::fromStdString("\n" + head + "y"));
}

TEST(PasteViewTest, DroppedFilesTypeQuotedPaths) {
    Harness h;
    EXPECT_TRUE(
        h.view->feature<PasteFeature>().dropFiles({QUrl::fromLocalFile("A/a.txt"), QUrl::fromLocalFile("A/b c.txt")}));
    // Each path is quoted by itself, so the space in "b c.txt" does not split it, and one space
    // separates the two. No line end follows, so the shell would not run anything yet.
    EXPECT_EQ(h.sent, "'A/a.txt' 'A/b c.txt'");
    // Emptied so that the check after the refused drops sees only what they sent. One bad name
    // refuses the whole drop: "/tmp/ok" is not typed either.
    h.sent.clear();
    // A line feed in a name would end the line: nothing is typed.
    EXPECT_FALSE(
        h.view->feature<PasteFeature>().dropFiles({QUrl::fromLocalFile("/tmp/ok"), QUrl::fromLocalFile("/tmp/a\nb")}));
    // A web address is not a local file and has no path to type.
    EXPECT_FALSE(h.view->feature<PasteFeature>().dropFiles({QUrl("https://example.com/x")}));
    EXPECT_TRUE(h.sent.empty());

    QWidget panel;
    // The mark is a dynamic property on the widget that is passed in. With it a drop leaves the
    // window as it is; an ordinary window is activated.
    panel.setProperty(viewportPanelProperty, true);
    EXPECT_FALSE(PasteFeature::dropActivatesWindow(&panel));
    EXPECT_TRUE(PasteFeature::dropActivatesWindow(&h.window));
}

TEST(PasteViewTest, ShouldWriteSelection) {
    using S = std::optional<std::string>;
    struct Case {
        const char* name;
        // The selection, the text now on the clipboard and the text copied automatically last
        // time. Null means there is none, which differs from an empty string.
        S selection, current, last;
        bool writes;
    };
    // A selection equal to the last automatic copy is not written again, even if the clipboard has
    // changed since: with "alpha" selected and copied last, "other" stays. In the last row "alpha"
    // differs from both values and is written.
    const Case cases[] = {
        {"nothing selected", std::nullopt, "x", std::nullopt, false},
        {"empty selection", "", std::nullopt, std::nullopt, false},
        {"copied last time", "alpha", "other", "alpha", false},
        {"clipboard empty", "alpha", std::nullopt, std::nullopt, true},
        {"clipboard holds it", "alpha", "alpha", std::nullopt, false},
        {"clipboard holds other text", "alpha", "beta", "beta", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectionAutoCopy::shouldWriteSelection(c.selection, c.current, c.last), c.writes);
    }
}

TEST(PasteViewTest, SelectionCopiesItselfOncePerGestureOrPause) {
    Harness h;
    h.feed("alpha beta");
    QClipboard* clipboard = QApplication::clipboard();
    // Set before the signal is connected, so this write is not counted.
    clipboard->setText("old");
    int writes = 0;
    // Scoped to the test: the clipboard outlives it, and a later test's
    // writes would otherwise count into this stack frame long gone.
    QObject scope;
    QObject::connect(clipboard, &QClipboard::dataChanged, &scope, [&] { ++writes; });
    SelectionAutoCopy& copy = h.view->feature<SelectionAutoCopy>();

    // During a gesture nothing is written until the button comes up.
    copy.gestureBegan();
    h.view->selectAll();
    // Selecting takes effect later, so the test waits until the view reports a selection before it
    // announces a change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->selectionActive(); }, waitMs));
    h.view->selectionChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboard->text(), "old");
    EXPECT_FALSE(copy.debouncePending());
    copy.gestureEnded();
    // Only the start is compared, because selecting everything may take in more of the screen than
    // the fed text.
    EXPECT_TRUE(clipboard->text().startsWith("alpha beta"));
    EXPECT_EQ(writes, 1);

    // Deselecting forgets the copy; selecting again and changing it once
    // more within the quarter second writes once, when it has passed.
    clipboard->setText("old");
    h.view->selectNone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.view->selectionActive(); }, waitMs));
    QCoreApplication::processEvents();
    // If the last copy were still remembered, selecting the same text again would count as already
    // copied and nothing would be written.
    EXPECT_FALSE(copy.lastAutoCopied());
    // Setting the clipboard to "old" raised the counter too, so it starts again from zero here.
    writes = 0;
    h.view->selectAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->selectionActive(); }, waitMs));
    h.view->selectionChanged();
    EXPECT_TRUE(copy.debouncePending());
    // The clipboard changes only when the pause is over, so this wait is what lets the timer run
    // out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->text() != "old"; }, waitMs));
    EXPECT_TRUE(clipboard->text().startsWith("alpha beta"));
    EXPECT_EQ(writes, 1);

    // The same text again is not rewritten; with the setting off nothing is.
    writes = 0;
    // The selection still equals the last automatic copy, so the end of this gesture finds nothing
    // new to write.
    copy.gestureBegan();
    copy.selectionChanged();
    copy.gestureEnded();
    EXPECT_EQ(writes, 0);
    AppSettings::writeBool("autoCopy", false);
    clipboard->setText("old");
    writes = 0;
    copy.gestureBegan();
    copy.selectionChanged();
    copy.gestureEnded();
    // The gesture has ended, so this change would take the timer's path. With the setting off the
    // timer is not even started.
    copy.selectionChanged();
    EXPECT_FALSE(copy.debouncePending());
    EXPECT_EQ(writes, 0);
    AppSettings::writeBool("autoCopy", true);
}

TEST(PasteViewTest, ScrollBurstFollowsUpOnce) {
    Harness h;
    // Compared as a difference, since showing the view may already have run follow-ups.
    const int before = h.view->scrollFollowUpsRun();
    // The event loop does not run between the five calls, so they arrive as one burst.
    for (int i = 0; i < 5; ++i) h.view->viewDelegate().scrolled(*h.view, 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->scrollFollowUpsRun() > before; }, waitMs));
    // Gives a second follow-up that might be queued the chance to run; without it the count could
    // be read too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.view->scrollFollowUpsRun(), before + 1);
}

TEST(PasteViewTest, SidewaysWheelClampsToTheDocument) {
    QScrollArea area;
    area.resize(300, 200);
    auto* view = new SuggestingTerminalView;
    // Wider than the 300 pixels of the scroll area, which forces a horizontal range to scroll in.
    view->setMinimumWidth(700);
    area.setWidget(view);
    area.setWidgetResizable(true);
    area.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.horizontalScrollBar()->maximum() > 0; }, waitMs));
    // The farthest scroll position: the width of the view minus the part of it that is visible.
    const int most = view->width() - area.viewport()->width();
    // Sends one horizontal wheel event and returns the scroll position after it. sendEvent()
    // delivers at once, so no wait is needed. The position carries over from call to call: 0, then
    // 100, then the maximum, then 30 less; a positive dx moves back towards the left edge.
    auto swipe = [&](int dx) {
        QWheelEvent event(QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), QPoint(dx, 0), QPoint(dx, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        return area.horizontalScrollBar()->value();
    };
    EXPECT_EQ(swipe(50), 0);        // at the left edge already
    EXPECT_EQ(swipe(-100), 100);    // content moves left
    EXPECT_EQ(swipe(-5000), most);  // stops at document minus clip width
    EXPECT_EQ(swipe(30), most - 30);
}

// Stands in for the window: answers some pane commands by name.
class FakeWindow : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> calls;
public Q_SLOTS:
    // These are slots so that they can be called by name through Qt's meta-object system. Each
    // call is noted down, which shows both that it arrived and in which order.
    void splitRight() { calls.push_back("splitRight"); }
    void clearBuffer() { calls.push_back("clearBuffer"); }
    void performFindPanelAction(int tag) { calls.push_back("find " + std::to_string(tag)); }
};

// Holds copies of an action's values, so a row stays readable after its menu has been deleted.
struct MenuRow {
    std::string selector;
    QString title;
    bool enabled;
    QString shortcut;
};

// Separators are left out, so positions and counts in the tests refer to real entries only. The
// portable text form keeps shortcuts the same whatever the platform's own notation is.
std::vector<MenuRow> rows(const QMenu& menu) {
    std::vector<MenuRow> out;
    for (QAction* a : menu.actions())
        if (!a->isSeparator())
            out.push_back({a->objectName().toStdString(), a->text(), a->isEnabled(),
                           a->shortcut().toString(QKeySequence::PortableText)});
    return out;
}

// Points into the given vector and is valid only as long as that lives; null if no row has the
// selector. With a temporary vector the result has to be used within the same statement.
const MenuRow* row(const std::vector<MenuRow>& all, const std::string& selector) {
    for (const MenuRow& r : all)
        if (r.selector == selector) return &r;
    return nullptr;
}

TEST(PasteViewTest, ContextMenuForThePoint) {
    FakeWindow window;
    QObject view;
    std::vector<std::string> handled;
    PaneContextMenu::Handlers handlers;
    handlers.view = &view;
    // Each handler reads its argument from the action's data, so the log also shows that the menu
    // stored the full value there and not the shortened title.
    handlers.quickLookFile = [&](QAction* a) {
        handled.push_back("quickLook " + a->data().toUrl().toLocalFile().toStdString());
    };
    handlers.openLink = [&](QAction* a) { handled.push_back("open " + a->data().toUrl().toString().toStdString()); };
    handlers.lookUp = [&](QAction*) { handled.push_back("lookUp"); };
    handlers.rerunCommand = [&](QAction* a) { handled.push_back("rerun " + a->data().toString().toStdString()); };
    // Tells the menu which object answers a command. Null means that nobody does, and the entry is
    // then disabled, as "splitDown:" shows below.
    const PaneContextMenu::Responder responder = [&](const std::string& selector, bool) -> QObject* {
        if (selector == "copy:" || selector == "paste:" || selector == "selectAll:") return &view;
        if (selector == "splitRight:" || selector == "clearBuffer:" || selector == "performFindPanelAction:")
            return &window;
        return nullptr;
    };
    const QString ellipsis(QChar(0x2026));

    struct Case {
        const char* name;
        PaneContextMenu::Point point;
        std::vector<std::pair<std::string, QString>> items;  // the point's items, in order
        bool hint;
    };
    // Has both a file and a word to look up. The expected entries are the file's alone, so the
    // file takes precedence and the text "ignored" appears nowhere.
    PaneContextMenu::Point file;
    file.quickLookFile = "/work/notes.md";
    file.builtinMarkdown = true;
    file.lookUp = std::pair{QString("ignored"), QPointF()};
    // Both texts are one character over their limits: 25 letters are shown as 24 and an ellipsis,
    // and the command's 31 as 30 and an ellipsis.
    PaneContextMenu::Point word;
    word.lookUp = std::pair{QString(25, 'w'), QPointF(3, 4)};
    word.link = links::LinkTarget{"example.com", {links::LinkURL::Kind::web, "https://example.com"}};
    word.rerunCommand = std::string(31, 'c');
    word.mouseCaptured = true;
    // With the mouse captured but text already selected, the hint is not shown.
    PaneContextMenu::Point captureWithSelection;
    captureWithSelection.mouseCaptured = true;
    captureWithSelection.selectionActive = true;
    const Case cases[] = {
        {"a file",
         file,
         {{"quickLookFileFromMenu:", "Preview “notes.md”"},
          {"openLinkFromMenu:", "Open “notes.md”"},
          {"openMarkdownFromMenu:", "Open “notes.md” in Markdown Pane"}},
         false},
        {"a word, a link and a command",
         word,
         {{"lookUpFromMenu:", "Look Up “" + QString(24, 'w') + ellipsis + "”"},
          {"openLinkFromMenu:", "Open “example.com”"},
          {"rerunCommandFromMenu:", "Run “" + QString(30, 'c') + ellipsis + "” Again"}},
         true},
        {"mouse captured but a selection", captureWithSelection, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without a parent, so the test owns the menu and deletes it at the end of each row.
        std::unique_ptr<QMenu> menu(PaneContextMenu::build(c.point, handlers, responder, nullptr));
        const auto all = rows(*menu);
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[0].selector, "copy:");
        // Copy is enabled only when the point reports a selection, although the responder answers
        // for it in every row.
        EXPECT_EQ(all[0].enabled, c.point.selectionActive);
        EXPECT_EQ(all[1].selector, "paste:");
        EXPECT_EQ(all[2].selector, "selectAll:");
        EXPECT_EQ(all[3].selector == "mouseCapturedHint", c.hint);
        if (c.hint) EXPECT_FALSE(all[3].enabled);
        // The hint takes the place after the three editing entries and moves the point's own
        // entries from index 3 to 4.
        const std::size_t first = c.hint ? 4 : 3;
        // The tail always has 7 entries. For the word that makes 4 + 3 + 7 = 14, for the file 3 +
        // 3 + 7 = 13, and for the captured mouse with a selection 3 + 0 + 7 = 10. A new entry in
        // the tail changes this number.
        ASSERT_EQ(all.size(), first + c.items.size() + 7);
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(all[first + i].selector, c.items[i].first);
            EXPECT_EQ(all[first + i].title, c.items[i].second);
        }
        // The fixed tail, enabled where the fake window answers.
        EXPECT_TRUE(row(all, "performFindPanelAction:")->enabled);
        EXPECT_TRUE(row(all, "clearBuffer:")->enabled);
        EXPECT_TRUE(row(all, "splitRight:")->enabled);
        EXPECT_FALSE(row(all, "splitDown:")->enabled);
        EXPECT_FALSE(row(all, "showCommandPalette:")->enabled);
        EXPECT_EQ(row(all, "splitRight:")->shortcut, "Ctrl+Shift+D");
    }

    // The file's Markdown item is off until something opens Markdown panes.
    std::unique_ptr<QMenu> fileMenu(PaneContextMenu::build(file, handlers, responder, nullptr));
    // The responder above has no answer for this selector, and no handler was set for it.
    EXPECT_FALSE(row(rows(*fileMenu), "openMarkdownFromMenu:")->enabled);
    // The hint is the chord the terminal view itself answers with a preview.
    EXPECT_EQ(row(rows(*fileMenu), "quickLookFileFromMenu:")->shortcut, "Ctrl+Shift+L");
    // The menu only displays this chord, while the terminal view recognises it by its own rule.
    // The comparison fails if one of them changes without the other.
    const QKeyCombination hinted = MainMenu::sequence(lookUpChord())[0];
    EXPECT_EQ(ansiloom::view::viewShortcut(hinted.key(), hinted.keyboardModifiers()),
              ansiloom::view::ViewShortcut::lookUp);

    // Choosing items: the view's own run at once, named ones after the menu.
    std::unique_ptr<QMenu> menu(PaneContextMenu::build(word, handlers, responder, nullptr));
    // Triggers the chosen entries in menu order. The handlers have already run when the loop ends,
    // so their log is compared without waiting.
    for (QAction* a : menu->actions())
        if (a->objectName() == "rerunCommandFromMenu:" || a->objectName() == "splitRight:" ||
            a->objectName() == "performFindPanelAction:" || a->objectName() == "lookUpFromMenu:")
            a->trigger();
    EXPECT_EQ(handled, (std::vector<std::string>{"lookUp", "rerun " + std::string(31, 'c')}));
    // Commands for the window are delivered later through the event loop, so the test waits for
    // both. The 1 in "find 1" is the tag passed along with the find command.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.calls.size() == 2; }, waitMs));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"find 1", "splitRight"}));
}

TEST(PasteViewTest, ContextMenuShowsTheBindingInForce) {
    std::vector<KeyBindings::Item> items(1);
    items[0].selector = "splitRight:";
    items[0].title = "Split Right";
    // The chord the command has by default, before any override.
    items[0].built = KeyChord{"d", KeyChord::command};
    KeyBindings::registerAndApply(items, true);
    // The override is set between the two registrations, and the second one applies it to the same
    // items.
    KeyBindings::setOverride("splitRight:", KeyChord{"e", KeyChord::command | KeyChord::alt});
    KeyBindings::registerAndApply(items, false);
    // The default chord is passed as well, yet the override is returned: the menu shows what the
    // key really does now, not what it was built with.
    EXPECT_EQ(PaneContextMenu::chordFor("splitRight:", 0, KeyChord{"d", KeyChord::command}),
              (KeyChord{"e", KeyChord::command | KeyChord::alt}));
    // Bindings are held for the whole process. Without this cleanup other menu tests would see the
    // changed chord for "splitRight:".
    KeyBindings::removeAllOverrides();
    KeyBindings::resetForTesting();
}

}  // namespace
}  // namespace tarnwick

#include "PasteViewTest.moc"
