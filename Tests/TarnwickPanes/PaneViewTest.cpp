// Panes, tabs and windows with real shells, offscreen.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "Ansiloom/Terminal/Terminal.h"
#include "Support/ScopedEnv.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/ShellIntegration.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"
#include "Tarnwick/UI/Terminal/ProcessFacts.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;

// Long enough for a shell to start on a loaded machine; the waits end as
// soon as the condition holds.
constexpr int shellWaitMs = 10000;

// The test main's private home, where shells start.
std::string home() { return qEnvironmentVariable("HOME").toStdString(); }

using test::ScopedEnv;

std::map<std::string, std::string> environOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::map<std::string, std::string> env;
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

std::vector<std::string> screenLines(SuggestingTerminalView& view) {
    std::vector<std::string> lines;
    view.withTerminalState([&] {
        ansiloom::Terminal& t = view.getTerminal();
        for (int row = 0; row < t.rows(); ++row)
            if (const ansiloom::BufferLine* line = t.getLine(row)) lines.push_back(line->translateToString(true));
    });
    return lines;
}

bool screenHasLine(SuggestingTerminalView& view, const std::string& text) {
    for (const auto& l : screenLines(view)) {
        std::string trimmed = l;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\0')) trimmed.pop_back();
        if (trimmed == text) return true;
    }
    return false;
}

// What the pane's shell wrote, from the view's host log files.
std::string hostLog(const std::string& dir) {
    std::string output;
    for (int i = 0; std::filesystem::exists(dir + "/log-" + std::to_string(i)); ++i) {
        std::ifstream in(dir + "/log-" + std::to_string(i), std::ios::binary);
        output += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return output;
}

// A pane in a tab of no window, its canvas inside a plain window of its own.
struct PaneHarness {
    PaneHarness() {
        session = std::make_shared<Session>(nullptr, std::nullopt, false);
        pane = Pane::make(session.get(), Pane::Content::terminal);
        session->adopt(pane);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(session->contentView());
        window.resize(800, 500);
    }
    ~PaneHarness() {
        pane->shutdown();
        session.reset();
    }
    bool running() const { return TerminalPaneBody::viewOf(*pane)->process().running(); }

    QWidget window;
    std::shared_ptr<Session> session;
    std::shared_ptr<Pane> pane;
};

TEST(PaneViewTest, DeferredStart) {
    {
        SCOPED_TRACE("layout first: the shell starts when the view is laid out in a window");
        PaneHarness h;
        h.pane->terminal()->shell().startShell("/tmp");
        EXPECT_TRUE(h.pane->terminal()->shell().pending());
        h.window.show();
        EXPECT_FALSE(h.pane->terminal()->shell().pending());
        EXPECT_TRUE(QTest::qWaitFor([&] { return h.running(); }, shellWaitMs));
    }
    {
        SCOPED_TRACE("timer first: a view never shown still starts its shell");
        PaneHarness h;
        h.pane->terminal()->shell().startShell(std::nullopt);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !h.pane->terminal()->shell().pending() && h.running(); }, shellWaitMs));
    }
    {
        SCOPED_TRACE("shut down first: nothing starts");
        PaneHarness h;
        h.pane->terminal()->shell().startShell(std::nullopt);
        h.pane->shutdown();
        h.window.show();
        QTest::qWait(TerminalShellStart::spawnFallbackMs + 200);
        EXPECT_FALSE(h.running());
    }
    {
        SCOPED_TRACE("a second request while one waits is dropped: the first folder wins");
        PaneHarness h;
        h.pane->terminal()->shell().startShell("/tmp");
        h.pane->terminal()->shell().startShell("/");
        h.window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.running(); }, shellWaitMs));
        // Until the exec the child still has our folder: wait for the shell's.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return processCwd(TerminalPaneBody::viewOf(*h.pane)->process().shellPid()) == "/tmp"; },
            shellWaitMs));
    }
    {
        SCOPED_TRACE("a folder that is gone starts at home");
        PaneHarness h;
        h.pane->terminal()->shell().startShell("/nonexistent/folder");
        h.window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.running(); }, shellWaitMs));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return processCwd(TerminalPaneBody::viewOf(*h.pane)->process().shellPid()) == home(); },
            shellWaitMs));
    }
}

