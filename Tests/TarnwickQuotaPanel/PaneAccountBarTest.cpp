/*
 * Renders PaneAccountBar from hand-built models and checks what the user gets: menu entries,
 * button text, badge, message line, trailing button and failure menu. Most tests take one path:
 * twoAccounts makes a model for a switch state, render applies it, and the test reads the widgets
 * or triggers an action to see which callback runs. A change to the test's model shows only after
 * the next render, so each step renders again before it looks.
 */
#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Quillset/Style/SystemColors.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/Accounts/AccountMenuStyle.h"
#include "Tarnwick/UI/Accounts/PaneAccountBar.h"
#include "Tarnwick/UI/Controls/TabularText.h"

namespace tarnwick {
namespace {

using Bar = PaneAccountBar;
using State = Bar::State;

Bar::Item item(std::optional<std::string> store, std::string name, bool current, bool enabled = true,
               std::optional<std::string> note = std::nullopt) {
    return {.target = {.storeName = std::move(store), .displayName = std::move(name)},
            .note = std::move(note),
            .enabled = enabled,
            .isCurrent = current};
}

Bar::Model twoAccounts(State state) {
    // There are three entries, and the tests address them by index: 0 is the current account, 1
    // can be chosen and has a note, 2 is disabled whatever the state.
    Bar::Model model;
    model.items = {item(std::nullopt, "Ann · Max 5x", true), item("work", "work", false, true, "91%"),
                   item("new", "new (first-time setup in progress)", false, false)};
    model.title = "Ann · Max 5x";
    model.state = state;
    return model;
}

// The account entries (before the separator), the add entry last.
std::vector<QAction*> accountEntries(const Bar& bar) {
    std::vector<QAction*> entries;
    for (QAction* action : bar.accountMenu()->actions())
        if (!action->isSeparator() && action->data().isValid()) entries.push_back(action);
    return entries;
}

// Relies on the add entry being last in the menu; anything appended after it would be returned
// instead.
QAction* addEntry(const Bar& bar) { return bar.accountMenu()->actions().back(); }

QColor grey(bool light, double lightAlpha, double darkAlpha) {
    // Adding 0.5 before the cast rounds to the nearest step instead of cutting: 0.715 * 255 is
    // 182.325 and gives 182.
    return light ? QColor(0, 0, 0, static_cast<int>(lightAlpha * 255 + 0.5))
                 : QColor(255, 255, 255, static_cast<int>(darkAlpha * 255 + 0.5));
}

TEST(PaneAccountBar, EachSwitchStateDrawsItsEntriesButtonAndColour) {
    Bar bar;
    // The expected greys follow the theme in force, so the test holds in light and dark alike.
    // Only the failure colour is the same in both.
    const bool light = ThemeStore::shared().current().isLight;
    using T = Bar::Trailing;
    struct Case {
        State state;
        bool choosable;
        T trailing;
        QColor colour;
    };
    const QColor plain = grey(light, 0.715, 0.55);
    // Accounts can be chosen while idle and while a switch can still be cancelled. From exiting on
    // they are locked, and failed swaps the cancel button for the details one.
    const Case cases[] = {
        {State::idle, true, T::hidden, plain},
        {State::preflight, true, T::cancel, plain},
        {State::pending, true, T::cancel, plain},
        {State::exiting, false, T::hidden, plain},
        {State::finalizing, false, T::hidden, plain},
        {State::relaunching, false, T::hidden, plain},
        {State::firstRun, false, T::hidden, plain},
        {State::loginWait, false, T::hidden, plain},
        {State::done, false, T::hidden, grey(light, 0.9, 0.8)},
        {State::failed, false, T::details, QColor(255, 107, 96)},
    };
    // One bar goes through all the states in turn, so anything left over from the state before
    // would fail the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(stateName(c.state)));
        Bar::Model model = twoAccounts(c.state);
        model.message = c.state == State::idle ? "" : "status";
        bar.render(model);
        const auto entries = accountEntries(bar);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0]->isEnabled(), c.choosable);
        EXPECT_EQ(entries[1]->isEnabled(), c.choosable);
        EXPECT_FALSE(entries[2]->isEnabled()) << "an account still setting up is never offered";
        EXPECT_TRUE(entries[0]->isChecked());
        EXPECT_FALSE(entries[1]->isChecked());
        // Adding an account stays possible in every state, even while the accounts themselves are
        // locked.
        EXPECT_TRUE(addEntry(bar)->isEnabled());
        EXPECT_EQ(bar.trailingKind(), c.trailing);
        EXPECT_EQ(bar.trailing()->isHidden(), c.trailing == T::hidden);
        EXPECT_EQ(bar.messageColor(), c.colour);
        EXPECT_EQ(bar.message()->text().toStdString(), model.message);
        EXPECT_TRUE(bar.badge()->isHidden());
    }
}

