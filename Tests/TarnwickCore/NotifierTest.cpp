// The notifier over a fake centre, clock and timer queue: which notices go
// out, when, with which texts; and the cleaning of what programs write.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Notify/NotificationText.h"
#include "Tarnwick/Core/Notify/Notifier.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Records requests; refuses them all while `refuse` is set.
class FakeCenter final : public NotificationCenter {
public:
    // A refusal calls `denied` before add returns, so the notifier's fallback runs while its own
    // call is still on the stack. A refused request is not recorded in `shown`.
    void add(const NotificationRequest& request, std::function<void()> denied) override {
        if (refuse) {
            denied();
            return;
        }
        shown.push_back(request);
    }
    bool refuse = false;
    std::vector<NotificationRequest> shown;
};

// A clock and a timer queue that move only when told.
struct FakeTime {
    // The clock starts at its epoch, which lets play read the time since epoch as milliseconds
    // since the start.
    Notifier::Clock::time_point now{};
    struct Task {
        Notifier::Clock::time_point due;
        std::function<void()> run;
    };
    std::vector<Task> tasks;
    // Runs the tasks due by `at` in order of due time, each seeing the clock at its own due time.
    // Targets must not go down from call to call, because the clock is set to the target at the
    // end whatever it showed before.
    void advanceTo(Ms at) {
        const auto target = Notifier::Clock::time_point{} + at;
        for (;;) {
            // The search starts afresh on each round, so a task queued by a running task still
            // runs in this call if it is due in time. Among equal due times the one queued first
            // wins.
            auto next = std::min_element(tasks.begin(), tasks.end(),
                                         [](const Task& a, const Task& b) { return a.due < b.due; });
            if (next == tasks.end() || next->due > target) break;
            now = next->due;
            // The task is moved out and erased before it runs, since it may queue another one, and
            // that push would invalidate `next`.
            auto run = std::move(next->run);
            tasks.erase(next);
            run();
        }
        now = target;
    }
};

// The hooks capture `this`, so a rig has to stay where it was built. The notifier is declared last
// and therefore destroyed first, while the clock, the queue and the lists its hooks use still
// exist.
struct Rig {
    std::shared_ptr<FakeCenter> center = std::make_shared<FakeCenter>();
    FakeTime time;
    bool enabled = true;
    std::vector<std::string> attention;
    std::unique_ptr<Notifier> notifier;
    Rig() {
        Notifier::Hooks hooks;
        hooks.now = [this] { return time.now; };
        hooks.after = [this](Ms delay, std::function<void()> task) {
            time.tasks.push_back({time.now + delay, std::move(task)});
        };
        hooks.enabled = [this] { return enabled; };
        hooks.requestAttention = [this](const std::string& pane) { attention.push_back(pane); };
        notifier = std::make_unique<Notifier>(center, std::move(hooks));
    }
};

// One event in a pane at a time (ms since start).
struct Event {
    // Only time and kind have to be given. For a bell, play passes on neither title nor body, so a
    // "b" in a bell's row is just a filler to reach the later fields.
    int at;
    enum Kind { osc, bell } kind;
    std::optional<std::string> title = std::nullopt;
    std::string body = "b";
    bool looking = false;
    std::string pane = "P1";
    std::optional<AgentKind> agent = AgentKind::claude;
};

// What was shown: time, pane, title, subtitle (or "-"), body.
struct Shown {
    // The "-" keeps a missing subtitle apart from an empty one.
    int at;
    std::string pane, title, subtitle, body;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.at << " " << s.pane << " [" << s.title << "] [" << s.subtitle << "] [" << s.body << "]";
}

