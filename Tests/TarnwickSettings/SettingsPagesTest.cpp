// The agents, suggestions, keyboard, cheat sheet and about pages offscreen,
// read through the same rows and tags the test driver reports: hook rows
// over a temporary home, Claude's inbound setting, the routing presets and
// their files, the ledger, the shortcut recorder and its key rules.
#include <fstream>
#include <map>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "RecordingEffects.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Cloud/CloudLedger.h"
#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Desktop/WindowTranslucency.h"
#include "Tarnwick/UI/Settings/AboutTab.h"
#include "Tarnwick/UI/Settings/AgentServices.h"
#include "Tarnwick/UI/Settings/AgentsTab.h"
#include "Tarnwick/UI/Settings/CheatSheetTab.h"
#include "Tarnwick/UI/Settings/CloudLedgerSection.h"
#include "Tarnwick/UI/Settings/KeyboardTab.h"
#include "Tarnwick/UI/Settings/ModelRoutingCard.h"
#include "Tarnwick/UI/Settings/RoutingFilesSheet.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"
#include "Tarnwick/UI/Settings/SettingsTabs.h"
#include "Tarnwick/UI/Settings/ShortcutRecorder.h"
#include "Tarnwick/UI/Settings/SuggestTab.h"
#include "Tarnwick/UI/Window/MainMenu.h"

namespace tarnwick {
namespace {

// A file that can't be opened comes back as an empty string, not as an error. A check that some
// text is absent therefore passes for a missing file too, while a check that text is present
// fails.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content. The stream is a temporary, so it is flushed and closed at the end of
// the statement and the next line can already read the file.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The keyed element as the driver reads it: a row or a tag.
struct Seen {
    // An invalid QVariant when the element's binding has no read function.
    QVariant value;
    QString title;
    std::optional<QString> subtitle;
    QWidget* target = nullptr;
    bool enabled = false;
};

// Takes a snapshot: value, title, subtitle and enabled are as of this call, so they must be
// fetched again after a click or a model change. Only target stays live. Rows are searched before
// tags, and a hidden row is still found, whereas a hidden tag counts as absent. Tests lean on that
// difference when they expect a tag to be gone.
std::optional<Seen> seen(QWidget* root, const QString& key) {
    for (SettingsRow* r : root->findChildren<SettingsRow*>())
        if (r->binding().key == key)
            return Seen{r->binding().read ? r->binding().read() : QVariant(), r->title(), r->subtitle(), r->control(),
                        r->isEnabled() && (!r->control() || r->control()->isEnabled())};
    // isHidden() is the widget's own flag and says nothing about its ancestors, so a tag on a page
    // that isn't on screen can still be found.
    for (RowTag* t : root->findChildren<RowTag*>())
        if (t->binding().key == key && !t->widget()->isHidden())
            return Seen{t->binding().read ? t->binding().read() : QVariant(), t->title(), t->subtitle(), t->target(),
                        t->target()->isEnabled()};
    return std::nullopt;
}

// Looks at tags only, so a SettingsRow whose key has the prefix is not in the list. The keys come
// in the order of the widget tree, not sorted.
QStringList keysWithPrefix(QWidget* root, const QString& prefix) {
    QStringList out;
    for (RowTag* t : root->findChildren<RowTag*>())
        if (t->binding().key.startsWith(prefix) && !t->widget()->isHidden()) out << t->binding().key;
    return out;
}

// Plain processEvents() may leave deleteLater() requests pending when no event loop is running, so
// they are sent by hand. The last round handles what those deletions post in turn, such as layout
// requests.
void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The members build on each other in this order: the folder exists before the environment points
// into it, and both come before the model and the services. Destruction runs backwards, so the
// folder and the variables outlive everything that might use them.
struct AgentHome {
    test::TempFolder home;
    test::ScopedEnv env{{{"XDG_CONFIG_HOME", home / "config"}, {"XDG_DATA_HOME", home / "data"}}};
    std::shared_ptr<test::RecordingEffects> effects = std::make_shared<test::RecordingEffects>(home / ".claude");
    SettingsModel model{effects};
    // Borrowed. The object belongs to services, which receives it in the constructor, so this
    // pointer is good only as long as services lives.
    MemoryAgentConfigSettings* settings = nullptr;
    std::unique_ptr<AgentServices> services;

