// The native flip view offscreen: the footer's overflow rule and menus, the
// shortcuts and find over the view's own bus, edits, saves, reloads, the
// close prompt, load failures and attachments.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "Quillset/Style/MarkdownEditorBus.h"
#include "Quillset/Style/NotificationHub.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/UI/Markdown/NativeFlipColours.h"
#include "Tarnwick/UI/Markdown/NativeMarkdownFlipView.h"

namespace tarnwick {
namespace {

using quillset::NativeTextView;
using quillset::NotificationHub;
using test::ScopedEnv;
using test::TempFolder;

// Several passes, so that events which queue further events are worked off too. No time is waited
// for, so results that depend on timers or the disk need qWaitFor() instead.
void drain() {
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
}

// isHidden() reads the button's own flag, while isVisible() would be false for all of them until
// the view is on screen. Entries without a button are passed over.
QStringList visibleTitles(const NativeMarkdownFlipView& view) {
    QStringList out;
    for (const auto& item : view.footerItems())
        if (item.button && !item.button->isHidden()) out << item.title;
    return out;
}

// Keeps the menu's order and leaves separators out, so the lists compared below hold the titles
// alone.
QStringList menuTitles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

// Looks at the given menu's own entries, not into submenus; for a table size the submenu has to be
// passed. Returns nullptr when no title matches exactly.
QAction* menuItem(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

// Records what is posted under one of the view's bus names.
struct BusSpy {
    // The callback holds this object's address, so a spy has to stay where it was built while it
    // is subscribed.
    BusSpy(const NativeMarkdownFlipView& view, const QString& command) {
        token = NotificationHub::shared().addObserver(view.busName(command), nullptr,
                                                      [this](const quillset::Notification& n) { posts << n.userInfo; });
    }
    // Unsubscribes before posts is destroyed, so a later notification can't write into a list that
    // is gone.
    ~BusSpy() { NotificationHub::shared().removeObserver(token); }
    NotificationHub::Token token;
    QList<QVariantMap> posts;
};

// Showing the view and working off its events in the constructor gives a test a laid-out view to
// start from. The text view is looked up at each call, since shutdown() takes it away. content()
// reads the document and not the widget, so an edit has to be drained before it is compared.
struct Shown {
    explicit Shown(const std::optional<std::string>& path, int width = 700) : view(path) {
        view.resize(width, 400);
        view.show();
        view.activateWindow();
        drain();
    }
    NativeTextView* text() { return view.textViewInHosting(); }
    QString content() { return QString::fromStdString(view.flipDocContent()); }
    NativeMarkdownFlipView view;
};

TEST(NativeFlipFooter, OverflowHidesFromTheRightEndAndTheMenuListsWhatIsHidden) {
    NativeMarkdownFlipView view(std::nullopt);
    // Before the first layout (no width) every detachable item is hidden.
    EXPECT_EQ(visibleTitles(view), (QStringList{"挿入", "取り消す", "やり直す", "その他"}));
    view.show();
    const QStringList all{"挿入",         "見出し",         "太字",           "斜体",         "取り消し線",
                          "タスクリスト", "リスト",         "番号付きリスト", "アウトデント", "インデント",
                          "引用",         "コードブロック", "リンク",         "区切り線",     "TeX フォーミュラ",
                          "取り消す",     "やり直す"};
    // Going from 537 to 536 costs two items, not one, because the "その他" button now needs room as
    // well. The pairs 507/506 and 171/170 sit on either side of a step. The insert button, undo
    // and redo stay at all widths tried.
    struct Case {
        int width;
        int shown;  // how many of `all`'s first 15 stay, the insert button first
        bool more;
    } cases[] = {{537, 15, false}, {536, 13, true}, {520, 13, true}, {507, 13, true},
                 {506, 12, true},  {171, 2, true},  {170, 1, true},  {130, 1, true}};
    for (const Case& c : cases) {
        view.resize(c.width, 300);
        QStringList expected = all.mid(0, c.shown);
        expected << "取り消す"
                 << "やり直す";
        if (c.more) expected << "その他";
        EXPECT_EQ(visibleTitles(view), expected) << c.width;
    }
    // From 141 to 170 only the first divider is back.
    view.resize(150, 300);
    // The last entry of the detach order is the last to be hidden. It is still there at 150, when
    // the insert button alone is left of the fifteen, and gone at 140.
    EXPECT_FALSE(view.footerDetachOrder().back()->isHidden());
    view.resize(140, 300);
    EXPECT_TRUE(view.footerDetachOrder().back()->isHidden());

    // At 520 thirteen of the fifteen items stay, so the menu must hold the other two in footer
    // order. At 130 it holds the fourteen after the insert button. The caller owns the menu that
    // is built.
    view.resize(520, 300);
    std::unique_ptr<QMenu> overflow(view.buildOverflowMenu());
    EXPECT_EQ(menuTitles(overflow.get()), (QStringList{"区切り線", "TeX フォーミュラ"}));
    view.resize(130, 300);
    overflow.reset(view.buildOverflowMenu());
    EXPECT_EQ(menuTitles(overflow.get()), all.mid(1, 14));
}

TEST(NativeFlipFooter, TextBuildersAndTheInsertMenu) {
    // The number gives the columns and the rows with the header counted in: 3 makes a header and
    // two empty rows under the delimiter. For 1 there is still one empty row below the header. The
    // newline in front puts the table on a line of its own.
    EXPECT_EQ(NativeMarkdownFlipView::tableMD(3),
              "\n|   |   |   |\n| --- | --- | --- |\n|   |   |   |\n|   |   |   |\n");
    EXPECT_EQ(NativeMarkdownFlipView::tableMD(1), "\n|   |\n| --- |\n|   |\n");
    // The values depend on the clock, so just their shape is matched. The first string is compared
    // with the other two from the same call, which holds at whatever time the test runs.
    const QStringList dates = NativeMarkdownFlipView::dateStrings();
    ASSERT_EQ(dates.size(), 3);
    EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d$").match(dates[1]).hasMatch()) << dates[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d$").match(dates[2]).hasMatch()) << dates[2].toStdString();
    EXPECT_EQ(dates[0], dates[1] + " " + dates[2]);

