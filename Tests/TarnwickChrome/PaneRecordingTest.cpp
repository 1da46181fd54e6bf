// A pane records itself, plays a recording back and exports its recent
// output (also from its sidebar row's menu), offscreen. The Documents folder lies in a private home per test;
// beeps and the file manager are counted through their seams.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalRecording.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// HOME, SHELL and the two media seams are replaced before the first session exists, so what the
// pane starts, writes or beeps stays inside the test. Each test acts on pane_ and then reads the
// results from the private Documents folder, the counters and the header badge.
class PaneRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
        // A shell that prints nothing: the ring holds only what a test puts there.
        oldShell_ = qgetenv("SHELL");
        const QString quiet = home_.path() + "/quiet.sh";
        QFile script(quiet);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 600\n");
        // Closing flushes the buffered script to disk before the shell can start. The owner needs
        // read permission as well as execute, because /bin/sh has to open the script to interpret
        // it.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("SHELL", quiet.toUtf8());
        // Both seams capture this fixture, so TearDown has to clear them before it goes away.
        panemedia::beeper() = [this](const std::string&) { ++beeps_; };
        panemedia::revealer() = [this](const std::string& file) { revealed_.push_back(file); };
        controller_ = std::make_unique<TerminalWindowController>(std::vector<panes::SavedTab>{}, true);
        controller_->addSession(home_.path().toStdString());
        controller_->window()->resize(900, 600);
        controller_->window()->show();
        // Borrowed from the session, which the controller keeps: it dangles once TearDown has
        // reset controller_.
        pane_ = controller_->activeSession()->panes.front().get();
    }
    void TearDown() override {
        // The controller goes first, while the seams and the private environment are still in
        // place, so a beep or a write during shutdown does not reach the real ones.
        controller_->shutdownAll();
        controller_.reset();
        // One test installs a factory that captures its fixture. Restoring the default here covers
        // the case where that test stops at a failed ASSERT before its own restore.
        panemedia::recorderFactory() = [](const std::string& folder, int cols, int rows) {
            return PaneRecorder::create(folder, cols, rows);
        };
        panemedia::beeper() = nullptr;
        panemedia::revealer() = nullptr;
        qputenv("HOME", oldHome_);
        qputenv("SHELL", oldShell_);
    }
    // Sorted by name, plain files only. A Documents folder that does not exist gives an empty
    // list, so a test can check that nothing was written without creating the folder first.
    QStringList documents() const { return QDir(home_.path() + "/Documents").entryList(QDir::Files, QDir::Name); }
    // A missing badge reads as an empty string, and the padding around the label is trimmed, so
    // tests compare the bare text.
    std::string badge(Pane& pane) const {
        return pane.chips().auxBadge() ? pane.chips().auxBadge()->text().trimmed().toStdString() : "";
    }
    // Only the nine permission bits are kept; the file type bits of st_mode are masked off. A path
    // that cannot be read gives -1, which equals no real mode, so a missing file fails the
    // comparison.
    static int mode(const QString& path) {
        struct stat st {};
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
    // The key goes straight to the terminal view, so the test does not depend on which widget has
    // the keyboard focus.
    static void key(Pane& pane, Qt::Key k, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        TerminalPaneBody::viewOf(pane)->testFeedKey(&press);
    }

    // Declared before controller_: members are destroyed in reverse order, so the folder outlasts
    // a controller that is still alive when the fixture ends.
    QTemporaryDir home_;
    QByteArray oldHome_, oldShell_;
    int beeps_ = 0;
    std::vector<std::string> revealed_;
    std::unique_ptr<TerminalWindowController> controller_;
    Pane* pane_ = nullptr;
};

// The recorder is visible in two places, the recording object and the terminal view. Both must
// name the same recorder while it runs, and both must be null after the second toggle, or output
// would still be sent to a finished recorder.
TEST_F(PaneRecording, ToggleWritesAPrivateCastAndShowsTheBadgeWhileRecording) {
    pane_->terminal()->recording().toggle();
    ASSERT_NE(pane_->terminal()->recording().recorder(), nullptr);
    EXPECT_EQ(TerminalPaneBody::viewOf(*pane_)->paneRecorder(), pane_->terminal()->recording().recorder());
    EXPECT_EQ(badge(*pane_), "● REC");
    // Copied now, because the recorder that knows the path is gone after the second toggle.
    const QString path = QString::fromStdString(pane_->terminal()->recording().recorder()->path());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("tarnwick-"));
    EXPECT_EQ(mode(home_.path() + "/Documents"), 0700);  // made for us, private
    pane_->terminal()->recording().toggle();
    EXPECT_EQ(pane_->terminal()->recording().recorder(), nullptr);
    EXPECT_EQ(TerminalPaneBody::viewOf(*pane_)->paneRecorder(), nullptr);
    EXPECT_EQ(pane_->chips().auxBadge(), nullptr);
    EXPECT_EQ(mode(path), 0600);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // In a version 2 asciicast the first line is the JSON header, so reading one line is enough to
    // see that the file was started properly.
    EXPECT_TRUE(file.readLine().contains("\"version\":2")) << path.toStdString();
    EXPECT_EQ(beeps_, 0);
}