    AgentHome() {
        auto owned = std::make_unique<MemoryAgentConfigSettings>();
        // The address has to be taken before the std::move below, which leaves owned empty.
        settings = owned.get();
        services = std::make_unique<AgentServices>(AgentHomes::underHome(home.path()), home / "bin/tarnwick-hook",
                                                   std::move(owned), std::make_unique<NoAccountFolders>());
    }
    std::string claudeSettings() const { return home / ".claude/settings.json"; }
};

TEST(AgentsTabTest, HookRowsConnectAndDisconnectKeepingTheUsersKeys) {
    AgentHome f;
    // Writing this file also creates the .claude folder, which is why Claude reads as notConnected
    // below while Codex and Gemini, whose folders don't exist, read as notFound. The statusLine
    // entry stands for a user's own setting that must outlive both clicks.
    f.home.write(".claude/settings.json", R"({"statusLine": {"type": "command", "command": "mine"}})");
    AgentsTab tab(f.model, *f.services);
    const std::tuple<const char*, const char*, bool> expected[] = {{"hooks.claude", "notConnected", true},
                                                                   {"hooks.codex", "notFound", false},
                                                                   {"hooks.gemini", "notFound", false}};
    // Only an agent that was found has a usable row; the two notFound rows are disabled.
    for (const auto& [key, status, enabled] : expected) {
        const auto row = seen(&tab, key);
        ASSERT_TRUE(row) << key;
        EXPECT_EQ(row->value.toString(), status) << key;
        EXPECT_EQ(row->enabled, enabled) << key;
    }
    EXPECT_EQ(seen(&tab, "hooks.codex")->subtitle, l10nText("settings.hooks.notFound.detail"));

    // The same button connects and disconnects, depending on the row's state. Each check calls
    // seen() again because an earlier result would still hold the old value.
    QTest::mouseClick(seen(&tab, "hooks.claude")->target, Qt::LeftButton);
    EXPECT_EQ(seen(&tab, "hooks.claude")->value.toString(), "connected");
    EXPECT_EQ(qobject_cast<QPushButton*>(seen(&tab, "hooks.claude")->target)->text(),
              l10nText("settings.hooks.disconnect"));
    std::string text = readAll(f.claudeSettings());
    // Both must be in the file at once: the hook command was added and the user's statusLine
    // command was kept, so the write merges and does not replace.
    EXPECT_NE(text.find("tarnwick-hook"), std::string::npos);
    EXPECT_NE(text.find("\"mine\""), std::string::npos);
    // Connecting records the consent in the agent settings, apart from Claude's own file.
    EXPECT_TRUE(f.settings->boolValue("hookConsent", false));

    QTest::mouseClick(seen(&tab, "hooks.claude")->target, Qt::LeftButton);
    EXPECT_EQ(seen(&tab, "hooks.claude")->value.toString(), "notConnected");
    text = readAll(f.claudeSettings());
    EXPECT_EQ(text.find("tarnwick-hook"), std::string::npos);
    EXPECT_NE(text.find("\"mine\""), std::string::npos);
    // Disconnecting also leaves an opt-out mark for this one agent, so "disconnected by the user"
    // can be told from "not connected yet".
    EXPECT_TRUE(f.settings->boolValue("hookOptOut.claude", false));
}

// A click changes the words of its row, never where a button or a row is.
TEST(AgentsTabTest, ConnectingAndDisconnectingMoveNothing) {
    // The widths run from narrow to wide because text that fits on one line at 760 may wrap at
    // 480, and a row that grows would push the ones below it. Each width gets a fresh home, so no
    // connection carries over.
    for (const int width : {480, 560, 760}) {
        SCOPED_TRACE(width);
        AgentHome f;
        f.home.mkdir(".claude");
        f.home.mkdir(".codex");
        AgentsTab tab(f.model, *f.services);
        tab.resize(width, 900);
        tab.show();
        settle();
        // Collects position and size of the rows and buttons in the tab's coordinates. The
        // rectangles are compared in tree order, so adding, removing or reordering one of these
        // widgets fails the comparison just as a shift does.
        auto places = [&tab] {
            std::vector<QRect> out;
            for (QWidget* w : tab.findChildren<QWidget*>())
                if (qobject_cast<SettingsRow*>(w) || qobject_cast<QPushButton*>(w))
                    out.emplace_back(w->mapTo(&tab, QPoint()), w->size());
            return out;
        };
        const auto before = places();
        // Claude on, Codex on, Claude off again: this covers both directions, and the last step
        // happens while another agent is still connected. The layout is compared with the first
        // one after each step, so small shifts can't add up unnoticed.
        for (const auto agent : {AgentsTab::Agent::claude, AgentsTab::Agent::codex, AgentsTab::Agent::claude}) {
            tab.toggle(agent);
            settle();
            EXPECT_EQ(places(), before);
        }
        EXPECT_TRUE(f.services->hooks().status().codexInstalled);
    }
}

TEST(AgentsTabTest, InboundPickerFollowsClaudesFile) {
    AgentHome f;
    // Unreadable: the picker is off, the subtitle says why, the file stays.
    const std::string broken = "{\"statusLine\": ";
    // JSON that stops in the middle of an object, so parsing fails although the file exists.
    f.home.write(".claude/settings.json", broken);
    {
        // The inner scope destroys this tab before the file is rewritten, so the tab below starts
        // from the new content.
        AgentsTab tab(f.model, *f.services);
        const auto row = seen(&tab, "claudeInbound");
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->enabled);
        EXPECT_EQ(row->subtitle, l10nText("settings.crossSessionInbound.unreadable"));
        EXPECT_EQ(readAll(f.claudeSettings()), broken);
    }
    // Readable, with a value that is none of the four: shown as the default.
    writeFile(f.claudeSettings(), R"({"model": "opus", "crossSessionInbound": "sometimes"})");
    AgentsTab tab(f.model, *f.services);
    const auto row = seen(&tab, "claudeInbound");
    EXPECT_TRUE(row->enabled);
    EXPECT_EQ(row->subtitle, l10nText("settings.crossSessionInbound.detail"));
    EXPECT_EQ(row->value.toString(), "default");
    auto* box = qobject_cast<QComboBox*>(row->target);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), l10nText("settings.crossSessionInbound.default"));
    // The index is looked up by its data, so the order of the entries may change without touching
    // this test.
    const int hold = box->findData(QStringLiteral("hold"));
    box->setCurrentIndex(hold);
    // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the
    // signal is sent by hand to take the path a real pick takes.
    Q_EMIT box->activated(hold);
    // With exceptions off, broken JSON yields a discarded value that fails the comparison instead
    // of throwing. Comparing the whole object shows that "model" survived, that the invalid
    // "sometimes" was replaced and that no other key was added.
    const auto written = nlohmann::json::parse(readAll(f.claudeSettings()), nullptr, false);
    EXPECT_EQ(written, nlohmann::json({{"model", "opus"}, {"crossSessionInbound", "hold"}})) << written.dump();
}