    Shown shown(std::nullopt);
    std::unique_ptr<QMenu> insert(shown.view.buildInsertMenu());
    EXPECT_EQ(menuTitles(insert.get()), (QStringList{"画像を挿入", "ファイルを挿入", "テーブルを挿入", "日付を挿入",
                                                     "動画を挿入", "TeX フォーミュラ"}));
    QMenu* tables = menuItem(insert.get(), "テーブルを挿入")->menu();
    ASSERT_TRUE(tables);
    EXPECT_EQ(menuTitles(tables), (QStringList{"2x2", "3x3", "4x4", "5x5", "6x6"}));
    // The document is empty before this, so afterwards it must equal the builder's text exactly.
    menuItem(tables, "3x3")->trigger();
    drain();
    EXPECT_EQ(shown.content(), NativeMarkdownFlipView::tableMD(3));
    std::unique_ptr<QMenu> headings(shown.view.buildHeadingsMenu());
    EXPECT_EQ(menuTitles(headings.get()).last(), "見出し 6");
}

TEST(NativeFlipView, BusNamesAreTheViewsOwn) {
    NativeMarkdownFlipView one(std::nullopt), two(std::nullopt);
    EXPECT_NE(one.busID(), two.busID());
    EXPECT_EQ(one.busID(), one.busID().toUpper());
    EXPECT_EQ(one.busName("bold"), "tw.quillset." + one.busID() + ".bold");
    EXPECT_EQ(one.documentId(), "untitled-" + one.busID());
    const quillset::MarkdownEditorBus& bus = one.bus();
    EXPECT_EQ(bus.requestNames().size(), 14u);  // 12 formatting, findQuery, findClear
    EXPECT_EQ(bus.findResults, one.busName("findResults"));
    // These names are optional and left unset on the view's bus.
    EXPECT_FALSE(bus.applyImageRequest || bus.selectionBoldDidChange || bus.findScrollToRange || bus.replaceAll);
    // The spy listens for the same command on the second view. A name without the view's id in it
    // would let the first view's post reach it.
    BusSpy spyTwo(two, "bold");
    one.postBus("bold");
    drain();
    EXPECT_TRUE(spyTwo.posts.isEmpty());
}

TEST(NativeFlipView, CtrlShortcutsPostOnTheBusOnlyFromInsideTheView) {
    Shown shown(std::nullopt);
    NativeTextView* text = shown.text();
    ASSERT_TRUE(text);
    // Has no tie to the view, so it stands for focus somewhere else in the application.
    QWidget outside;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* command;  // nullptr: not taken
        int level;
    } cases[] = {
        {Qt::Key_B, Qt::ControlModifier, "bold", 0},
        {Qt::Key_I, Qt::ControlModifier, "italic", 0},
        {Qt::Key_2, Qt::ControlModifier, "heading", 2},
        {Qt::Key_7, Qt::ControlModifier, "ul", 0},
        {Qt::Key_8, Qt::ControlModifier, "ol", 0},
        {Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, "strike", 0},
        {Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, "highlight", 0},
        {Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier, "blockquote", 0},
        {Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, nullptr, 0},
        {Qt::Key_B, Qt::ControlModifier | Qt::MetaModifier, nullptr, 0},
        {Qt::Key_B, Qt::NoModifier, nullptr, 0},
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, nullptr, 0},  // Ctrl+Shift+1
        {Qt::Key_4, Qt::ControlModifier, nullptr, 0},
        {Qt::Key_X, Qt::ControlModifier, nullptr, 0},
    };
    // Each chord is offered twice, first with the focus in the text view and then outside. One
    // post for an accepted chord shows that the second offer was refused without posting. For
    // refused chords the spy listens for "bold", which is what the B chords would have sent.
    for (const Case& c : cases) {
        const QString command = c.command ? QString::fromLatin1(c.command) : QStringLiteral("bold");
        BusSpy spy(shown.view, command);
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        EXPECT_EQ(shown.view.performKeyEquivalent(&press, text), c.command != nullptr) << c.key;
        QKeyEvent away(QEvent::KeyPress, c.key, c.mods);
        EXPECT_FALSE(shown.view.performKeyEquivalent(&away, &outside));
        drain();
        ASSERT_EQ(spy.posts.size(), c.command ? 1 : 0) << c.key;
        // Just the heading command has a level here, so a level of 0 in the table means there is
        // nothing to compare.
        if (c.level) {
            EXPECT_EQ(spy.posts[0].value("level").toInt(), c.level);
        }
    }
    // Through the text view's own key path the editor applies it (a fresh
    // view: the posts above reached the first one's editor too).
    Shown fresh(std::nullopt);
    text = fresh.text();
    ASSERT_TRUE(text);
    text->setFocus();
    text->replaceCharacters({0, 0}, "word");
    drain();
    // Ranges are a start and a length: {0, 4} covers "word", while {0, 0} in the call above is an
    // empty place at the start, which makes the replacement an insertion.
    text->setSelectedRange({0, 4});
    // Chords carry no text, as from the X server.
    const auto chord = [&](Qt::KeyboardModifiers mods) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_B, mods);
        QApplication::sendEvent(text, &press);
        drain();
    };
    chord(Qt::ControlModifier);
    EXPECT_EQ(fresh.content(), "**word**");
    // Bold is a toggle, so if this chord were taken as well the text would go back to "word" or
    // change in some other way.
    chord(Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(fresh.content(), "**word**");
}

