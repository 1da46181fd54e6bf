// The behaviour settings a pane follows (Alt as Meta, scrollback, indicator
// width, cursor style, screen reads): at birth, after a change, and for a
// kept session whose keeper holds the terminal, told in a resize frame.
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalBehavior.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "TarnwickCore/KeeperTestSupport.h"

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;

// Sets stored keys for one case and puts the old values back afterwards.
class StoredKeys {
public:
    ~StoredKeys() {
        for (auto it = before_.rbegin(); it != before_.rend(); ++it) write(it->first, it->second);
    }
    void set(const char* key, const std::optional<std::string>& value) {
        before_.emplace_back(key, AppSettings::readString(key));
        write(key, value);
    }

private:
    static void write(const char* key, const std::optional<std::string>& value) {
        if (value)
            AppSettings::writeString(key, *value);
        else
            AppSettings::remove(key);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> before_;
};

// A terminal pane in a tab of no window, shown so its grid has a size.
struct BehaviorPane {
    BehaviorPane() {
        session = std::make_shared<Session>(nullptr, std::nullopt, false);
        pane = Pane::make(session.get(), Pane::Content::terminal);
        session->adopt(pane);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(session->contentView());
        window.resize(800, 500);
    }
    ~BehaviorPane() {
        pane->shutdown();
        session.reset();
    }
    SuggestingTerminalView& view() const { return *TerminalPaneBody::viewOf(*pane); }
    template <class F>
    auto onTerminal(F&& f) const {
        return view().withTerminalState([&] { return f(view().getTerminal()); });
    }

    QWidget window;
    std::shared_ptr<Session> session;
    std::shared_ptr<Pane> pane;
};

struct SettingCase {
    std::optional<std::string> stored;  // none: the key is absent
    std::string expected;
};

// Each case twice: a pane born with the stored value, and a running pane
// told of the change.
void runSetting(const char* key, const std::vector<SettingCase>& cases,
                const std::function<std::string(const BehaviorPane&)>& read) {
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(std::string(key) + "=" + c.stored.value_or("(absent)"));
        {
            StoredKeys keys;
            keys.set(key, c.stored);
            BehaviorPane born;
            EXPECT_EQ(read(born), c.expected) << "at birth";
        }
        BehaviorPane running;
        StoredKeys keys;
        keys.set(key, c.stored);
        running.pane->terminal()->applyBehaviorSettings();
        EXPECT_EQ(read(running), c.expected) << "after a change";
    }
}

TEST(PaneBehavior, AltAsMeta) {
    runSetting("optionMeta", {{std::nullopt, "meta"}, {"false", "plain"}, {"true", "meta"}},
               [](const BehaviorPane& p) { return std::string(p.view().optionAsMetaKey ? "meta" : "plain"); });
}

// A pane without a keeper keeps what the setting says, not the engine's 500.
TEST(PaneBehavior, Scrollback) {
    runSetting("scrollback",
               {{std::nullopt, "10000"}, {"1000", "1000"}, {"50000", "50000"}, {"0", "10000"}, {"junk", "10000"}},
               [](const BehaviorPane& p) {
                   return p.onTerminal(
                       [](ansiloom::Terminal& t) { return std::to_string(t.buffer().lines().maxLength() - t.rows()); });
               });
    // What a running pane then holds of a long output.
    StoredKeys keys;
    keys.set("scrollback", "1000");
    BehaviorPane p;
    std::string out;
    for (int i = 1; i <= 5000; ++i) out += std::to_string(i) + "\r\n";
    const int kept = p.onTerminal([&](ansiloom::Terminal& t) {
        t.feed(out);
        return t.buffer().lines().count() - t.rows();
    });
    EXPECT_EQ(kept, 1000);
}

TEST(PaneBehavior, RegionalIndicatorWidth) {
    runSetting("riNarrow", {{std::nullopt, "wide"}, {"true", "narrow"}, {"false", "wide"}}, [](const BehaviorPane& p) {
        return p.onTerminal([](ansiloom::Terminal& t) {
            return std::string(t.options().regionalIndicatorWidth == ansiloom::RegionalIndicatorWidth::narrow ? "narrow"
                                                                                                              : "wide");
        });
    });
}

TEST(PaneBehavior, CursorStyle) {
    const auto style = [](const BehaviorPane& p) {
        return p.onTerminal(
            [](ansiloom::Terminal& t) { return std::string(ansiloom::cursorStyleName(t.options().cursorStyle)); });
    };
    runSetting("cursorShape", {{std::nullopt, "blinkBar"}, {"block", "blinkBlock"}, {"underline", "blinkUnderline"}},
               style);
    StoredKeys steady;
    steady.set("cursorBlink", "false");
    runSetting("cursorShape", {{"block", "steadyBlock"}, {"bar", "steadyBar"}}, style);
}

TEST(PaneBehavior, ScreenReads) {
    runSetting("screenReads", {{std::nullopt, "refused"}, {"true", "answered"}, {"false", "refused"}},
               [](const BehaviorPane& p) { return std::string(p.view().processTrusted() ? "answered" : "refused"); });
}

// In state mode the keeper owns the terminal: the settings go out in a
// resize frame, held back while a restore holds the grid.
TEST(PaneBehavior, AKeptSessionHearsTheSettingsInAResize) {
    StoredKeys keys;
    keys.set("scrollback", "2000");
    keys.set("riNarrow", "true");
    keys.set("cursorShape", "underline");
    keys.set("cursorBlink", "false");
    BehaviorPane p;
    p.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.view().requestedCols() >= 2 && p.view().requestedRows() >= 1; }));
    keepertest::FakeKeeper keeper;
    auto client = keeper.client(1);
    ASSERT_TRUE(client);
    TerminalKeeperSession& kept = p.pane->terminal()->keeper();
    kept.useClientForTesting(client);
    const int localScrollback =
        p.onTerminal([](ansiloom::Terminal& t) { return t.buffer().lines().maxLength() - t.rows(); });

    kept.holdGridForRestore();
    p.pane->terminal()->applyBehaviorSettings();
    EXPECT_TRUE(kept.settingsWaiting()) << "held while the restore holds the grid";
    kept.dropRestoreHold();
    p.pane->terminal()->applyBehaviorSettings();
    EXPECT_FALSE(kept.settingsWaiting());

    const auto frame = keepertest::kp::KeeperFrameIO::readFrame(keeper.keeper.get());
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->type, keepertest::kp::FrameType::resize);
    const auto size = keepertest::kp::decodeRecord<keepertest::kp::Size>(frame->payload);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->scrollback, 2000);
    EXPECT_EQ(size->narrowFlags, true);
    EXPECT_EQ(size->cursorStyle, "steadyUnderline");
    EXPECT_EQ(size->cols, p.view().requestedCols());
    EXPECT_EQ(size->rows, p.view().requestedRows());
    EXPECT_EQ(p.onTerminal([](ansiloom::Terminal& t) { return t.buffer().lines().maxLength() - t.rows(); }),
              localScrollback)
        << "the pane's own engine is not the authority";
    kept.useClientForTesting(nullptr);
}

}  // namespace
}  // namespace tarnwick