TEST(ModelRoutingCardTest, PresetsWriteFilesAndUndoKeepsHandEdits) {
    AgentHome f;
    f.home.mkdir(".claude");
    {
        ModelRoutingCard card(f.services->routing(), *f.settings, f.home.path());
        // With nothing chosen yet, "off" is the active preset and there is no effect list at all.
        EXPECT_TRUE(seen(&card, "routing.off")->value.toBool());
        EXPECT_FALSE(seen(&card, "routing.effect"));
        QTest::mouseClick(seen(&card, "routing.saver")->target, Qt::LeftButton);
        settle();
        EXPECT_TRUE(seen(&card, "routing.saver")->value.toBool());
        EXPECT_FALSE(seen(&card, "routing.off")->value.toBool());
        const QStringList saver = seen(&card, "routing.effect")->value.toStringList();
        ASSERT_EQ(saver.size(), 5);
        EXPECT_TRUE(saver[2].endsWith("Haiku")) << saver[2].toStdString();
        card.choose(RoutingPreset::balanced);
        settle();
        const QStringList lines = seen(&card, "routing.effect")->value.toStringList();
        ASSERT_EQ(lines.size(), 5);
        EXPECT_TRUE(lines[1].endsWith("Sonnet"));
        EXPECT_TRUE(lines[2].endsWith("Sonnet"));
        const auto planned = f.services->routing().plannedFiles(RoutingPreset::balanced);
        // The expected sentence takes its number from plannedFiles(), so a preset that gains or
        // loses a file needs no change here.
        QString wrote = l10nText("routing.wrote");
        wrote.replace("%d", QString::number(planned.size()));
        EXPECT_EQ(seen(&card, "routing.effect")->subtitle, wrote);
        EXPECT_FALSE(seen(&card, "routing.handEdited"));

        // The sheet: every path under "~", the block note on the memory file only.
        RoutingFilesSheet* sheet = card.showFiles();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->size(), QSize(620, 520));
        // The files are tags on the sheet, not on the card, so the sheet is the root to search.
        const QStringList files = keysWithPrefix(sheet, "routing.file.");
        ASSERT_EQ(files.size(), static_cast<int>(planned.size()));
        int notes = 0;
        for (const QString& key : files) {
            const QVariantMap v = seen(sheet, key)->value.toMap();
            EXPECT_TRUE(v["path"].toString().startsWith("~/.claude/")) << v["path"].toString().toStdString();
            // The bool adds 0 or 1, so notes ends up as the number of files marked blockOnly.
            notes += v["blockOnly"].toBool();
        }
        EXPECT_EQ(notes, 1);
        sheet->close();
    }
    // A hand edit shows in a new card and survives Undo; the rest goes.
    const auto planned = f.services->routing().plannedFiles(RoutingPreset::balanced);
    // The loop has no break, so the last planned file that is written whole is taken. A
    // block-merge file would not do: there only a marked block is managed within a larger file,
    // and Undo is expected to take out that block.
    std::string edited;
    for (const auto& file : planned)
        if (!file.isBlockMerge) edited = file.path;
    ASSERT_FALSE(edited.empty());
    writeFile(edited, "mine\n");
    ModelRoutingCard card(f.services->routing(), *f.settings, f.home.path());
    // The new card finds the preset again from what the first one left behind, and the edited file
    // does not make it fall back to "off".
    EXPECT_TRUE(seen(&card, "routing.balanced")->value.toBool());
    ASSERT_TRUE(seen(&card, "routing.handEdited"));
    EXPECT_EQ(seen(&card, "routing.handEdited")->value.toInt(), 1);
    QTest::mouseClick(seen(&card, "routing.undo")->target, Qt::LeftButton);
    settle();
    EXPECT_TRUE(seen(&card, "routing.off")->value.toBool());
    EXPECT_EQ(readAll(edited), "mine\n");
    // The edited file is left out because it has to stay, and the block-merge file because it may
    // hold other text; it is checked by its marker below.
    for (const auto& file : planned)
        if (file.path != edited && !file.isBlockMerge) EXPECT_FALSE(QFile::exists(QString::fromStdString(file.path)));
    // This holds whether Undo deleted the file or only removed the block, since a missing file
    // reads as empty.
    EXPECT_EQ(readAll(f.home / ".claude/CLAUDE.md").find("tarnwick:model-routing"), std::string::npos);
}