TEST(PaneAccountBar, MenuOffersAccountsWithDimmedDigitAlignedNotesAndTheAddEntryOfTheKind) {
    Bar bar;
    bar.render(twoAccounts(State::idle));
    const auto actions = bar.accountMenu()->actions();
    // The button names the current account; the menu has no title row.
    EXPECT_EQ(bar.popup()->text().toStdString(), "Ann · Max 5x");
    EXPECT_EQ(actions.front(), accountEntries(bar)[0]);
    EXPECT_EQ(actions.size(), 5) << "three accounts, a separator, the add entry";

    QAction* noted = accountEntries(bar)[1];
    // Name and note form one text with three spaces between them. The note is stored a second time
    // as a property, along with its own colour and font.
    EXPECT_EQ(noted->text().toStdString(), "work   91%");
    EXPECT_EQ(noted->property(AccountMenuStyle::noteProperty).toString().toStdString(), "91%");
    // The expected colour is looked up for the appearance in force, so no fixed value is assumed.
    const bool dark = quillset::SystemColors::darkAppearance();
    EXPECT_EQ(noted->property(AccountMenuStyle::noteColorProperty).value<QColor>(),
              quillset::SystemColors::color(quillset::SystemColor::secondaryLabel, dark));
    const QFont font = noted->property(AccountMenuStyle::noteFontProperty).value<QFont>();
    // Drawn with tabular digits: shaped with the font's own tables, every
    // digit takes one advance.
    EXPECT_FALSE(TabularText("91%", font).glyphs().isEmpty());
    // The digits are measured against "8". Equal advances keep the notes aligned from row to row.
    for (const char* digit : {"0", "1", "4", "7"})
        EXPECT_DOUBLE_EQ(TabularText(QString::fromLatin1(digit), font).advance(), TabularText("8", font).advance())
            << digit << " in " << font.family().toStdString();
    EXPECT_EQ(font.pointSizeF(), 11);
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_FALSE(accountEntries(bar)[0]->property(AccountMenuStyle::noteProperty).isValid()) << "no note, no styling";
    // A long note widens the menu by its own font's measure.
    Bar::Model wide = twoAccounts(State::idle);
    const QString note = QStringLiteral("100% 5h 59m · 100% 6d 23h · 100% 6d 23h");
    wide.items[1].note = note.toStdString();
    bar.render(wide);
    QMenu* menu = bar.accountMenu();
    // The text before the note is measured in the menu's font and the note in its own. The entry
    // also needs room for its margins, so the sum is a lower bound.
    const int needed =
        menu->fontMetrics().horizontalAdvance(QStringLiteral("work   ")) + TabularText(note, font).advance();
    // The entry is fetched again instead of using the earlier pointer, since render may have
    // replaced the actions.
    EXPECT_GE(menu->actionGeometry(accountEntries(bar)[1]).width(), needed);

    EXPECT_EQ(addEntry(bar)->text().toStdString(), "Add Claude account…");
    Bar::Model codex = twoAccounts(State::idle);
    codex.kind = AgentKind::codex;
    bar.render(codex);
    EXPECT_EQ(addEntry(bar)->text().toStdString(), "Add Codex account…");
}