// Another kind's body, handed to a terminal pane by mistake.
class StrayBody final : public PaneBody {
public:
    QWidget* widget() override { return &widget_; }
    QWidget* focusView() override { return &widget_; }
    std::string title() const override { return "stray"; }
    void shutdown() override {}
    void saveLeaf(panes::SavedLayout::Pane& leaf) const override { leaf.markdown = true; }

private:
    QWidget widget_;
};

// A terminal's body is its own: it takes the focus to the view and saves the
// terminal, and a stray body does not replace it (the card would lose its
// terminal and the layout would save a markdown pane).
TEST(PaneViewTest, ATerminalPaneKeepsItsOwnBody) {
    PaneHarness h;
    PaneBody* own = h.pane->body();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(h.pane->focusTarget(), TerminalPaneBody::viewOf(*h.pane));
    h.pane->setBody(std::make_unique<StrayBody>());
    EXPECT_EQ(h.pane->body(), own);
    EXPECT_EQ(h.pane->focusTarget(), TerminalPaneBody::viewOf(*h.pane));
    h.pane->setCwd("/tmp");
    panes::SavedLayout::Pane leaf;
    own->saveLeaf(leaf);
    EXPECT_EQ(leaf.cwd, "/tmp");
    EXPECT_FALSE(leaf.markdown);
}

TEST(PaneViewTest, ShellEnvironment) {
    ScopedEnv foo("FOO", "1");
    ScopedEnv display("WAYLAND_DISPLAY", "wayland-7");
    PaneHarness h;
    h.pane->terminal()->shell().startShell(std::nullopt);
    h.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.running(); }, shellWaitMs));
    const pid_t pid = TerminalPaneBody::viewOf(*h.pane)->process().shellPid();
    std::map<std::string, std::string> env;
    // The exec'd shell, not the child between fork and exec.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (env = environOf(pid)).count("TARNWICK_PANE_TOKEN") > 0; },
                                shellWaitMs));
    EXPECT_EQ(env["TERM"], "xterm-256color");
    EXPECT_EQ(env["COLORTERM"], "truecolor");
    EXPECT_EQ(env["TERM_PROGRAM"], "ghostty");
    EXPECT_EQ(env["WAYLAND_DISPLAY"], "wayland-7");
    EXPECT_EQ(env.count("FOO"), 0u);
    ASSERT_TRUE(h.pane->paneToken());
    EXPECT_EQ(env["TARNWICK_PANE_TOKEN"], *h.pane->paneToken());
    EXPECT_EQ(env.count("ZDOTDIR"), 0u);  // not a zsh
}

TEST(PaneViewTest, ProgramTitlesAreSanitisedAndFallBackToTheShellName) {
    PaneHarness h;
    auto& view = *TerminalPaneBody::viewOf(*h.pane);
    h.pane->terminal()->setTerminalTitle("\x1b[31mbuild\u202E\tlog");
    EXPECT_EQ(h.pane->displayTitle(), "[31mbuildlog");
    h.pane->terminal()->setTerminalTitle("");
    EXPECT_FALSE(h.pane->oscTitle());
    EXPECT_EQ(h.pane->displayTitle(), "sh");  // SHELL is /bin/sh here
}

TEST(PaneViewTest, RemoteDirectoryReportsAreIgnored) {
    PaneHarness h;
    auto& view = *TerminalPaneBody::viewOf(*h.pane);
    h.pane->terminal()->hostCurrentDirectoryUpdate("file://elsewhere.example/home/x");
    EXPECT_FALSE(h.pane->cwd());
    h.pane->terminal()->hostCurrentDirectoryUpdate("file://localhost/tmp");
    EXPECT_EQ(h.pane->cwd(), "/tmp");
    EXPECT_EQ(h.pane->displayTitle(), "tmp");
}