TEST(SuggestTabTest, AiRowsAndLedgerFollowTheirSwitches) {
    AgentHome f;
    CloudLedger ledger(f.home / "ledger.json");
    SuggestTab tab(f.model, ledger);
    tab.show();
    // seen() also returns hidden rows, so being found is not enough. isVisibleTo() takes the
    // parents up to the tab into account as well.
    auto visible = [&](const char* key) { return seen(&tab, key) && seen(&tab, key)->target->isVisibleTo(&tab); };
    EXPECT_TRUE(visible("aiInvokeTrigger"));
    // Chosen before the rows are hidden, so that the check after switching back on shows the
    // picker still holds Codex.
    f.model.setValue("aiInvokeBackend", QStringLiteral("codex"));
    f.model.setValue("aiInvoke", false);
    EXPECT_FALSE(visible("aiInvokeTrigger"));
    EXPECT_FALSE(visible("aiInvokeBackend"));
    f.model.setValue("aiInvoke", true);
    EXPECT_TRUE(visible("aiInvokeBackend"));
    EXPECT_EQ(qobject_cast<QComboBox*>(seen(&tab, "aiInvokeBackend")->target)->currentText(), "Codex");

    auto* trigger = qobject_cast<QLineEdit*>(seen(&tab, "aiInvokeTrigger")->target);
    trigger->clear();
    // The space is typed first on purpose: the stored trigger must be the first character that
    // isn't a space, not simply the first one typed.
    QTest::keyClicks(trigger, " %");
    // The field keeps what was typed; the store keeps the one character.
    EXPECT_EQ(AppSettings::readString("aiInvokeTrigger"), "%");

    // Sixty requests, more than the fifty the list shows, so the cap is reached. The mode repeats
    // every three and each even i gets a 429 answer; the odd ones stay without a status. For
    // example, i = 58 gives 58 % 3 = 1, an agent_reply, and being even it has a status.
    for (int i = 0; i < 60; ++i) {
        const std::string id = ledger.record(i % 3 == 0   ? "nl_command"
                                             : i % 3 == 1 ? "agent_reply"
                                                          : "magic",
                                             nlohmann::json{{"n", i}});
        if (i % 2 == 0) ledger.note(id, 429);
    }
    // The section does not exist while cloudSuggest is off, although the ledger already holds
    // entries. Switching it on creates the section and lists them.
    EXPECT_EQ(tab.ledgerSection(), nullptr);
    EXPECT_TRUE(keysWithPrefix(&tab, "ledger.").isEmpty());
    f.model.setValue("cloudSuggest", true);
    ASSERT_NE(tab.ledgerSection(), nullptr);
    EXPECT_EQ(keysWithPrefix(&tab, "ledger.").size(), 50);
    // Newest first: the 60th request (n = 59, an unknown mode, no status) leads.
    const QVariantMap first = seen(&tab, "ledger.0")->value.toMap();
    EXPECT_EQ(first["mode"].toString(), "magic");
    EXPECT_EQ(first["status"].toString(), l10nText("settings.cloudLedger.noResponse"));
    // i = 58: agent_reply with 429. Row 2 is i = 57, where 57 % 3 = 0 makes it an nl_command,
    // listed under the aiInvoke name.
    const QVariantMap second = seen(&tab, "ledger.1")->value.toMap();
    EXPECT_EQ(second["mode"].toString(), l10nText("settings.agentReply"));
    EXPECT_EQ(second["status"].toString(), "HTTP 429");
    EXPECT_EQ(seen(&tab, "ledger.2")->value.toMap()["mode"].toString(), l10nText("settings.aiInvoke"));

    // Reads the state afresh on each call, because opening one entry also changes another.
    auto open = [&](const char* key) { return seen(&tab, key)->value.toMap()["open"].toBool(); };
    QTest::mouseClick(seen(&tab, "ledger.3")->target, Qt::LeftButton);
    settle();
    EXPECT_TRUE(open("ledger.3"));
    // At most one entry is open: opening 5 closes 3, and a second click on 5 closes it and leaves
    // none open.
    QTest::mouseClick(seen(&tab, "ledger.5")->target, Qt::LeftButton);
    settle();
    EXPECT_FALSE(open("ledger.3"));
    EXPECT_TRUE(open("ledger.5"));
    QTest::mouseClick(seen(&tab, "ledger.5")->target, Qt::LeftButton);
    settle();
    EXPECT_FALSE(open("ledger.5"));

    f.model.setValue("cloudSuggest", false);
    // Lets pending deletions run before the tags are searched, so entries on their way out are not
    // counted.
    settle();
    EXPECT_TRUE(keysWithPrefix(&tab, "ledger.").isEmpty());
}

