// Tab group arithmetic on a tab list (ranges, gaps, moves, leaving,
// dissolving) and the names users type for tabs, panes and groups.
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Panes/TabGroupOps.h"
#include "Tarnwick/Core/Panes/TypedName.h"

namespace tarnwick::panes {
namespace {

struct Tab {
    std::string name;
    std::shared_ptr<TabGroup> group;
};
using Tabs = std::vector<std::shared_ptr<Tab>>;

// "A B:g C:g" — tab names, a group letter after the colon; "*" marks the
// shown tab.
struct List {
    Tabs tabs;
    // One shared TabGroup per letter, so tabs with the same letter belong to the same object. The
    // map also keeps a group alive after its last tab has left, which lets a test still pass its
    // pointer.
    std::map<std::string, std::shared_ptr<TabGroup>> groups;
    // Stays 0 when no word has a star, which is why "A B C" reads back as "*A B C".
    int active = 0;

    explicit List(const std::string& text) {
        std::istringstream in(text);
        std::string word;
        while (in >> word) {
            auto tab = std::make_shared<Tab>();
            if (word.front() == '*') {
                // The tab is not in the list yet, so the current size is the index it will get.
                active = static_cast<int>(tabs.size());
                word.erase(0, 1);
            }
            const auto colon = word.find(':');
            // Without a colon the position is npos and substr takes the whole word. For "*B:g" the
            // star is already gone, leaving the name "B" and the group "g".
            tab->name = word.substr(0, colon);
            if (colon != std::string::npos) {
                // A reference into the map: the first use of a letter creates an empty slot, which
                // the next line fills for later tabs to share.
                auto& g = groups[word.substr(colon + 1)];
                if (!g) g = std::make_shared<TabGroup>(TabGroup{word.substr(colon + 1), word.substr(colon + 1)});
                tab->group = g;
            }
            tabs.push_back(tab);
        }
    }
    // Writes the list back in the constructor's notation, so one string compares order, groups and
    // the shown tab together.
    std::string text() const {
        std::string out;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (i) out += ' ';
            if (static_cast<int>(i) == active) out += '*';
            out += tabs[i]->name;
            if (tabs[i]->group) out += ':' + tabs[i]->group->id;
        }
        return out;
    }
    // The map owns the group; an unknown letter throws instead of giving null.
    const TabGroup* group(const std::string& id) const { return groups.at(id).get(); }
};

TEST(TabGroupTest, RangesAndGaps) {
    List l("A B:g C:g");
    // The end is exclusive: B and C at indexes 1 and 2 give {1, 3}.
    EXPECT_EQ(groupRange(l.tabs, l.group("g")), (TabRange{1, 3}));
    struct Case {
        int gap;
        bool inside;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {7, false}};
    // Gap n lies before the tab at index n. Just gap 2, between B and C, is inside the group; gaps
    // 1 and 3 touch its edges and gap 7 is past the list.
    for (const auto& c : cases) EXPECT_EQ(destinationGroup(l.tabs, c.gap) != nullptr, c.inside) << "gap " << c.gap;
    EXPECT_EQ(groupRange(l.tabs, nullptr), std::nullopt);
    TabGroup stranger;
    EXPECT_EQ(groupRange(l.tabs, &stranger), std::nullopt) << "a group without tabs has no range";
    List twoRuns("A:g B C:g");
    EXPECT_EQ(groupRange(twoRuns.tabs, twoRuns.group("g")), (TabRange{0, 1})) << "only the first run counts";
}

TEST(TabGroupTest, MovingATabToAGap) {
    struct Case {
        const char* name;
        const char* before;
        // The gap is counted in the list before the tab is taken out: A moved from 0 to gap 3
        // lands at index 2, giving "B C *A". Gaps 1 and 2 both leave the tab at index 1 where it
        // is, so the result is true there only if its group changes.
        int from, gap;
        const char* into;  // group letter, or "" for none
        const char* after;
        bool changed;
    } cases[] = {
        {"first to the end: the shown tab is followed", "*A B C", 0, 3, "", "B C *A", true},
        {"last to the front", "A *B C", 2, 0, "", "C A *B", true},
        {"to its own gap: only the group changes", "A B C", 1, 1, "", "*A B C", false},
        {"to the gap after itself joins the given group", "A B C:g", 1, 2, "g", "*A B:g C:g", true},
        {"into a group from outside", "*A B:g C:g", 0, 2, "g", "B:g *A:g C:g", true},
        {"index outside the list", "A B", 5, 0, "", "*A B", false},
        {"gap past the end", "A B", 0, 9, "", "*A B", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List l(c.before);
        if (*c.into && !l.groups.count(c.into))
            l.groups[c.into] = std::make_shared<TabGroup>(TabGroup{c.into, c.into});
        const auto into = *c.into ? l.groups[c.into] : nullptr;
        // Changes the list and the active index in place, so the same tab stays shown after its
        // position shifts.
        EXPECT_EQ(moveTab(l.tabs, l.active, c.from, c.gap, into), c.changed);
        EXPECT_EQ(l.text(), c.after);
    }
}

// A group's tabs must stay next to each other. When A leaves "A:g B:g C:g" it moves behind C,
// while the last member can lose its group without moving.
TEST(TabGroupTest, LeavingAndDissolving) {
    struct Case {
        const char* name;
        const char* before;
        int index;
        const char* after;
    } cases[] = {
        {"the first member goes past the run", "*X A:g B:g C:g", 1, "*X B:g C:g A"},
        {"the last member stays in place", "A:g B:g *C:g", 2, "A:g B:g *C"},
        {"the shown tab stays shown when others move", "A:g *B:g C", 0, "*B:g A C"},
        {"an ungrouped tab: nothing", "A *B:g", 0, "A *B:g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List l(c.before);
        removeFromGroup(l.tabs, l.active, c.index);
        EXPECT_EQ(l.text(), c.after);
    }
    List l("A:g *B:g C:h");
    EXPECT_TRUE(dissolveGroup(l.tabs, l.group("g")));
    EXPECT_EQ(l.text(), "A *B C:h") << "the tabs stay where they were";
    // The group no longer has tabs, so there is nothing to dissolve; the map keeps the pointer
    // valid for this second call.
    EXPECT_FALSE(dissolveGroup(l.tabs, l.group("g")));
}

TEST(TabGroupTest, MovingAWholeGroup) {
    struct Case {
        const char* name;
        const char* before;
        const char* group;
        // Counted before the group is taken out: in "A:g B:h *C:h D", gap 3 lies between C and D,
        // so A ends up at index 2. A gap between two tabs of another group is refused, because it
        // would split that group.
        int gap;
        const char* after;
    } cases[] = {
        {"to the front", "*A B C D:g E:g", "g", 0, "D:g E:g *A B C"},
        {"to the end", "A:g B:g *C D E", "g", 5, "*C D E A:g B:g"},
        {"inside its own run: nothing", "A:g B:g *C D E", "g", 1, "A:g B:g *C D E"},
        {"at its own ends: nothing", "A:g B:g *C", "g", 2, "A:g B:g *C"},
        {"inside another group: nothing", "A:g *B:h C:h", "g", 2, "A:g *B:h C:h"},
        {"between groups", "A:g B:h *C:h D", "g", 3, "B:h *C:h A:g D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List l(c.before);
        moveGroup(l.tabs, l.active, l.group(c.group), c.gap);
        EXPECT_EQ(l.text(), c.after);
    }
}

// The last folder of the path is used, with a trailing slash ignored. An absent or empty path
// gives the caller's fallback text.
TEST(TabGroupTest, DefaultNames) {
    EXPECT_EQ(defaultGroupName(std::string("/Users/x/projects/api"), "Group"), "api");
    EXPECT_EQ(defaultGroupName(std::string("/srv/web/"), "Group"), "web");
    EXPECT_EQ(defaultGroupName(std::nullopt, "Group"), "Group");
    EXPECT_EQ(defaultGroupName(std::string(""), "Gruppe"), "Gruppe");
}

// Only the control character of an escape sequence is removed, so its printable rest "[31m" stays.
// Whatever is empty after the cleaning counts as no name. The bidi case splits its literal because
// "cd" would otherwise be read as more hex digits. The limit counts characters, not bytes: a
// two-byte character and 199 letters fill it with 201 bytes.
TEST(TypedNameTest, WhatIsStored) {
    struct Case {
        const char* name;
        std::string typed;
        std::optional<std::string> stored;
    } cases[] = {
        {"blanks around", "  build  ", "build"},
        {"only blanks", "   ", std::nullopt},
        {"empty", "", std::nullopt},
        {"agent glyph in front", "\xE2\xA0\x8B deploy", "deploy"},
        {"escape sequence's control dropped", "a\x1b[31mb", "a[31mb"},
        {"C1 control dropped", "x\xC2\x9By", "xy"},
        {"bidi override dropped", "ab\xE2\x80\xAE" "cd", "abcd"},
        {"controls only", "\x07\x1b", std::nullopt},
        {"cut at 200 characters", std::string(150, 'a') + std::string(100, 'b'),
         std::string(150, 'a') + std::string(50, 'b')},
        {"multi-byte characters counted whole", std::string(300, 'x').replace(0, 3, "\xC3\xA9"),
         std::string("\xC3\xA9") + std::string(199, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(typedName(c.typed), c.stored) << c.name;
}

}  // namespace
}  // namespace tarnwick::panes