// A name printed in the folder the shell just reported (OSC 7 at its
// prompt) is found by Quick Look at once: `cd DIR; ls -1` and a look at a
// name must not wait for the next sample of the shell's folder.
TEST(PaneViewTest, QuickLookFindsANameInTheFolderTheShellReported) {
    QTemporaryDir dir;
    std::ofstream(dir.path().toStdString() + "/notes.txt") << "notes\n";
    const std::string folder = dir.path().toStdString();
    struct Case {
        const char* name;
        std::string report;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"this host", "file://" + panes::ownHostName() + folder, folder + "/notes.txt"},
        {"localhost", "file://localhost" + folder, folder + "/notes.txt"},
        {"another host's folder is not this one", "file://elsewhere.example" + folder, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneHarness h;
        h.window.show();
        SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*h.pane);
        // The title comes after the report: once the pane has it, the
        // report has been handled too.
        const std::string bytes = "\x1b]7;" + c.report + "\x07\x1b]2;listed\x07notes.txt\r\n";
        view.TerminalView::feed(bytes);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return h.pane->oscTitle() == std::optional<std::string>("listed"); }, shellWaitMs));
        const QPointF onName(2.5 * view.cellWidth(), 0.5 * view.cellHeight());
        EXPECT_EQ(view.feature<PreviewFeature>().quickLookFileURL(onName), c.found);
    }
}

// The padding round the view is the card: a reversed screen (DECSCNM)
// reverses it with the rows, and it is the card's own colour again after.
TEST(PaneViewTest, ThePaddingFollowsAReversedScreen) {
    PaneHarness h;
    h.window.show();
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*h.pane);
    QWidget* card = h.pane->container();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.window));
    const QColor surface = card->palette().color(QPalette::Window);
    // A point of the padding beside the view, halfway down.
    const QPoint inPadding(view.geometry().left() - 1, view.geometry().center().y());
    ASSERT_GE(inPadding.x(), 0) << "no padding left of the view";
    const auto painted = [&] { return card->grab().toImage().pixelColor(inPadding).rgb(); };
    const QColor reversed = view.nativeForegroundColor();
    ASSERT_NE(reversed.rgb(), surface.rgb());

    view.TerminalView::feed(std::string("\x1b[?5h"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.screenReversed(); }, shellWaitMs));
    EXPECT_EQ(card->palette().color(QPalette::Window).rgb(), view.screenBackground().rgb());
    EXPECT_EQ(card->palette().color(QPalette::Window).rgb(), reversed.rgb());
    EXPECT_EQ(painted(), reversed.rgb());
    // A theme colour changed while reversed is followed too.
    view.setNativeForegroundColor(QColor(200, 210, 220));
    EXPECT_EQ(painted(), QColor(200, 210, 220).rgb());

    view.TerminalView::feed(std::string("\x1b[?5l"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.screenReversed(); }, shellWaitMs));
    EXPECT_EQ(card->palette().color(QPalette::Window), surface);
    EXPECT_EQ(painted(), surface.rgb());
}

TEST(PaneViewTest, TabsOfAWindow) {
    TerminalWindowController c;
    QSignalSpy closed(&c, &TerminalWindowController::closed);
    c.window()->show();
    ASSERT_EQ(c.sessions().size(), 1u);
    c.addSession("/tmp");
    // The pane learns its folder from the shell.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.sessions()[1]->panes[0]->cwd() == "/tmp"; }, shellWaitMs));
    c.addSession();
    ASSERT_EQ(c.sessions().size(), 3u);
    EXPECT_EQ(c.activeIndex(), 2);
    // A new tab without a folder takes the active pane's.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return TerminalPaneBody::viewOf(*c.sessions()[2]->panes[0])->process().running(); }, shellWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return processCwd(TerminalPaneBody::viewOf(*c.sessions()[2]->panes[0])->process().shellPid()) == "/tmp";
        },
        shellWaitMs));

    c.selectSession(-1);
    c.selectSession(3);
    EXPECT_EQ(c.activeIndex(), 2);
    c.nextTab();
    EXPECT_EQ(c.activeIndex(), 0);
    c.prevTab();
    EXPECT_EQ(c.activeIndex(), 2);
    c.selectTabByNumber(2);
    EXPECT_EQ(c.activeIndex(), 1);

    // Closing a tab before the active one keeps the active tab shown.
    Session* active = c.activeSession();
    c.close(*c.sessions()[0]);
    EXPECT_EQ(c.activeSession(), active);
    EXPECT_EQ(c.activeIndex(), 0);

    // The close button hides the window; the shells live on.
    c.window()->close();
    EXPECT_FALSE(c.window()->isVisible());
    EXPECT_TRUE(TerminalPaneBody::viewOf(*c.sessions()[0]->panes[0])->process().running());
    EXPECT_EQ(closed.count(), 0);

    // The last pane of the last tab closes the window.
    c.sessions()[1]->requestClose(*c.sessions()[1]->panes[0], false);
    EXPECT_EQ(c.sessions().size(), 1u);
    TerminalPaneBody::viewOf(*c.sessions()[0]->panes[0])->TerminalView::send(std::string("exit\r"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, shellWaitMs));
    EXPECT_TRUE(c.sessions().empty());
}