TEST(NativeFlipView, FooterButtonsReachTheEditor) {
    Shown shown(std::nullopt);
    NativeTextView* text = shown.text();
    ASSERT_TRUE(text);
    // Runs the item's action directly instead of clicking its button, so it doesn't depend on the
    // item fitting in the footer. A title that isn't found does nothing, and the check after the
    // click then fails.
    const auto click = [&](const QString& title) {
        for (const auto& item : shown.view.footerItems())
            if (item.title == title) item.action();
        drain();
    };
    text->replaceCharacters({0, 0}, "word");
    drain();
    text->setSelectedRange({0, 4});
    click("太字");
    EXPECT_EQ(shown.content(), "**word**");
    // The second click removes the marks again, which needs the selection to have stayed on the
    // word after the first.
    click("太字");
    EXPECT_EQ(shown.content(), "word");
    BusSpy link(shown.view, "link");
    click("リンク");
    ASSERT_EQ(link.posts.size(), 1);
    EXPECT_EQ(link.posts[0].value("url"), QVariant(QString()));
    EXPECT_EQ(shown.content(), "[word]()");  // a link with an empty target
    // Snippets and undo act on the text view directly.
    text->setSelectedRange({8, 0});
    click("タスクリスト");
    EXPECT_EQ(shown.content(), "[word]()\n- [ ] ");
    // The line break and the task marker go in one undo step, and one redo brings both back.
    click("取り消す");
    EXPECT_EQ(shown.content(), "[word]()");
    click("やり直す");
    EXPECT_EQ(shown.content(), "[word]()\n- [ ] ");
}

