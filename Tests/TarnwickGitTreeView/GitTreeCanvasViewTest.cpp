// The canvas widget offscreen over scripted repositories: size reporting
// under zoom, cards and their popovers, file diffs, the working-tree
// popover, the reset confirmation (cancelled, confirmed, failing) and a
// checkpoint dot with its restore.
#include "Tarnwick/UI/GitTree/GitTreeCanvasView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ScriptedRepo.h"
#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/GitTree/GitTreeModel.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/GitTree/GitTreeItems.h"
#include "Tarnwick/UI/GitTree/GitTreePopovers.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::waitUntil;

// Delivers press and release directly, so the widget's handlers have run when this returns; work
// they queue still needs settle. On a null target the ASSERT leaves only this function and the
// calling test goes on.
void click(QWidget* target) {
    ASSERT_NE(target, nullptr);
    const QPoint at = target->rect().center();
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // On release the button that changed is the left one, while the set of buttons still held is
    // already empty, as Qt reports it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Null when no modal widget is active or the active one is not a message box, so tests also use it
// to check that no dialog is open.
QMessageBox* dialog() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Finds the button by its visible text, which depends on SetUp fixing the language to English.
// Returning with the click skips the FAIL that reports a missing button.
void press(const std::string& text) {
    QMessageBox* box = dialog();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
        if (b->text().toStdString() == text) return b->click();
    FAIL() << "no button " << text;
}

// Matches substrings, so a test need not know the full text of a label or a diff line. An empty
// list gives false.
bool contains(const json& texts, const std::string& text) {
    for (const auto& t : texts)
        if (t.get<std::string>().find(text) != std::string::npos) return true;
    return false;
}

// Each test has its own repository, store, model and canvas. A test first scripts the repository,
// then calls open, clicks items by id and reads the outcome from report(), a JSON snapshot that
// has to be taken again after each change.
class GitTreeCanvasViewTest : public testing::Test {
protected:
    // The language and the tree settings are shared objects that outlive a test, so known values
    // are set before each one. The extra commit gives HEAD a parent to reset to and a message with
    // a body.
    void SetUp() override {
        L10n::shared().apply("en", false);
        TreeSettings::git().setZoom(1);
        TreeSettings::git().setShowCheckpoints(true);
        repo.run("printf 'x\\n' > b.txt && git add b.txt && git commit -qm 'two files' -m 'Why: both.'");
    }
    // The canvas goes first, while the model and the heard list it was built on still exist; the
    // fixture's members are destroyed only after this. The dialog is looked up after the delete,
    // so a box destroyed with the canvas is not touched, and one left by a failed test does not
    // stay modal into the next.
    void TearDown() override {
        delete canvas;
        if (QMessageBox* box = dialog()) box->close();
    }
    void open() {
        GitTreeModel::Services s;
        s.store = &store;
        // An interval far longer than any wait here, with file watching off, keeps a test from
        // being disturbed by refreshes it did not cause.
        s.interval = 1h;
        s.watchFiles = false;
        model = std::make_unique<GitTreeModel>(repo.root(), std::move(s));
        // A raw pointer that TearDown frees. Sizes reported during construction are collected too,
        // since heard already exists.
        canvas = new GitTreeCanvasView(*model, [this](QSizeF size) { heard.push_back(size); });
        canvas->show();
        // Waits for a published refresh that also carries commits, because the tests look up cards
        // by commit id right afterwards.
        ASSERT_TRUE(waitUntil([&] { return model->refreshesPublished() >= 1 && !model->commits().empty(); }));
        settle();
    }
    void refresh() {
        // Read before the refresh starts, so a result published during the call still counts as
        // new.
        const auto before = model->refreshesPublished();
        model->refresh();
        ASSERT_TRUE(waitUntil([&] { return model->refreshesPublished() > before && !model->loading(); }));
        settle();
    }
    static void settle() {
        // The condition stays false on purpose: the event loop turns for the full 60 ms, letting
        // queued work and layout finish.
        waitUntil([] { return false; }, 60ms);
    }
    json report() const { return canvas->report(); }
    std::string head() const { return repo.head(); }

    // Declared before repo because members are constructed in order, and the repository's first
    // commit is made in its constructor under this identity.
    test::GitIdentity identity;
    test::ScriptedRepo repo;
    // Declared before the model, which receives its address, so that the store is destroyed after
    // the model.
    GitCheckpointStore store;
    std::unique_ptr<GitTreeModel> model;
    GitTreeCanvasView* canvas = nullptr;
    std::vector<QSizeF> heard;
};

TEST_F(GitTreeCanvasViewTest, HostHearsTheUnscaledSizeUnderZoom) {
    open();
    ASSERT_FALSE(heard.empty());
    const QSizeF base = heard.back();
    EXPECT_EQ(base, canvas->baseSize());
    TreeSettings::git().setZoom(0.5);
    settle();
    // Only the widget itself shrinks to half; the host is still told the size at zoom 1.
    EXPECT_EQ(canvas->size(), gitcanvas::scaledFrame(base, 0.5));
    EXPECT_EQ(heard.back(), base);
    const json r = report();
    EXPECT_EQ(r["zoom"], 0.5);
    EXPECT_EQ(r["headChip"]["text"], "HEAD \xC2\xB7 main");
    EXPECT_TRUE(r["headChip"]["badge"].is_null());
    ASSERT_EQ(r["rows"].size(), 2u);
    EXPECT_EQ(r["rows"][0]["y"], 112);
    TreeSettings::git().setZoom(1);
}

TEST_F(GitTreeCanvasViewTest, CardOpensItsPopoverAndFileRowsTheirDiff) {
    open();
    const std::string sha = head();
    click(canvas->item(sha));
    // Details are read in the background after the click; the entry appears in the map when they
    // arrive, and settle then lets the popover lay them out.
    ASSERT_TRUE(waitUntil([&] { return model->details().count(sha) > 0; }));
    settle();
    json pop = report()["popover"];
    ASSERT_FALSE(pop.is_null());
    EXPECT_EQ(pop["kind"], "commit");
    EXPECT_TRUE(contains(pop["texts"], "tester"));
    EXPECT_TRUE(contains(pop["texts"], "Why: both."));
    ASSERT_EQ(pop["files"].size(), 1u);
    EXPECT_EQ(pop["files"][0]["name"], "b.txt");
    // The row is laid out where a click can reach it.
    EXPECT_GT(pop["files"][0]["rect"][3].get<int>(), 0);
    ASSERT_EQ(pop["buttons"].size(), 1u);
    EXPECT_EQ(pop["buttons"][0]["text"], "Revert to this commit");

    // The commit touches a single file, so the first widget with this object name is the row for
    // b.txt.
    QWidget* row = canvas->detailPopover()->findChild<QWidget*>(QStringLiteral("gitFileRow"));
    click(row);
    ASSERT_TRUE(waitUntil([&] { return model->fileDiffs().count(GitTreeModel::fileDiffKey(sha, "b.txt")) > 0; }));
    settle();
    pop = report()["popover"];
    ASSERT_FALSE(pop["diff"].is_null());
    EXPECT_TRUE(contains(pop["diff"]["lines"], "+x"));
    EXPECT_TRUE(contains(pop["diff"]["inks"], "addition"));

    // A second click on the card closes its popover.
    click(canvas->item(sha));
    settle();
    EXPECT_FALSE(model->detailTarget());
    EXPECT_TRUE(report()["popover"].is_null());
}

// A message made to read backwards shows in the order it was written.
TEST_F(GitTreeCanvasViewTest, PopoverShowsNoReorderingControls) {
    // The doubled backslashes leave the octal escapes to the shell's printf, which puts a
    // right-to-left override and an escape byte into the subject and a pair of isolate marks into
    // the body.
    repo.run(
        "git commit -q --allow-empty -m \"$(printf 'fix \\342\\200\\256gnp.exe\\033[2J')\" "
        "-m \"$(printf 'body \\342\\201\\247x\\342\\201\\251')\"");
    open();
    const std::string sha = head();
    click(canvas->item(sha));
    ASSERT_TRUE(waitUntil([&] { return model->details().count(sha) > 0; }));
    settle();
    const json pop = report()["popover"];
    ASSERT_FALSE(pop.is_null());
    // Only the escape byte is dropped; the "[2J" behind it is ordinary text and stays.
    EXPECT_TRUE(contains(pop["texts"], "fix gnp.exe[2J"));
    EXPECT_TRUE(contains(pop["texts"], "body x"));
    for (const auto& t : pop["texts"]) {
        const std::string text = t.get<std::string>();
        for (const char* control : {"\u202E", "\u2067", "\u2069", "\x1b"})
            EXPECT_EQ(text.find(control), std::string::npos) << text;
    }
}

// One long token in a subject and hundreds of tags in the title are cut at
// the popover's edge: it keeps the width of any other commit's popover.
TEST_F(GitTreeCanvasViewTest, LongSubjectAndTagsKeepThePopoverWidth) {
    // The %.0s consumes one argument and prints none of it, so the 400 numbers from seq give 400
    // times x in one unbroken word.
    repo.run(
        "git commit -q --allow-empty -m \"$(printf 'x%.0s' $(seq 400))\" && "
        "for i in $(seq 200); do git tag long-tag-name-$i; done");
    open();
    // Returns a value, so it has to use EXPECT: a failing ASSERT returns without one and would not
    // compile here. A missing popover counts as width 0.
    auto popoverWidth = [&](const std::string& sha) {
        click(canvas->item(sha));
        EXPECT_TRUE(waitUntil([&] { return model->details().count(sha) > 0; }));
        settle();
        const json pop = report()["popover"];
        EXPECT_FALSE(pop.is_null());
        const int width = pop.is_null() ? 0 : pop["rect"][2].get<int>();
        click(canvas->item(sha));  // closes it
        settle();
        return width;
    };
    const int normal = popoverWidth(repo.out("git rev-parse HEAD~1"));
    // Without this, two popovers that both failed to open would compare as equal widths of 0.
    EXPECT_GT(normal, 0);
    EXPECT_EQ(popoverWidth(head()), normal);
}

TEST_F(GitTreeCanvasViewTest, WorkingTreeCardReplacesTheCommitPopover) {
    repo.run("printf 'changed\\n' > a.txt && printf 'new\\n' > untracked.txt");
    open();
    const json r = report();
    ASSERT_FALSE(r["wip"].is_null());
    EXPECT_TRUE(contains(r["wip"]["texts"], "2 files"));
    // In the clean repository the first commit sits at 112; the working-tree card above it moves
    // it down by another 112.
    EXPECT_EQ(r["rows"][0]["y"], 224);
    // Opens a commit popover first, so that the next click has something to replace.
    click(canvas->item(head()));
    settle();
    click(canvas->item("wip"));
    ASSERT_TRUE(waitUntil([&] { return model->wipDiff().has_value(); }));
    settle();
    const json pop = report()["popover"];
    ASSERT_FALSE(pop.is_null());
    EXPECT_EQ(pop["kind"], "wip");
    EXPECT_TRUE(contains(pop["diff"]["lines"], "-one"));
    EXPECT_TRUE(contains(pop["diff"]["lines"], "+changed"));
    EXPECT_EQ(model->detailTarget(), "wip");
}

// A press outside an open popover reaches the popover first (it holds the
// pointer); the card under it must still get it, whatever order the toolkit
// delivers the press and its release in.
TEST_F(GitTreeCanvasViewTest, PressOutsideAPopoverGoesToTheCardUnderIt) {
    repo.run("printf 'changed\\n' > a.txt");
    open();
    auto pressOutside = [&](gitcanvas::GitPopover* popover, QWidget* card) {
        ASSERT_NE(popover, nullptr);
        ASSERT_NE(card, nullptr);
        const QPoint global = card->mapToGlobal(card->rect().center());
        // The press keeps the card's screen position but is expressed in the popover's
        // coordinates, as it arrives when the popover holds the pointer. The check below makes
        // sure the card is not simply covered by the popover.
        const QPointF local = popover->mapFromGlobal(QPointF(global));
        ASSERT_FALSE(popover->rect().contains(local.toPoint()));
        QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(popover, &press);
        // The release lands on the card before anything queued has run.
        const QPointF at(card->rect().center());
        QMouseEvent release(QEvent::MouseButtonRelease, at, QPointF(global), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(card, &release);
        settle();
    };
    click(canvas->item(head()));
    settle();
    ASSERT_EQ(model->detailTarget(), head());

    // The head commit's popover is open and the press lands on another card: the first must close
    // and the other one open from this single press.
    pressOutside(canvas->detailPopover(), canvas->item("wip"));
    EXPECT_EQ(model->detailTarget(), "wip") << "another card takes the press";
    ASSERT_NE(canvas->detailPopover(), nullptr);
    EXPECT_EQ(canvas->detailPopover()->kind(), "wip");

    // Now the card under the pointer is the one the popover belongs to. The press closes it, and
    // the release that follows must not open it again.
    pressOutside(canvas->detailPopover(), canvas->item("wip"));
    EXPECT_FALSE(model->detailTarget()) << "a press on the popover's own card only closes it";
    EXPECT_TRUE(report()["popover"].is_null());

    // Nothing remembered from the previous press may swallow this click.
    click(canvas->item("wip"));
    settle();
    EXPECT_EQ(model->detailTarget(), "wip") << "and the next click opens it again at once";
}

TEST_F(GitTreeCanvasViewTest, ResetAsksFirst) {
    // An untracked file makes the working tree dirty, so the reset has something to put into the
    // stash, which is checked at the end.
    repo.run("printf 'scratch\\n' > untracked.txt");
    open();
    const std::string top = head();
    const std::string older = repo.out("git rev-parse HEAD~1");
    click(canvas->item(older));
    ASSERT_TRUE(waitUntil([&] { return model->details().count(older) > 0; }));
    settle();
    canvas->detailPopover()->findChild<QPushButton*>(QStringLiteral("gitRevert"))->click();
    settle();
    ASSERT_NE(dialog(), nullptr);
    const std::string shortSha = older.substr(0, 7);
    EXPECT_EQ(dialog()->windowTitle().toStdString(), "Reset to \"" + shortSha + "\"?");
    // Cancelling must leave both the popover and HEAD as they were.
    press("Cancel");
    settle();
    EXPECT_EQ(model->detailTarget(), older);
    EXPECT_FALSE(report()["popover"].is_null());
    EXPECT_EQ(head(), top);

    canvas->detailPopover()->findChild<QPushButton*>(QStringLiteral("gitRevert"))->click();
    settle();
    bool finished = false;
    // Connected before the button is pressed, so the signal cannot be missed.
    QObject::connect(model.get(), &GitTreeModel::opFinished, model.get(), [&] { finished = true; });
    press("Revert to this commit");
    // The popover closes before git has done anything.
    EXPECT_FALSE(model->detailTarget());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    settle();
    EXPECT_EQ(head(), older);
    // The stash message stays Japanese although the interface is set to English for these tests.
    EXPECT_NE(repo.out("git stash list").find("tarnwick: 巻き戻し前の退避"), std::string::npos);
    EXPECT_TRUE(report()["popover"].is_null());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(GitTreeCanvasViewTest, FailedResetAlertsOnce) {
    open();
    const std::string older = repo.out("git rev-parse HEAD~1");
    // Git refuses to change the index while this file exists, which makes the reset fail. It is
    // created after open, so the model has already loaded.
    repo.run("touch .git/index.lock");
    click(canvas->item(older));
    settle();
    canvas->askReset(older);
    settle();
    bool finished = false;
    QObject::connect(model.get(), &GitTreeModel::opFinished, model.get(), [&] { finished = true; });
    press("Revert to this commit");
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // The alert may come later than opFinished, hence a second wait.
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->windowTitle(), "Git operation failed");
    EXPECT_NE(dialog()->informativeText().toStdString().find("index.lock"), std::string::npos);
    press("OK");
    settle();
    // Dismissing the alert clears the stored error, so the refresh below has nothing left to show
    // again.
    EXPECT_FALSE(model->lastOpError());
    refresh();
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(GitTreeCanvasViewTest, CheckpointDotRestoresItsState) {
    repo.run("printf 'edited\\n' > a.txt");
    // The capture goes on in the background; the wait below must end before a.txt is changed back,
    // or the edit might not be in the checkpoint.
    store.captureIfNeeded(repo.root(), "shell");
    ASSERT_TRUE(waitUntil([&] { return store.capturesInFlight() == 0; }));
    ASSERT_EQ(store.checkpoints(repo.root()).size(), 1u);
    // Later work: the edit undone, a newer commit, an untracked file.
    repo.run(
        "git checkout -q -- a.txt && printf 'c\\n' > c.txt && git add c.txt && "
        "GIT_AUTHOR_DATE=2099-01-01T00:00:00Z GIT_COMMITTER_DATE=2099-01-01T00:00:00Z git commit -qm later && printf "
        "'u\\n' > u.txt");
    open();
    const json r = report();
    ASSERT_EQ(r["spots"].size(), 1u);
    const json spot = r["spots"][0];
    EXPECT_EQ(spot["tooltip"], "Before turn #1 \xC2\xB7 shell");
    // The boundary above the commit it was taken on (the second row).
    EXPECT_EQ(spot["y"], r["rows"][1]["y"].get<double>() - 56);

    const std::string id = store.checkpoints(repo.root())[0].id;
    // Checkpoint dots share the item lookup with the cards; the "cp:" prefix marks their ids.
    click(canvas->item("cp:" + id));
    settle();
    EXPECT_EQ(canvas->selectedCheckpoint(), id);
    ASSERT_NE(canvas->checkpointPopover(), nullptr);
    canvas->checkpointPopover()->findChild<QPushButton*>(QStringLiteral("gitRestore"))->click();
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "Restore this state");
    bool finished = false;
    QObject::connect(model.get(), &GitTreeModel::opFinished, model.get(), [&] { finished = true; });
    press("Restore this state");
    // The selection is dropped within the click, before the restore has finished.
    EXPECT_FALSE(canvas->selectedCheckpoint());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // The edit was undone and a commit added since the capture, so this text can only come from
    // the checkpoint.
    EXPECT_EQ(repo.out("cat a.txt"), "edited");
    // The untracked u.txt makes the tree dirty before the restore, so a stash entry has to appear.
    EXPECT_NE(repo.out("git stash list").find("tarnwick: チェックポイント復元前の退避"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