// Feeds the events to the notifier at their times, then moves on in 50 ms steps up to `until`, and
// returns what the centre showed. Events must be sorted by time.
std::vector<Shown> play(Rig& rig, const std::vector<Event>& events, int until) {
    std::vector<Shown> out;
    // Counting starts at zero in each call, so a reused rig would report earlier notices again.
    // The test that plays twice on one rig can do so because its first run shows nothing.
    std::size_t seen = 0;
    auto collect = [&] {
        for (; seen < rig.center->shown.size(); ++seen) {
            const auto& r = rig.center->shown[seen];
            // This is the time of collecting, not of the request. It is exact for a notice posted
            // directly; for a bell it is exact when the delay after the last event is a multiple
            // of 50 ms, as 700 is.
            const int at = static_cast<int>(std::chrono::duration_cast<Ms>(rig.time.now.time_since_epoch()).count());
            EXPECT_EQ(r.identifier, "tarnwick-pane-" + r.paneID);
            out.push_back({at, r.paneID, r.title, r.subtitle.value_or("-"), r.body});
        }
    };
    for (const Event& e : events) {
        rig.time.advanceTo(Ms(e.at));
        collect();
        if (e.kind == Event::osc)
            rig.notifier->post(e.pane, "build", e.agent, e.title, e.body, e.looking);
        else
            rig.notifier->postBell(e.pane, "build", e.agent, e.looking);
        collect();
    }
    // Bells fire from the timer queue: collect after each step.
    for (int t = events.empty() ? 0 : events.back().at; t <= until; t += 50) {
        rig.time.advanceTo(Ms(t));
        collect();
    }
    return out;
}

const std::string done = "Done, or waiting for you";
const std::string claudeTitle = "Claude Code \u2014 build";