TEST(PaneViewTest, WindowTitleFollowsTheActiveTab) {
    TerminalWindowController c;
    c.window()->show();
    Pane& first = *c.sessions()[0]->panes[0];
    first.terminal()->setTerminalTitle("vim notes");
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("vim notes"));
    c.addSession();
    Pane& second = *c.sessions()[1]->panes[0];
    second.setCustomName("logs");
    second.nameChanged();
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("logs"));
    first.terminal()->setTerminalTitle("other");  // a background tab leaves it alone
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("logs"));
    c.selectSession(0);
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("other"));
    c.shutdownAll();
}

TEST(PaneViewTest, ZshRunsTheUsersFilesAndMarksPrompts) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/zsh"));
    ScopedEnv shell("SHELL", "/usr/bin/zsh");
    QTemporaryDir userDir;
    ScopedEnv user("ZDOTDIR", userDir.path().toUtf8().constData());
    std::ofstream(userDir.path().toStdString() + "/.zshrc") << "MARK=1\nPS1='%% '\n";
    QTemporaryDir logDir;

    PaneHarness h;
    TerminalPaneBody::viewOf(*h.pane)->setHostLogging(logDir.path().toStdString());
    h.pane->terminal()->shell().startShell(std::nullopt);
    h.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.running(); }, shellWaitMs));
    TerminalPaneBody::viewOf(*h.pane)->TerminalView::send(std::string("echo mark=$MARK\r"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return screenHasLine(*TerminalPaneBody::viewOf(*h.pane), "mark=1"); }, shellWaitMs));

    std::string output;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            output = hostLog(logDir.path().toStdString());
            return output.find("\x1b]133;D;0\x07\x1b]133;A\x07") != std::string::npos;
        },
        shellWaitMs));
    EXPECT_NE(output.find("\x1b]133;C\x07"), std::string::npos);

    const std::string folder = panes::ShellIntegration::folderPath();
    struct stat st{};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat((folder + "/.zshrc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// `clear` typed while the prompt sits on the top row: the next prompt comes
// back to the same row, and the failure after it must be its own mark.
TEST(PaneViewTest, AFailureAfterClearOnTheTopRowGetsItsBar) {
    ScopedEnv shell("SHELL", "/usr/bin/zsh");
    QTemporaryDir userDir;
    ScopedEnv user("ZDOTDIR", userDir.path().toUtf8().constData());
    std::ofstream(userDir.path().toStdString() + "/.zshrc") << "PS1='%% '\n";
    QTemporaryDir logDir;

    PaneHarness h;
    TerminalPaneBody::viewOf(*h.pane)->setHostLogging(logDir.path().toStdString());
    h.pane->terminal()->shell().startShell(std::nullopt);
    h.window.show();
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*h.pane);
    const auto marks = [&] { return view.promptMarks().marks; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !marks().empty(); }, shellWaitMs));
    const std::int64_t top = marks().back().promptRow;
    view.TerminalView::send(std::string("clear\r"));
    // The marks after clear look like those before it: the shell's own
    // output tells that clear ran and the next prompt began. Typed before
    // that, "false" could be echoed while clear still ran and push the
    // prompt off the top row.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::string output = hostLog(logDir.path().toStdString());
            const auto ran = output.find("\x1b]133;C\x07");
            const auto prompt = ran == std::string::npos ? ran : output.find("\x1b]133;A\x07", ran);
            // The prompt's own text is drawn by the line editor, whose raw
            // mode echoes nothing.
            return prompt != std::string::npos && output.find("% ", prompt) != std::string::npos;
        },
        shellWaitMs))
        << "clear ran and the prompt after it was drawn";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto m = marks();
            return !m.empty() && m.back().promptRow == top && !m.back().outputStartRow && m.back().isOpen();
        },
        shellWaitMs))
        << "the prompt after clear opens a mark of its own on the top row";
    view.TerminalView::send(std::string("false\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.promptMarks().failedRanges().empty(); }, shellWaitMs));
    const auto failed = view.promptMarks().failedRanges();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].start, top);
    EXPECT_EQ(marks().front().exit, 1) << "the marks of clear are gone";
}