TEST(PaneAccountBar, IneligibleLaunchDisablesAccountsAndSaysWhy) {
    Bar bar;
    Bar::Model model = twoAccounts(State::idle);
    // The reason is expected unchanged in the message line and the badge's tooltip, so its text
    // beyond ASCII also checks that the encoding survives.
    model.ineligible = "ANTHROPIC_AUTH_TOKEN による起動";
    bar.render(model);
    for (QAction* entry : accountEntries(bar)) EXPECT_FALSE(entry->isEnabled());
    // Only switching is ruled out for such a launch; a new account can still be added.
    EXPECT_TRUE(addEntry(bar)->isEnabled());
    EXPECT_FALSE(bar.badge()->isHidden());
    EXPECT_EQ(bar.badge()->text().toStdString(), "Not switchable");
    EXPECT_EQ(bar.badge()->toolTip().toStdString(), "ANTHROPIC_AUTH_TOKEN による起動");
    EXPECT_EQ(bar.popup()->toolTip().toStdString(), "This launch can't be switched: ANTHROPIC_AUTH_TOKEN による起動");
    EXPECT_EQ(bar.message()->text().toStdString(), "ANTHROPIC_AUTH_TOKEN による起動");
    // The setup hint comes before the reason; a status line before both.
    model.setupGuidance = "finish setup";
    bar.render(model);
    EXPECT_EQ(bar.message()->text().toStdString(), "finish setup");
    // The model still holds the reason and the setup hint, so all three texts compete here and the
    // status line wins.
    model.message = "Checking…";
    bar.render(model);
    EXPECT_EQ(bar.message()->text().toStdString(), "Checking…");
    // Rendering a fresh model must also take back the badge and the tooltips that the earlier one
    // set.
    model = twoAccounts(State::idle);
    bar.render(model);
    EXPECT_TRUE(bar.badge()->isHidden());
    EXPECT_TRUE(bar.popup()->toolTip().isEmpty());
    EXPECT_TRUE(bar.message()->toolTip().isEmpty());
}

TEST(PaneAccountBar, ChoosingTheCurrentAccountCountsOnlyWhileASwitchWaits) {
    Bar bar;
    std::vector<std::string> chosen;
    bar.onSelect = [&](const Bar::Target& target) { chosen.push_back(target.displayName); };
    struct Case {
        State state;
        int index;
        bool calls;
    };
    // Index 0 is the current account: idle ignores it, while pending and preflight pass it on.
    // Index 1 is another account, yet relaunching and failed ignore it, because nothing can be
    // chosen then.
    const Case cases[] = {
        {State::idle, 0, false},     {State::idle, 1, true},         {State::pending, 0, true},
        {State::preflight, 0, true}, {State::relaunching, 1, false}, {State::failed, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(stateName(c.state)) + " " + std::to_string(c.index));
        chosen.clear();
        bar.render(twoAccounts(c.state));
        bar.selectItem(c.index);
        EXPECT_EQ(chosen.size(), c.calls ? 1u : 0u);
    }
    chosen.clear();
    bar.render(twoAccounts(State::idle));
    // Goes through the menu this time, to show that the entry is wired to the same callback as
    // selectItem.
    accountEntries(bar)[1]->trigger();
    EXPECT_EQ(chosen, std::vector<std::string>{"work"}) << "the menu entry reaches the same action";
    // Index 7 lies past the three items and is ignored, so the count stays at the 1 from the
    // trigger above.
    bar.selectItem(7);  // the model changed while the menu was open
    EXPECT_EQ(chosen.size(), 1u);
}

TEST(PaneAccountBar, CancelOnlyWhileCancellable) {
    Bar bar;
    int cancels = 0;
    bar.onCancel = [&] { ++cancels; };
    bar.render(twoAccounts(State::pending));
    bar.trailingTapped();
    bar.render(twoAccounts(State::exiting));
    // The tap is sent although the button is hidden while exiting, so the bar itself has to check
    // the state. Only the first tap counts.
    bar.trailingTapped();
    EXPECT_EQ(cancels, 1);
}