TEST(NotifierTest, RateLimitMergeAndTitles) {
    struct Case {
        std::string name;
        std::vector<Event> events;
        std::vector<Shown> expected;
    };
    // In the first case the notice at 2100 shows because the limit runs from the one shown at 0;
    // the one dropped at 1500 doesn't restart it. A bell is judged when its turn comes, 700 ms
    // after it rang: rung at 1400 it comes up at 2100, past the 2 s, and shows, while rung at 1000
    // it comes up at 1700 and is dropped.
    const std::vector<Case> cases = {
        {"second notice within 2 s is dropped, third after 2 s shows",
         {{0, Event::osc, "T", "one"}, {1500, Event::osc, "T", "two"}, {2100, Event::osc, "T", "three"}},
         {{0, "P1", "T", "build", "one"}, {2100, "P1", "T", "build", "three"}}},
        {"the limit is per pane",
         {{0, Event::osc, "T", "one"}, {100, Event::osc, "T", "two", false, "P2"}},
         {{0, "P1", "T", "build", "one"}, {100, "P2", "T", "build", "two"}}},
        {"a bell 0.5 s after a notice merges into it",
         {{0, Event::osc, std::nullopt, "done"}, {500, Event::bell}},
         {{0, "P1", claudeTitle, "-", "done"}}},
        {"a bell goes out 0.7 s after it rang", {{0, Event::bell}}, {{700, "P1", claudeTitle, "-", done}}},
        {"a bell 1.6 s after a notice and 2 s after the post shows",
         {{0, Event::osc, "T", "x"}, {1400, Event::bell}},
         {{0, "P1", "T", "build", "x"}, {2100, "P1", claudeTitle, "-", done}}},
        {"a bell whose turn comes within 2 s of the last post is dropped",
         {{0, Event::osc, "T", "x"}, {1000, Event::bell}},
         {{0, "P1", "T", "build", "x"}}},
        {"looking: neither a notice nor a bell",
         {{0, Event::osc, "T", "x", true}, {3000, Event::bell, std::nullopt, "b", true}},
         {}},
        {"a suppressed notice still silences the bell that follows",
         {{0, Event::osc, "T", "x", true}, {200, Event::bell}},
         {}},
        {"empty title from a Codex pane: agent name, dash, pane title, no subtitle",
         {{0, Event::osc, "", "x", false, "P1", AgentKind::codex}},
         {{0, "P1", "Codex CLI \u2014 build", "-", "x"}}},
        {"no agent: the pane title alone",
         {{0, Event::osc, std::nullopt, "x", false, "P1", std::nullopt}},
         {{0, "P1", "build", "-", "x"}}},
        {"Gemini's bell",
         {{0, Event::bell, std::nullopt, "b", false, "P1", AgentKind::gemini}},
         {{700, "P1", "Gemini CLI \u2014 build", "-", done}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the stamps of one case from silencing the next.
        Rig rig;
        // Playing on to 4000 matters for the cases that expect nothing: the bell rung at 3000
        // would show at 3700.
        EXPECT_EQ(play(rig, c.events, 4000), c.expected);
    }
}

TEST(NotifierTest, SwitchedOffStampsTheNoticeSoTheBellStaysSilent) {
    Rig rig;
    rig.enabled = false;
    EXPECT_TRUE(play(rig, {{0, Event::osc, "T", "x"}, {100, Event::bell}}, 3000).empty());
    // Back on: a bell well after the notice shows again.
    rig.enabled = true;
    // The clock stands at 3000 after the first run, so the event at 5000 still moves it forward.
    EXPECT_EQ(play(rig, {{5000, Event::bell}}, 6000), (std::vector<Shown>{{5700, "P1", claudeTitle, "-", done}}));
}

TEST(NotifierTest, RefusedNotificationsAskForAttentionInstead) {
    Rig rig;
    rig.center->refuse = true;
    // A refused notice counts for the limit too, so P1 asks once, not twice. The end at 4000
    // leaves time for P2's bell, due at 3700.
    play(rig,
         {{0, Event::osc, "T", "x"}, {100, Event::osc, "T", "y"}, {3000, Event::bell, std::nullopt, "b", false, "P2"}},
         4000);
    // The second notice fell to the rate limit; the bell asked once more.
    EXPECT_EQ(rig.attention, (std::vector<std::string>{"P1", "P2"}));
}

TEST(NotifierTest, BellAfterNotifierIsGoneDoesNothing) {
    Rig rig;
    rig.notifier->postBell("P1", "build", AgentKind::claude, false);
    rig.notifier.reset();
    // The queued bell belongs to the rig's queue and outlives the notifier, so it does run here,
    // at 700 ms, and has to find out by itself that the notifier is gone.
    rig.time.advanceTo(1000ms);
    EXPECT_TRUE(rig.center->shown.empty());
}

TEST(NotificationTextTest, ProgramTextIsCleanedCutAndEscaped) {
    struct Case {
        std::string name, title;
        std::optional<std::string> subtitle;
        std::string body;
        NotificationText expected;
    };
    // In the third case only the escape character goes and "[31m" stays as plain text; the tab
    // becomes a space and "\r\n" a single line break. In the last one "\xc3" opens a two-byte
    // character that never ends, which gives one U+FFFD.
    const std::vector<Case> cases = {
        {"markup is escaped, never read",
         "<b>T</b>",
         std::nullopt,
         "<img src=x> & <a href=\"http://e\">go</a>",
         {"&lt;b&gt;T&lt;/b&gt;", "&lt;img src=x&gt; &amp; &lt;a href=&quot;http://e&quot;&gt;go&lt;/a&gt;"}},
        {"subtitle is the body's first line", "T", "pane", "B", {"T", "pane\nB"}},
        {"controls and bidi overrides dropped, line breaks kept",
         "a\x1b[31mb\u202Ec",
         std::nullopt,
         "x\ty\r\nz\x07\u2066w\u2069",
         {"a[31mbc", "x y\nzw"}},
        {"a line break in the title or subtitle is dropped", "a\nb", "p\nq", "B", {"ab", "pq\nB"}},
        {"invalid UTF-8 is repaired", "a\xff", std::nullopt, "\xc3", {"a\uFFFD", "\uFFFD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notificationText(c.title, c.subtitle, c.body), c.expected);
    }
}

TEST(NotificationTextTest, TitlesAndBodiesAreCutByCharactersBeforeEscaping) {
    // "é" is two bytes: the cut counts characters.
    std::string title;
    for (int i = 0; i < 300; ++i) title += "\u00e9";
    const std::string body(2000, '<');
    const NotificationText t = notificationText(title, "pane", body);
    // 256 characters of two bytes each are 512 bytes; a cut at 256 bytes would keep only 128
    // characters.
    EXPECT_EQ(t.summary.size(), 256u * 2);
    // "pane\n" then 1019 escaped brackets: 1,024 characters before escaping.
    EXPECT_EQ(t.body.substr(0, 5), "pane\n");
    // Each bracket becomes the four bytes of "&lt;", so the body is 5 + 4076 = 4081 bytes long.
    // Cutting after escaping would leave fewer brackets and could split an entity.
    EXPECT_EQ(t.body.size(), 5u + 1019u * 4);
    // Many short lines stop at the limit too.
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "ab\n";
    // The input is 3000 characters with nothing to escape, so the size in bytes equals the
    // character limit.
    EXPECT_EQ(notificationText("t", std::nullopt, lines).body.size(), maxNotificationBodyChars);
}

}  // namespace
}  // namespace tarnwick