TEST(ShortcutRecorderTest, KeyRules) {
    using R = ShortcutRecorder;
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier,
                                alt = Qt::AltModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        // When this is set the outcome must be a KeyChord and other is not looked at.
        std::optional<std::string> display;  // a stored chord
        int other;                           // else: 1 clear, 2 cancel, 3 refuse, 4 ignore
    };
    // A letter needs more than Shift to become a chord, so A and Shift+A are both refused, while
    // F5 and Delete are accepted alone. Backspace clears and Escape cancels even with modifiers
    // held, so neither can be recorded that way. A modifier key pressed by itself is ignored, not
    // refused, since it is the start of most chords.
    const Case cases[] = {
        {Qt::Key_Y, ctrl | alt, "Ctrl+Alt+Y", 0},
        {Qt::Key_K, ctrl | shift, "Ctrl+Shift+K", 0},
        {Qt::Key_F5, none, "F5", 0},
        {Qt::Key_Left, alt, "Alt+Left", 0},
        {Qt::Key_Delete, none, "Delete", 0},
        {Qt::Key_BracketRight, ctrl, "Ctrl+]", 0},
        {Qt::Key_A, none, std::nullopt, 3},
        {Qt::Key_A, shift, std::nullopt, 3},
        {Qt::Key_Return, none, std::nullopt, 3},
        {Qt::Key_VolumeUp, ctrl, std::nullopt, 3},
        {Qt::Key_Backspace, ctrl | shift, std::nullopt, 1},
        {Qt::Key_Escape, alt, std::nullopt, 2},
        {Qt::Key_Shift, shift, std::nullopt, 4},
    };
    for (const Case& c : cases) {
        // interpret() needs no recorder object and no key event, so the rules can be checked apart
        // from the event filter that the KeyboardTab test covers.
        const R::Outcome o = R::interpret(c.key, c.mods);
        if (c.display) {
            const auto* chord = std::get_if<KeyChord>(&o);
            ASSERT_NE(chord, nullptr) << *c.display;
            EXPECT_EQ(chord->display(), *c.display);
            EXPECT_EQ(chord->v, 1);
            continue;
        }
        // Maps the variant's alternatives to the numbers used in Case::other. A KeyChord gives 0,
        // which no case without a display expects, so a chord accepted by mistake fails.
        const int kind = std::holds_alternative<R::Clear>(o)    ? 1
                         : std::holds_alternative<R::Cancel>(o) ? 2
                         : std::holds_alternative<R::Refuse>(o) ? 3
                         : std::holds_alternative<R::Ignore>(o) ? 4
                                                                : 0;
        EXPECT_EQ(kind, c.other) << c.key;
    }
    // A shifted letter is stored lower case with the Shift bit.
    const auto chord = std::get<KeyChord>(R::interpret(Qt::Key_K, ctrl | shift));
    EXPECT_EQ(chord.key, "k");
    EXPECT_EQ(chord.mods, KeyChord::ctrl | KeyChord::shift);
}