TEST_F(PaneRecording, TheShellMenuItemsReachTheFocusedPane) {
    // The menu finds a window's controller by the slot named after the
    // selector (no application delegate lists this controller here).
    const auto slotOf = [](std::string selector) {
        selector.pop_back();  // the ':' of a selector without argument
        return selector;
    };
    for (const char* selector : {"togglePaneRecording:", "openCastFile:", "dumpPaneOutput:"})
        EXPECT_GE(controller_->metaObject()->indexOfSlot((slotOf(selector) + "()").c_str()), 0) << selector;
    // invokeMethod looks the slot up by name and returns false when there is none, so a renamed
    // slot fails here instead of doing nothing.
    const auto trigger = [&](const char* selector) {
        ASSERT_TRUE(QMetaObject::invokeMethod(controller_.get(), slotOf(selector).c_str())) << selector;
    };
    trigger("togglePaneRecording:");
    EXPECT_EQ(badge(*pane_), "● REC");
    trigger("togglePaneRecording:");
    EXPECT_EQ(pane_->chips().auxBadge(), nullptr);
    trigger("dumpPaneOutput:");  // nothing recorded yet
    // The two toggles before must have been silent: the single beep belongs to the export, which
    // has no output to write.
    EXPECT_EQ(beeps_, 1);
}

TEST_F(PaneRecording, AnAbortingRecorderIsForgottenAndTheNextToggleStartsAnew) {
    // Every write fails: the header already aborts.
    panemedia::recorderFactory() = [this](const std::string&, int cols, int rows) {
        // /dev/full opens normally but answers each write with "no space left", so the recorder is
        // created and fails only when it writes. The path passed along is just a label; no file is
        // created under it.
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        return std::make_unique<PaneRecorder>(fd, (home_.path() + "/full.cast").toStdString(), cols, rows);
    };
    pane_->terminal()->recording().toggle();
    // The abort may arrive after toggle has returned, so the event loop has to run until the
    // recorder has been dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->terminal()->recording().recorder() == nullptr; }, 5000));
    EXPECT_EQ(TerminalPaneBody::viewOf(*pane_)->paneRecorder(), nullptr);
    // The badge does not disappear with the recorder: it stays and turns into a warning, so the
    // user learns that the recording was lost.
    EXPECT_TRUE(QString::fromStdString(badge(*pane_)).startsWith("⚠ 書き込み失敗")) << badge(*pane_);
    EXPECT_EQ(pane_->chips().auxBadge()->styleSheet().contains("255, 149, 0"), true);

    panemedia::recorderFactory() = [](const std::string& folder, int cols, int rows) {
        return PaneRecorder::create(folder, cols, rows);
    };
    pane_->terminal()->recording().toggle();
    ASSERT_NE(pane_->terminal()->recording().recorder(), nullptr);
    EXPECT_EQ(badge(*pane_), "● REC");
    // The failed attempt left nothing in Documents, so the one file belongs to the second
    // recording.
    EXPECT_EQ(documents().size(), 1);
}

