/*
 * Checks that the session pool tells its observers and asks for a save only when its membership
 * really changes, and that lookup by id follows that membership. Fake panes carry nothing but an
 * id. The first test runs a sequence of steps against one pool; the others build small pools of
 * their own.
 */
#include "Tarnwick/Core/Panes/SessionPool.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

class FakePane : public PooledPane {
public:
    explicit FakePane(std::string id) : id_(std::move(id)) {}
    const std::string& dragID() const override { return id_; }

private:
    std::string id_;
};

struct Recorder {
    int notified = 0;
    int saves = 0;
};

TEST(SessionPoolTest, MembershipNotifiesOnlyOnChange) {
    // a and a2 share the id "A" but are separate objects, which shows that the pool tells panes
    // apart by object, not by id.
    auto a = std::make_shared<FakePane>("A"), b = std::make_shared<FakePane>("B"), a2 = std::make_shared<FakePane>("A");
    struct Step {
        const char* name;
        std::function<void(SessionPool&)> act;
        std::vector<std::string> expectedIds;
        // Both counts are running totals since the pool was made, not changes per step, so moving
        // or adding a row shifts the numbers in the rows after it.
        int notified;
        int saves;
    };
    SessionPool pool;
    Recorder r;
    pool.setObserver("remote", [&] { ++r.notified; });
    const Step steps[] = {
        {"register before the delegate: notify, no save", [&](SessionPool& p) { p.registerPane(a); }, {"A"}, 1, 0},
        {"delegate exists", [&](SessionPool& p) { p.setSaveRequest([&] { ++r.saves; }); }, {"A"}, 1, 0},
        {"same pane again: nothing", [&](SessionPool& p) { p.registerPane(a); }, {"A"}, 1, 0},
        {"another pane", [&](SessionPool& p) { p.registerPane(b); }, {"A", "B"}, 2, 1},
        {"same id, other object", [&](SessionPool& p) { p.registerPane(a2); }, {"A", "B", "A"}, 3, 2},
        {"unregister keeps the others' order", [&](SessionPool& p) { p.unregisterPane(*a); }, {"B", "A"}, 4, 3},
        {"unregister unknown: nothing", [&](SessionPool& p) { p.unregisterPane(*a); }, {"B", "A"}, 4, 3},
        {"null is ignored", [&](SessionPool& p) { p.registerPane(nullptr); }, {"B", "A"}, 4, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(pool);
        std::vector<std::string> ids;
        for (const auto& p : pool.sessions()) ids.push_back(p->dragID());
        EXPECT_EQ(ids, s.expectedIds);
        EXPECT_EQ(r.notified, s.notified);
        EXPECT_EQ(r.saves, s.saves);
    }
}

TEST(SessionPoolTest, LookupFindsTheFirstLivePane) {
    SessionPool pool;
    auto a = std::make_shared<FakePane>("A"), b = std::make_shared<FakePane>("B");
    pool.registerPane(a);
    pool.registerPane(b);
    EXPECT_EQ(pool.session("B"), b);
    EXPECT_EQ(pool.session("C"), nullptr);
    // The test still holds b, so the failed lookup below comes from the removal and not from the
    // pane's destruction.
    pool.unregisterPane(*b);
    EXPECT_EQ(pool.session("B"), nullptr);
}

TEST(SessionPoolTest, AnObserverKeyIsReplacedNotAdded) {
    SessionPool pool;
    int first = 0, second = 0;
    pool.setObserver("remote", [&] { ++first; });
    pool.setObserver("remote", [&] { ++second; });
    // One registration is one change: the callback set last under the key runs once and the
    // replaced one not at all.
    pool.registerPane(std::make_shared<FakePane>("A"));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace tarnwick