TEST(NativeFlipView, FindRunsOverTheBusAndStepsWrapBothWays) {
    Shown shown(std::nullopt);
    shown.text()->replaceCharacters({0, 0}, "cat cat cat");
    drain();
    int count = -1;
    // An empty query has nothing to ask the editor. The completion runs inside the call, so the
    // count is checked without a wait.
    shown.view.findInDoc("", [&](int n) { count = n; });
    EXPECT_EQ(count, 0);  // at once
    shown.view.findInDoc("cat", [&](int n) { count = n; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return count == 3; }, 5000)) << count;
    std::vector<std::pair<int, int>> steps;
    const auto step = [&](int delta) {
        // Remembers the length first, so the wait ends with the answer to this step and not with
        // one already in the list.
        const size_t before = steps.size();
        shown.view.findStep(delta, [&](int i, int n) { steps.push_back({i, n}); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return steps.size() == before + 1; }, 5000));
    };
    // Indexes count from 0 and the search starts on match 0. One step forward gives 1, one back
    // gives 0, and one more back wraps to 2, the last of three.
    step(1);
    step(-1);
    step(-1);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 3}, {0, 3}, {2, 3}}));
    // Queries typed faster than the editor answers: only the last one's count is shown.
    std::vector<int> counts;
    shown.view.findInDoc("c", [&](int n) { counts.push_back(n); });
    shown.view.findInDoc("ca", [&](int n) { counts.push_back(n); });
    // "cat c" could start at 0 or at 4, but the two share the letter at 4, so the count is 1. The
    // queries "c" and "ca" would each give 3, so a list of just {1} shows that neither of their
    // completions ran.
    shown.view.findInDoc("cat c", [&](int n) { counts.push_back(n); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, 5000));
    drain();
    EXPECT_EQ(counts, std::vector<int>{1});
    // A count that is not an integer counts as no match; a later step answers at once.
    NotificationHub::shared().post(shown.view.busName("findResults"), {{"count", "three"}});
    drain();
    shown.view.findStep(1, [&](int i, int n) { steps.push_back({i, n}); });
    EXPECT_EQ(steps.back(), (std::pair<int, int>{0, 0}));
    // Once shut down no result reaches a waiting completion.
    count = -1;
    // After this the completion must stay silent even if a result comes in under the view's name,
    // so count keeps its -1. The text view is gone too, and a snippet has to be dropped without
    // touching it.
    shown.view.shutdown();
    shown.view.findInDoc("cat", [&](int n) { count = n; });
    NotificationHub::shared().post(shown.view.busName("findResults"), {{"count", 2}});
    drain();
    EXPECT_EQ(count, -1);
    EXPECT_FALSE(shown.view.textViewInHosting());
    shown.view.insertSnippet("x");  // nothing to insert into
}