class KeyboardTabTest : public ::testing::Test {
protected:
    // Bindings and language are shared by the whole process, so both are put into a known state
    // before the menu is built. The change handler is what carries a new binding to the menu;
    // without it the shortcut check on the menu action could not pass.
    void SetUp() override {
        KeyBindings::resetForTesting();
        KeyBindings::setChangeHandler([] { MainMenu::applyBindingsAll(); });
        L10n::shared().apply(std::string("en"), false);
        window_.setCentralWidget(elsewhere_);
        menu_ = MainMenu::install(&window_);
        window_.show();
    }
    // Overrides are removed while the handler is still set and the window still exists, and then
    // the handler is dropped. The members, env_ among them, are destroyed only after this, so any
    // write here still goes to the temporary folder.
    void TearDown() override {
        KeyBindings::removeAllOverrides();
        KeyBindings::setChangeHandler(nullptr);
    }
    // Must come before env_, which takes its path from it.
    test::TempFolder home_;
    test::ScopedEnv env_{"XDG_CONFIG_HOME", home_.path()};
    QMainWindow window_;
    // Owned by window_ once setCentralWidget() has taken it. It also plays the part of some other
    // place with the focus, to show where recorded keys end up.
    QLineEdit* elsewhere_ = new QLineEdit;
    MainMenu* menu_ = nullptr;
};