std::vector<std::string> menuTexts(const QMenu& menu) {
    std::vector<std::string> texts;
    // Separators become "-", so one list comparison covers both the texts and their order.
    for (QAction* action : menu.actions()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

TEST(PaneAccountBar, FailureMenuShortensCommandsButCopiesThemWhole) {
    Bar bar;
    std::vector<std::string> copied;
    int dismissed = 0;
    bar.onCopy = [&](const std::string& text) { copied.push_back(text); };
    bar.onDismissFailure = [&] { ++dismissed; };
    EXPECT_FALSE(bar.buildFailureMenu()) << "no failure, no menu";

    // "claude --resume " has 16 characters, and 284 more make 300, well past the 120 the menu
    // shows.
    const std::string longCommand = "claude --resume " + std::string(284, 'x');
    ASSERT_EQ(longCommand.size(), 300u);
    Bar::Model model = twoAccounts(State::failed);
    model.failure = Bar::Failure{.reason = "agent gone",
                                 .recover = {{.label = "Resume here", .command = longCommand, .display = longCommand},
                                             {.label = "Other", .command = "claude -c", .display = "claude -c"}},
                                 .warnings = {"not shown"}};
    bar.render(model);
    auto menu = bar.buildFailureMenu();
    ASSERT_TRUE(menu);
    const auto texts = menuTexts(*menu);
    // The eight rows are the reason, a separator, a label and a command for each of the two
    // recoveries, a separator and Close. That puts the commands at 3 and 5; the warning gets no
    // row.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "agent gone");
    EXPECT_EQ(texts[1], "-");
    EXPECT_EQ(texts[2], "Resume here");
    // The shown command is indented by two spaces and cut at 120 characters, with no mark for the
    // cut.
    EXPECT_EQ(texts[3], "  " + longCommand.substr(0, 120));
    EXPECT_EQ(texts[6], "-");
    EXPECT_EQ(texts[7], "Close");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[3]->toolTip().toStdString(), "Copy command");
    // The copy comes from the stored command, not from the row's text, so all 300 characters
    // arrive.
    menu->actions()[3]->trigger();
    menu->actions()[5]->trigger();
    EXPECT_EQ(copied, (std::vector<std::string>{longCommand, "claude -c"}));
    // The argument is an index into the recoveries, not a menu row; with two of them, 0 and 1 are
    // valid.
    bar.copyRecover(2);  // past the list: nothing
    EXPECT_EQ(copied.size(), 2u);
    menu->actions()[7]->trigger();
    EXPECT_EQ(dismissed, 1);

    model.failure = Bar::Failure{.reason = "no shell"};
    bar.render(model);
    // Without recoveries their separator goes too, so two separators never stand side by side.
    EXPECT_EQ(menuTexts(*bar.buildFailureMenu()), (std::vector<std::string>{"no shell", "-", "Close"}));
}

TEST(PaneAccountBar, SpriteIsMadeOncePerKindChange) {
    Bar bar;
    // Taken as the base because the constructor may already have made a sprite; only the
    // differences are checked.
    const int first = bar.spritesMade();
    Bar::Model model = twoAccounts(State::idle);
    bar.render(model);
    // The model's kind is the one a new bar starts with, so this render needs no new sprite.
    EXPECT_EQ(bar.spritesMade(), first);
    model.kind = AgentKind::codex;
    bar.render(model);
    bar.render(model);
    EXPECT_EQ(bar.spritesMade(), first + 1);
    EXPECT_EQ(bar.spriteKind(), AgentKind::codex);
    // A theme change keeps the sprite as well; only another kind makes a new one.
    bar.retheme();
    EXPECT_EQ(bar.spritesMade(), first + 1);
}

TEST(PaneAccountBar, EmptyModelOffersOnlyTheAddEntry) {
    Bar bar;
    // A bar that was never rendered already has its menu, with the label for Claude as the default
    // kind. The separator stays even with no account above it.
    EXPECT_EQ(menuTexts(*bar.accountMenu()), (std::vector<std::string>{"-", "Add Claude account…"}));
    int adds = 0;
    // The callback is set after the menu was built and still runs, so it is looked up when the
    // entry is triggered.
    bar.onAddAccount = [&] { ++adds; };
    addEntry(bar)->trigger();
    EXPECT_EQ(adds, 1);
}

}  // namespace
}  // namespace tarnwick