// Two kinds of "empty" are covered: a view that has no ring, and a ring that holds no frames. Each
// gives one beep and no file, hence the count of 2, which must not grow during the real exports
// that follow.
TEST_F(PaneRecording, ExportBeepsOnAnEmptyRingAndNeverOverwritesAnEarlierExport) {
    pane_->terminal()->recording().dumpOutputRing();  // no ring yet
    ASSERT_NE(TerminalPaneBody::viewOf(*pane_)->ensureOutputRing(), nullptr);
    pane_->terminal()->recording().dumpOutputRing();  // a ring without frames
    EXPECT_EQ(beeps_, 2);
    EXPECT_TRUE(documents().isEmpty());

    const std::string text = "hello\r\n";
    // The bytes are put into the ring directly, past the shell, so the ring's content does not
    // depend on the timing of a process.
    TerminalPaneBody::viewOf(*pane_)->outputRing()->recordOutput(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    pane_->terminal()->recording().dumpOutputRing();
    pane_->terminal()->recording().dumpOutputRing();
    EXPECT_EQ(beeps_, 2);
    const QStringList files = documents();
    // One export writes two files, the cast and the raw bytes, so two exports give 2 x 2 = 4. A
    // smaller number would mean that the second export replaced files of the first.
    ASSERT_EQ(files.size(), 4) << files.join(' ').toStdString();
    for (const QString& f : files) {
        EXPECT_TRUE(f.startsWith("tarnwick-dump-")) << f.toStdString();
        EXPECT_EQ(mode(home_.path() + "/Documents/" + f), 0600) << f.toStdString();
    }
    // The file manager is called once per export, with the cast, and not once per file.
    ASSERT_EQ(revealed_.size(), 2u);
    EXPECT_TRUE(QString::fromStdString(revealed_[0]).endsWith(".cast"));
    // Two exports, two names (the "-2" rule within one second is the ring's own test).
    EXPECT_NE(revealed_[0], revealed_[1]);
    // A pane without a name of its own exports a header without a title.
    QFile cast(QString::fromStdString(revealed_[0]));
    ASSERT_TRUE(cast.open(QIODevice::ReadOnly));
    EXPECT_FALSE(cast.readLine().contains("\"title\"")) << revealed_[0];
}

// A pane resized twice exports a ring with its size changes, each with the
// grid the shell got (a window's layout may pass a size on the way).
TEST_F(PaneRecording, TheExportedRingHoldsTheResizes) {
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*pane_);
    // The size the terminal has now. Columns and rows are read within one withTerminalState call,
    // so the pair belongs to the same moment.
    const auto grid = [&] {
        return view.withTerminalState([&] {
            return std::to_string(view.getTerminal().cols()) + "x" + std::to_string(view.getTerminal().rows());
        });
    };
    // The size the view last asked for, which can differ from grid() while a resize is still under
    // way.
    const auto requested = [&] {
        return std::to_string(view.requestedCols()) + "x" + std::to_string(view.requestedRows());
    };
    // Collects the sizes of the resize events in a cast. The marker ,"r"," is 6 characters long:
    // in [1.5,"r","80x24"] it starts at 4, the size starts at 10, the closing quote is at 15, and
    // 15 - 4 - 6 = 5 characters give 80x24. Lines without the marker, such as the header and
    // output events, are skipped.
    const auto resizesIn = [](const QByteArray& cast) {
        std::vector<std::string> out;
        for (const QByteArray& line : cast.split('\n'))
            if (const int at = line.indexOf(",\"r\",\""); at >= 0)
                out.push_back(line.mid(at + 6, line.indexOf('"', at + 6) - at - 6).toStdString());
        return out;
    };
    ASSERT_NE(view.ensureOutputRing(), nullptr);
    std::vector<std::string> sizes;
    for (const QSize size : {QSize(700, 500), QSize(1000, 650)}) {
        // Without the old size the wait could succeed at once, before the resize has had any
        // effect.
        const std::string before = grid();
        controller_->window()->resize(size);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto seen = resizesIn(QByteArray::fromStdString(view.outputRing()->castText()));
                // Settled means four things together: the grid has changed, it matches the
                // request, the ring holds a resize, and the newest one is the current grid. Only
                // then is the size noted for the comparison with the export.
                return grid() != before && grid() == requested() && !seen.empty() && seen.back() == grid();
            },
            10000))
            << size.width();
        sizes.push_back(grid());
    }
    pane_->terminal()->recording().dumpOutputRing();
    ASSERT_EQ(revealed_.size(), 1u);
    QFile cast(QString::fromStdString(revealed_[0]));
    ASSERT_TRUE(cast.open(QIODevice::ReadOnly));
    const std::vector<std::string> exported = resizesIn(cast.readAll());
    auto next = exported.begin();
    for (const std::string& size : sizes) {
        // The search goes on from the previous match, so the sizes must appear in order while
        // sizes passed on the way may lie between them. Once one is missing, next stays at the end
        // and the later ones fail too.
        next = std::find(next, exported.end(), size);
        EXPECT_NE(next, exported.end()) << size << " in order";
    }
    // Nothing may follow the last settled size, or a player would end on the wrong grid.
    EXPECT_EQ(exported.back(), sizes.back());
}