TEST_F(KeyboardTabTest, RecordsClearsRefusesAndResets) {
    KeyboardTab tab;
    tab.show();
    // Kept for the end, where the reset must bring back exactly this text.
    const QString builtIn = seen(&tab, "newTab:")->value.toString();
    ASSERT_FALSE(builtIn.isEmpty());
    // Looks the target up on every call, because the page may have replaced its widgets since the
    // last one.
    auto click = [&](const char* key) {
        QTest::mouseClick(seen(&tab, key)->target, Qt::LeftButton);
        settle();
    };
    click("newTab:");
    EXPECT_EQ(seen(&tab, "newTab:")->value.toString(), l10nText("keybind.recording"));
    EXPECT_TRUE(tab.recorder().filterInstalled());
    // The key goes to another window's field, and never arrives there.
    QTest::keyClick(elsewhere_, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_TRUE(elsewhere_->text().isEmpty());
    EXPECT_FALSE(tab.recorder().filterInstalled());
    EXPECT_EQ(seen(&tab, "newTab:")->value.toString(), "Ctrl+Alt+Y");
    EXPECT_EQ(KeyBindings::overrides().at("newTab:").display(), "Ctrl+Alt+Y");
    // The menu follows at once through the change handler set in SetUp().
    EXPECT_EQ(menu_->action("newTab:")->shortcut(), QKeySequence("Ctrl+Alt+Y"));
    // The single reset button is there only for an action that has an override.
    EXPECT_TRUE(seen(&tab, "keybind.resetOne.newTab:"));

    // A plain letter is refused and changes nothing.
    const QString window = seen(&tab, "newWindow:")->value.toString();
    click("newWindow:");
    // Created after the click that starts recording, so only what the key press causes is counted.
    QSignalSpy refused(&tab.recorder(), &ShortcutRecorder::refused);
    QTest::keyClick(elsewhere_, Qt::Key_A);
    settle();
    EXPECT_EQ(refused.size(), 1);
    EXPECT_TRUE(elsewhere_->text().isEmpty());
    EXPECT_EQ(KeyBindings::overrides().count("newWindow:"), 0u);

    // Backspace: no shortcut, with the reset button.
    click("newWindow:");
    QTest::keyClick(elsewhere_, Qt::Key_Backspace);
    settle();
    // "No shortcut" is an override of its own, not the lack of one: the row reads as none and
    // still offers a reset to the built-in chord.
    EXPECT_EQ(seen(&tab, "newWindow:")->value.toString(), l10nText("keybind.none"));
    EXPECT_TRUE(seen(&tab, "keybind.resetOne.newWindow:"));

    // The same chord on two actions marks both.
    click("newWindow:");
    // newTab: still has Ctrl+Alt+Y from the first recording, so this makes the conflict. The chord
    // is accepted all the same; the two rows only say so.
    QTest::keyClick(elsewhere_, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_EQ(seen(&tab, "newTab:")->subtitle, l10nText("keybind.conflict"));
    EXPECT_EQ(seen(&tab, "newWindow:")->subtitle, l10nText("keybind.conflict"));

    // Hiding the page while recording ends it.
    click("newTab:");
    tab.hide();
    // Checked without settle(): the filter has to be gone as soon as the page is hidden. While
    // installed it takes keys meant for other windows, so one left behind would swallow the user's
    // typing.
    EXPECT_FALSE(tab.recorder().filterInstalled());
    tab.show();
    settle();

    click("keybind.resetAll");
    EXPECT_TRUE(KeyBindings::overrides().empty());
    EXPECT_EQ(seen(&tab, "newTab:")->value.toString(), builtIn);
    EXPECT_EQ(seen(&tab, "newWindow:")->value.toString(), window);
    // With both overrides gone the chords differ again, so the conflict note has to disappear too.
    EXPECT_FALSE(seen(&tab, "newTab:")->subtitle);
}

TEST(CheatSheetTabTest, SectionsInOrderWithTheTrigger) {
    SettingsValues values;
    values.aiInvokeTrigger = "!";
    const auto sections = CheatSheetTab::sections(values);
    // The checks below address rows by fixed section and item indexes. These sizes catch a row
    // added or removed, which would shift those indexes.
    std::vector<std::size_t> sizes;
    for (const auto& s : sections) sizes.push_back(s.items.size());
    // Line editing loses the whole-command rows: their chords are the menu's
    // focus moves here.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{6, 6, 7, 14, 8, 7, 7}));
    EXPECT_EQ(sections[1].items[0].desc, l10nText("cheat.lineStart"));
    EXPECT_EQ(sections[1].items[0].keys, std::vector<QString>{"Home"});
    EXPECT_EQ(sections[1].items[1].keys, std::vector<QString>{"End"});
    // Undo and redo of the other platform are one chord here: shown once.
    EXPECT_EQ(sections[4].items[6].desc, l10nText("cheat.penUndo"));
    EXPECT_EQ(sections[4].items[6].keys, std::vector<QString>{"Ctrl+Shift+Z"});
    // "Send to Notch" shows the chord the menu item really has.
    EXPECT_EQ(sections[6].items[6].keys,
              std::vector<QString>{QString::fromStdString(defaultChord("stowToNotch:")->display())});
    EXPECT_EQ(sections[0].title, l10nText("cheat.cat.suggest"));
    EXPECT_EQ(sections[0].items[5].keys, std::vector<QString>{"!"});
    // An empty trigger is shown as "#". The sections made earlier keep their "!", since sections()
    // returns a list built from the values it was given.
    values.aiInvokeTrigger.clear();
    EXPECT_EQ(CheatSheetTab::sections(values)[0].items[5].keys, std::vector<QString>{"#"});
    // Menu actions show the key table's built-in chord.
    EXPECT_EQ(sections[3].items[0].keys[0], QString::fromStdString(defaultChord("newTab:")->display()));
    EXPECT_EQ(sections[6].items[4].keys[0], l10nText("cheat.key.threeFingerTap"));
    // Families take the modifiers of their commands' chords: focus, not swap.
    EXPECT_EQ(sections[3].items[11].desc, l10nText("cheat.focusPane"));
    EXPECT_EQ(sections[3].items[11].keys, std::vector<QString>{"Ctrl+Shift+←↑↓→"});
    EXPECT_EQ(sections[3].items[10].keys, std::vector<QString>{"Ctrl+Shift+1–9"});
    // The link click is Ctrl alone, as the view takes it.
    EXPECT_EQ(sections[6].items[3].keys, std::vector<QString>{"Ctrl+Click"});

    // No terminal row names an arrow chord the menu gives to another
    // command (the focus moves).
    std::map<QString, QString> menuChords;  // cap text → the command's title
    for (const MenuCommand& c : mainMenuTable())
        if (c.kind == MenuCommand::Kind::item && !c.chord.key.empty() && !c.titleKey.empty()) {
            // Turns the menu's arrow names into the sheet's symbols so the two can be compared as
            // text. For "Alt+Left", the name "+Left" has 5 characters, so the last 4 are cut,
            // leaving "Alt+", and the arrow is appended: "Alt+←".
            const QString text = QString::fromStdString(c.chord.display());
            for (const auto& [name, symbol] : {std::pair{"+Left", "←"}, {"+Right", "→"}, {"+Up", "↑"}, {"+Down", "↓"}})
                if (text.endsWith(QLatin1String(name)))
                    menuChords.emplace(text.chopped(qstrlen(name) - 1) + QString::fromUtf8(symbol),
                                       l10nText(c.titleKey));
        }
    // Section 3 is left out because it lists the menu's own commands. In the others a shared chord
    // is fine only when the row describes that very command.
    for (std::size_t at : {0u, 1u, 2u, 6u})
        for (const auto& item : sections[at].items)
            for (const QString& key : item.keys) {
                const auto it = menuChords.find(key);
                EXPECT_TRUE(it == menuChords.end() || it->second == item.desc)
                    << item.desc.toStdString() << ": " << key.toStdString();
            }

    // Command becomes Ctrl+Shift, which is why ⌘⇧Z names Shift only once and ⌥⌘F comes out in the
    // fixed order Ctrl, Alt, Shift. Arrow symbols stay, except that fn with an arrow turns into a
    // named key, and plain keys such as F2 pass through.
    const std::pair<const char*, const char*> caps[] = {
        {"⌃→", "Ctrl+→"},       {"fn↑", "PgUp"}, {"⌥⌫", "Alt+Backspace"},     {"⌘⇧Z", "Ctrl+Shift+Z"}, {"esc", "Esc"},
        {"⇧↩", "Shift+Return"}, {"F2", "F2"},    {"⌥⌘F", "Ctrl+Alt+Shift+F"},
    };
    for (const auto& [mac, expected] : caps)
        EXPECT_EQ(CheatSheetTab::linuxCap(QString::fromUtf8(mac)), expected) << mac;
}

TEST(GeneralTabTest, SidebarGlassIsGreyedOutWithoutACompositor) {
    AgentHome f;
    // A reference to the process-wide probe function, so assigning to it changes what the pages
    // ask. A copy of the real one is kept to put back at the end.
    auto& probe = chrome::compositorProbe();
    const auto realProbe = probe;
    for (bool composited : {true, false}) {
        // Set before the tab is built, with a new tab for each answer, so the result doesn't
        // depend on a page noticing a later change. The value is captured by copy because the
        // probe outlives this pass of the loop.
        probe = [composited] { return composited; };
        GeneralTab tab(f.model);
        const auto glass = seen(&tab, "sidebarGlass");
        ASSERT_TRUE(glass);
        EXPECT_EQ(glass->enabled, composited);
        EXPECT_TRUE(seen(&tab, "quotaPanel")->enabled) << "its neighbours stay usable";
    }
    // Without this, later tests in the same process would go on getting the last faked answer.
    probe = realProbe;
}

TEST(AboutTabTest, VersionLineAndImprovementSwitch) {
    AgentHome f;
    EXPECT_TRUE(AboutTab::version().startsWith(QStringLiteral(TARNWICK_TEST_VERSION)));
    EXPECT_EQ(AboutTab::productPageLabel(), "tarnwick.invalid");
    AboutTab tab(f.model);
    // The translated text holds a "%@" placeholder, filled here the way the page is expected to
    // fill it.
    QString line = l10nText("about.version");
    line.replace("%@", AboutTab::version());
    EXPECT_EQ(seen(&tab, "about.version")->title, line);
    // The setting starts switched on, so one click turns it off. Opting out must also clear the
    // queue, exactly once.
    QTest::mouseClick(seen(&tab, "improveDataSharing")->target, Qt::LeftButton);
    EXPECT_FALSE(f.model.values().improveDataSharing);
    EXPECT_EQ(f.effects->count("clearQueue"), 1u);
}

TEST(AboutTabTest, CheckNowIsOffWithTheReasonWithoutAFeed) {
    AgentHome f;
    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured);
        // Declared before the tab, so the counter the callback refers to is still there for as
        // long as the tab can call it.
        int checks = 0;
        AboutUpdater updater;
        updater.isConfigured = [configured] { return configured; };
        updater.checkForUpdates = [&checks] { ++checks; };
        AboutTab tab(f.model, updater);
        QPushButton* button = nullptr;
        // The button has no key of its own, so it is found by its translated text.
        for (auto* b : tab.findChildren<QPushButton*>())
            if (b->text() == l10nText("common.checkNow")) button = b;
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), configured);
        EXPECT_EQ(button->cursor().shape(), configured ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_EQ(button->toolTip().isEmpty(), configured);
        if (!configured) EXPECT_EQ(button->toolTip(), l10nText("update.notConfigured"));
        // click() does nothing on a disabled button, so without a feed the callback must not run
        // at all. With one it runs once.
        button->click();
        EXPECT_EQ(checks, configured ? 1 : 0);
    }
}

}  // namespace
}  // namespace tarnwick