TEST(NativeFlipView, EditsSavesConflictsAndReloads) {
    TempFolder data, root;
    // Has to be set before the view is built and after the folder it points to, so that the
    // emergency draft further down is written there.
    ScopedEnv env{"XDG_DATA_HOME", data.path()};
    const std::string path = root.write("n.md", "alpha\n");
    Shown shown(path);
    int changes = 0;
    shown.view.onStateChange = [&] { ++changes; };
    NativeTextView* text = shown.text();
    ASSERT_TRUE(text);
    EXPECT_EQ(shown.view.model().text(), "alpha\n");
    // A view with a file uses the path as its document id; one without uses "untitled-" and its
    // bus id.
    EXPECT_EQ(shown.view.documentId(), QString::fromStdString(path));

    // A character typed and deleted: dirty, then clean, one call each.
    text->replaceCharacters({0, 0}, "x");
    drain();
    EXPECT_TRUE(shown.view.hasUnsavedChanges());
    EXPECT_EQ(changes, 1);
    // Start 0 and length 1 with empty text is a deletion. The text equals the saved one again, and
    // that comparison, not the number of edits, makes the view clean.
    text->replaceCharacters({0, 1}, "");
    drain();
    EXPECT_FALSE(shown.view.hasUnsavedChanges());
    EXPECT_EQ(changes, 2);
    shown.view.saveNowFromUser();  // clean: nothing, no call
    EXPECT_EQ(changes, 2);

    // A real change this time, so the save has something to write; it makes the view clean and
    // updates the file.
    text->replaceCharacters({0, 0}, "# ");
    drain();
    shown.view.saveNowFromUser();
    EXPECT_FALSE(shown.view.hasUnsavedChanges());
    EXPECT_EQ(root.read("n.md"), "# alpha\n");

    // A clean view follows the disk.
    changes = 0;
    root.write("n.md", "beta\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.view.model().text() == "beta\n"; }, 5000));
    EXPECT_EQ(changes, 1);
    // The model has the new text first. The editor's own text follows once the pending events are
    // worked off, so it can't be compared before this.
    drain();
    EXPECT_EQ(text->string(), "beta\n");

    // A dirty view keeps its edits; its save conflicts into an emergency draft.
    text->replaceCharacters({0, 0}, "mine ");
    drain();
    root.write("n.md", "theirs\n");
    // Gives a change notice time to arrive. The wait shows an absence, so it can't end early.
    QTest::qWait(300);
    EXPECT_EQ(shown.content(), "mine beta\n");
    changes = 0;
    // The save compares the file with what the view last read, finds foreign text and leaves it
    // alone. The edits go to a draft marked "emergency" that names the original path, the view
    // stays dirty, and the state callback runs once.
    shown.view.saveNowFromUser();
    EXPECT_TRUE(shown.view.hasUnsavedChanges());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(root.read("n.md"), "theirs\n");
    ASSERT_TRUE(shown.view.lastEmergencyDraftID());
    const std::string draft = *shown.view.lastEmergencyDraftID();
    EXPECT_EQ(MarkdownDrafts::loadSidecar(draft)->reason, "emergency");
    EXPECT_EQ(MarkdownDrafts::loadSidecar(draft)->originalPath, path);
    EXPECT_EQ(MarkdownDrafts::loadContent(draft), "mine beta\n");
}

TEST(NativeFlipView, ClosePromptAnswers) {
    TempFolder data, root;
    ScopedEnv env{"XDG_DATA_HOME", data.path()};
    const std::string path = root.write("c.md", "one\n");
    Shown shown(path);
    int answer = 0;
    int changes = 0;
    shown.view.closePromptAnswer = [&] { return answer; };
    shown.view.onStateChange = [&] { ++changes; };
    shown.text()->replaceCharacters({0, 0}, "x");
    drain();
    // Clears the call made when the edit turned the view dirty. The count is still 0 at the end,
    // so none of the three prompts reported a state change, while a conflict in saveNowFromUser()
    // does report one.
    changes = 0;
    // The return value says whether closing may go on. Answer 2 cancels and gives false; 1 drops
    // the edits and gives true without writing; 0 saves first and gives true or false by how that
    // went.
    answer = 2;
    EXPECT_FALSE(shown.view.runFlipCloseSavePrompt());
    answer = 1;
    EXPECT_TRUE(shown.view.runFlipCloseSavePrompt());
    EXPECT_EQ(root.read("c.md"), "one\n");
    // The view is still dirty after the second prompt, so there is something to save, and now it
    // meets a changed file.
    root.write("c.md", "other\n");
    answer = 0;
    EXPECT_FALSE(shown.view.runFlipCloseSavePrompt());  // conflict: a draft, not closing
    EXPECT_TRUE(shown.view.lastEmergencyDraftID());
    EXPECT_EQ(changes, 0);
}

// In a dark theme the editor painted its own white page under text of
// 92 % white: the body text must stand at 7:1 on the page both ways, and the
// caret draw in the text colour.
TEST(NativeFlipView, PageTextAndCaretColoursFollowTheTheme) {
    struct Case {
        const char* name;
        const TerminalTheme& theme;
        QColor page;
    };
    const Case cases[] = {{"light", themes::velmLight(), QColor(Qt::white)},
                          {"dark", themes::velmDark(), QColor(30, 30, 32)}};
    // The theme store is shared by the whole process. This copy is put back after the loop, so
    // later tests start from the theme they would have had.
    const TerminalTheme before = ThemeStore::shared().theme();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the view is built, so its first colours already come from this theme.
        ThemeStore::shared().setTheme(c.theme);
        Shown shown(std::nullopt);
        NativeTextView* text = shown.text();
        ASSERT_TRUE(text);
        const NativeFlipColours colours = NativeFlipColours::forTheme(c.theme.isLight);
        EXPECT_EQ(colours.page, c.page);
        EXPECT_EQ(shown.view.palette().color(QPalette::Window), c.page);
        EXPECT_EQ(text->configuration().theme.bodyText, colours.bodyText);
        EXPECT_EQ(text->palette().color(QPalette::Text), colours.bodyText) << "the caret's colour";
        EXPECT_GE(NativeFlipColours::contrast(colours.bodyText, c.page), 7.0);

        // What is drawn: the page above the first line, and ink at 7:1 on it.
        text->replaceCharacters({0, 0}, QStringLiteral("HHHH MMMM body text"));
        drain();
        const QImage shot = shown.view.grab().toImage();
        // Turns the viewport's corner into a position in the grabbed image. The two use the same
        // units as long as one widget pixel is one image pixel.
        const QPoint origin = text->viewport()->mapTo(&shown.view, QPoint(0, 0));
        EXPECT_EQ(shot.pixelColor(origin + QPoint(text->viewport()->width() / 2, 10)), c.page);
        // Smoothed glyph edges are mixed with the page colour and have less contrast, so the
        // strongest pixel in a 300 by 90 area is taken, not a fixed one. A ratio of 1 means equal
        // colours, the lowest there can be.
        double best = 1;
        for (int y = origin.y(); y < origin.y() + 90; ++y)
            for (int x = origin.x(); x < origin.x() + 300; ++x)
                best = std::max(best, NativeFlipColours::contrast(shot.pixelColor(x, y), c.page));
        EXPECT_GE(best, 7.0) << "the strongest ink on the page";
    }
    ThemeStore::shared().setTheme(before);
}