// bash and fish as login shells in a pane: the user's own files run as the
// shell would read them (a Debian-style ~/.profile that sources ~/.bashrc;
// fish's config.fish), then the integration marks prompts and commands with
// their status, reports the folder and puts the Codex shim back in front of
// a PATH the user's files rebuilt.
TEST(PaneViewTest, BashAndFishRunTheUsersFilesAndMarkPrompts) {
    struct Case {
        const char* shell;
        std::vector<std::pair<std::string, std::string>> userFiles;  // relative to HOME
    };
    const Case cases[] = {
        {"/usr/bin/bash",
         {{".profile",
           "FROM_PROFILE=p\nexport TARNWICK_CODEX_SHIM_DIR=\"$HOME/shim\"\n"
           "PATH=/usr/bin:/bin:\"$HOME/shim\"\n. \"$HOME/.bashrc\"\n"},
          {".bashrc", "FROM_RC=r\nPS1='% '\n"}}},
        {"/usr/bin/fish",
         {{".config/fish/config.fish",
           "set -g FROM_PROFILE p\nset -g FROM_RC r\nset -gx TARNWICK_CODEX_SHIM_DIR $HOME/shim\n"
           "set -gx PATH /usr/bin /bin $HOME/shim\nset -g fish_greeting\n"
           "function fish_prompt; echo -n '% '; end\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        ASSERT_TRUE(std::filesystem::exists(c.shell));
        QTemporaryDir homeDir;
        const std::string userHome = homeDir.path().toStdString();
        for (const auto& [name, text] : c.userFiles) {
            std::filesystem::create_directories(std::filesystem::path(userHome + "/" + name).parent_path());
            std::ofstream(userHome + "/" + name) << text;
        }
        std::filesystem::create_directories(userHome + "/shim");
        std::filesystem::create_directories(userHome + "/a b");
        ScopedEnv env({{"SHELL", c.shell}, {"HOME", userHome}});
        QTemporaryDir logDir;

        PaneHarness h;
        TerminalPaneBody::viewOf(*h.pane)->setHostLogging(logDir.path().toStdString());
        h.pane->terminal()->shell().startShell(std::nullopt);
        h.window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.running(); }, shellWaitMs));
        TerminalPaneBody::viewOf(*h.pane)->TerminalView::send(std::string("echo ran=$FROM_PROFILE$FROM_RC\r"));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return screenHasLine(*TerminalPaneBody::viewOf(*h.pane), "ran=pr"); }, shellWaitMs));
        TerminalPaneBody::viewOf(*h.pane)->TerminalView::send(std::string("echo path=$PATH\r"));
        const std::string shimFirst =
            "path=" + userHome + "/shim" + (std::string(c.shell).ends_with("fish") ? " " : ":");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& line : screenLines(*TerminalPaneBody::viewOf(*h.pane)))
                    if (line.rfind(shimFirst, 0) == 0) return true;
                return false;
            },
            shellWaitMs));
        TerminalPaneBody::viewOf(*h.pane)->TerminalView::send(std::string("false\r"));
        TerminalPaneBody::viewOf(*h.pane)->TerminalView::send(std::string("cd 'a b'\r"));

        const std::string folderReport = "\x1b]7;file://" + panes::ownHostName() + userHome + "/a%20b\x07";
        std::string output;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                output = hostLog(logDir.path().toStdString());
                return output.find(folderReport) != std::string::npos;
            },
            shellWaitMs));
        EXPECT_NE(output.find("\x1b]133;D;0\x07\x1b]133;A\x07"), std::string::npos);
        EXPECT_NE(output.find("% \x1b]133;B\x07"), std::string::npos);
        EXPECT_NE(output.find("\x1b]133;C\x07"), std::string::npos);
        EXPECT_NE(output.find("\x1b]133;D;1\x07\x1b]133;A\x07"), std::string::npos);
        EXPECT_TRUE(QTest::qWaitFor([&] { return h.pane->cwd() == userHome + "/a b"; }, shellWaitMs));
    }
}

}  // namespace
}  // namespace tarnwick