TEST_F(PaneRecording, PlaybackTakesKeysAsControlsAndShowsItsStateInTheBadge) {
    // Two output events 0.04 seconds apart, so playback ends quickly at any speed. The accented
    // letter is written as a JSON escape to check that it is decoded on its way to the screen.
    auto player = CastPlayer::parse(
        "{\"version\":2,\"width\":40,\"height\":10}\n[0.01,\"o\",\"caf\\u00e9\\r\\n\"]\n"
        "[0.05,\"o\",\"done\"]\n");
    ASSERT_NE(player, nullptr);
    auto [session, pane] = controller_->addCustomSession();
    pane->terminal()->recording().startPlayback(std::move(player), "demo");
    EXPECT_EQ(pane->customName(), std::optional<std::string>("demo"));
    EXPECT_TRUE(TerminalPaneBody::viewOf(*pane)->keeperReplayActive());
    EXPECT_EQ(badge(*pane), "▶ 1x(space / s)");

    struct Step {
        Qt::Key key;
        QString text;
        std::string badge;
    };
    // The steps run in order on one player and build on each other. The speed goes 1x, 2x, 4x and
    // back to 1x. The S pressed during the pause leaves the badge alone, but shows its effect when
    // the next space resumes at 2x.
    const Step steps[] = {
        {Qt::Key_Space, " ", "⏸ 一時停止(space / s)"},
        {Qt::Key_S, "s", "⏸ 一時停止(space / s)"},  // speed changes while paused
        {Qt::Key_X, "x", "⏸ 一時停止(space / s)"},  // ignored
        {Qt::Key_Space, " ", "▶ 2x(space / s)"},
        {Qt::Key_S, "s", "▶ 4x(space / s)"},
        {Qt::Key_S, "s", "▶ 1x(space / s)"},
    };
    for (const Step& s : steps) {
        key(*pane, s.key, s.text);
        EXPECT_EQ(badge(*pane), s.badge) << s.text.toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->terminal()->recording().player()->finished(); }, 5000));
    EXPECT_EQ(badge(*pane), "■ 終了(space / s)");
    // The last chunk reaches the screen through the pane's output queue, which
    // may run after the player has finished.
    std::vector<std::string> lines;
    // The result of this wait is left unchecked on purpose: after a timeout the assertions below
    // fail and show the lines that were found.
    QTest::qWaitFor(
        [&] {
            lines = TerminalPaneBody::viewOf(*pane)->withTerminalState(
                [&] { return GridText::visibleLines(TerminalPaneBody::viewOf(*pane)->getTerminal()); });
            return lines.size() >= 2 && lines[1].rfind("done", 0) == 0;
        },
        5000);
    ASSERT_GE(lines.size(), 2u);
    // Five bytes, not four characters: the accented letter takes two bytes in UTF-8.
    EXPECT_EQ(lines[0].substr(0, 5), "café");
    EXPECT_EQ(lines[1].substr(0, 4), "done");

    // A pane that replays is never recorded.
    pane->terminal()->recording().toggle();
    EXPECT_EQ(pane->terminal()->recording().recorder(), nullptr);
    // The refusal is heard as the first beep of this test; playback and its keys made none.
    EXPECT_EQ(beeps_, 1);
}

TEST_F(PaneRecording, TheRowMenuExportsOnlyARingWithOutput) {
    const QString title = QStringLiteral("Export Recent Output (diagnostic)");
    // Fills the given menu for row 0 and looks for the export entry by its text. The calls use
    // separate menus, so entries from the first filling cannot be found in the second.
    auto exportItem = [&](QMenu& menu) -> QAction* {
        controller_->fillRowMenu(menu, 0);
        for (QAction* a : menu.actions())
            if (a->text() == title) return a;
        return nullptr;
    };
    QMenu before;
    EXPECT_EQ(exportItem(before), nullptr) << "nothing to export from a quiet shell";

    const std::string text = "hello\r\n";
    ASSERT_NE(TerminalPaneBody::viewOf(*pane_)->ensureOutputRing(), nullptr);
    TerminalPaneBody::viewOf(*pane_)->outputRing()->recordOutput(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    QMenu menu;
    QAction* item = exportItem(menu);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revealed_.empty(); }, 5000)) << "runs once the menu has closed";
    EXPECT_EQ(documents().size(), 2) << "the cast and the raw bytes";
    EXPECT_EQ(beeps_, 0);
}

}  // namespace
}  // namespace tarnwick