TEST(NativeFlipView, ALoadFailureShowsAnEmptyUntitledEditorUnderALabel) {
    TempFolder root;
    // The bytes 0xff and 0xfe can't occur in UTF-8. The space after them also ends the second
    // escape; without it the "b" of "bytes" would be read as another hex digit.
    const std::string path = root.write("bad.md", std::string("ok \xff\xfe bytes\n"));
    Shown shown(path);
    ASSERT_TRUE(shown.view.loadFailureLabel());
    EXPECT_EQ(shown.view.loadFailureLabel()->text(), "File could not be read as UTF-8 (notUTF8)");
    // Giving up the path is what protects the file: a save from the empty editor has no target and
    // can't replace bytes that could not be read.
    EXPECT_FALSE(shown.view.flipDocPath());
    EXPECT_EQ(shown.content(), "");
    shown.text()->replaceCharacters({0, 0}, "typed");
    drain();
    shown.view.saveNowFromUser();  // no path: nothing written, still dirty
    EXPECT_TRUE(shown.view.hasUnsavedChanges());
    EXPECT_EQ(root.read("bad.md"), std::string("ok \xff\xfe bytes\n"));
}

TEST(NativeFlipView, AttachmentsAreCopiedBesideTheDocumentOrLinkedByPath) {
    TempFolder root;
    const std::string doc = root.write("notes/d.md", "");
    const std::string photo = root.write("pick/photo.png", "png bytes");
    const std::string clip = root.write("pick/my clip.mov", "mov");
    const std::string paper = root.write("pick/a b.tar.gz", "gz");
    {
        Shown shown(doc);
        // The same picture goes in twice. The first copy takes assets/photo.png, so the second
        // gets the name photo-2.png instead of replacing it.
        shown.view.insertAttachment("image", QString::fromStdString(photo));
        shown.view.insertAttachment("image", QString::fromStdString(photo));
        // A plain file keeps its full name as the link text, while pictures lose the extension.
        // The space is written as %20 in the target but stays a space in the text.
        shown.view.insertAttachment("file", QString::fromStdString(paper));
        drain();
        EXPECT_EQ(shown.content(),
                  "![photo](assets/photo.png)![photo](assets/photo-2.png)[a b.tar.gz](assets/a%20b.tar.gz)");
        EXPECT_EQ(root.read("notes/assets/photo-2.png"), "png bytes");
        // A copy that fails inserts nothing.
        shown.view.insertAttachment("image", QString::fromStdString(root / "pick/missing.png"));
        drain();
        // Image links start with "![" and the file link with "[" alone, so a count of 2 means that
        // the failed copy added no third picture.
        EXPECT_EQ(shown.content().count("!["), 2);
    }
    Shown untitled(std::nullopt);
    // Without a document folder there is nowhere to copy to, so the clip's full path is linked. A
    // video becomes an HTML element on a line of its own.
    untitled.view.insertAttachment("video", QString::fromStdString(clip));
    drain();
    const QString encoded = QString::fromStdString(clip).replace(" ", "%20");
    EXPECT_EQ(untitled.content(), "\n<video controls src=\"" + encoded + "\"></video>\n");
    // The panel's seam: a cancelled pick inserts nothing.
    untitled.view.choosePickedFile = [](const QString&) { return std::nullopt; };
    untitled.view.pickAttachment("image");
    drain();
    EXPECT_EQ(untitled.content(), "\n<video controls src=\"" + encoded + "\"></video>\n");
}

}  // namespace
}  // namespace tarnwick
