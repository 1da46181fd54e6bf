/*
 * Pins how a CodexHome maps to a short key and how that key leads back to a home through the
 * folders an account list reports. The key names a folder below a lane, so fromSocket can tell the
 * home from a socket path, and runtimeDir builds the folder in which that socket lies. The lane
 * folders depend on environment variables, which the last test sets through ScopedEnv.
 */
#include "Tarnwick/Core/Codex/Client/CodexHome.h"

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"

namespace tarnwick {
namespace {

// Supplies the registered folders that fromKey and fromSocket search; an empty list leaves just
// the default home to be found.
class FakeAccounts : public CodexAccountDirs {
public:
    explicit FakeAccounts(std::vector<std::string> extras) : extras_(std::move(extras)) {}
    std::string defaultDir() const override { return "/home/u/.codex"; }
    std::vector<std::string> extras() const override { return extras_; }

private:
    std::vector<std::string> extras_;
};

TEST(CodexHome, KeysAreTheDigestOfTheRawFolder) {
    EXPECT_EQ(CodexHome{}.key(), "default");
    EXPECT_EQ(CodexHome{"/home/u/.codex-work"}.key(), "h-90a23468");
    // No normalisation: the same folder written with a tilde is another home.
    EXPECT_EQ(CodexHome{"~/.codex-work"}.key(), "h-72857f67");
    EXPECT_NE(CodexHome{"~/.codex-work"}, CodexHome{"/home/u/.codex-work"});
}

TEST(CodexHome, FromKeyFindsRegisteredHomesOnly) {
    // /elsewhere comes first, so the lookup has to pass over a folder whose key differs.
    FakeAccounts accounts({"/elsewhere", "/home/u/.codex-work"});
    FakeAccounts none({});
    EXPECT_EQ(CodexHome::fromKey("default", none), CodexHome{});
    EXPECT_EQ(CodexHome::fromKey("h-90a23468", accounts), CodexHome{"/home/u/.codex-work"});
    EXPECT_EQ(CodexHome::fromKey("h-90a23468", none), std::nullopt);  // account removed
    EXPECT_EQ(CodexHome::fromKey("h-00000000", accounts), std::nullopt);
}

TEST(CodexHome, FromSocket) {
    FakeAccounts accounts({"/home/u/.codex-work"});
    const std::string lane = "/c/tarnwick/codex/main";
    struct Case {
        const char* name;
        std::string socket;
        std::optional<CodexHome> expected;
    };
    // No folder between the lane and a.sock means the default home. One folder has to be the key
    // of a registered home, and two are refused even when the first is a valid key.
    const Case cases[] = {
        {"lane socket", lane + "/a.sock", CodexHome{}},
        {"registered home", lane + "/h-90a23468/a.sock", CodexHome{"/home/u/.codex-work"}},
        {"unregistered key", lane + "/h-12345678/a.sock", std::nullopt},
        {"deeper folder", lane + "/h-90a23468/x/a.sock", std::nullopt},
        {"other lane", "/c/tarnwick/codex/e2e/a.sock", std::nullopt},
        {"other socket name", lane + "/h-90a23468/b.sock", std::nullopt},
        {"relay socket", lane + "/p-1.sock", std::nullopt},
        {"prefix only", lane + "/h-/a.sock", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexHome::fromSocket(c.socket, lane, accounts), c.expected);
    }
}

TEST(CodexLanes, FoldersUnderTheCacheFolder) {
    test::ScopedEnv env({{"XDG_CACHE_HOME", "/c"}, {"TARNWICK_E2E_SECOND", std::nullopt}});
    EXPECT_EQ(CodexLanes::rootDir(), "/c/tarnwick/codex");
    EXPECT_EQ(CodexLanes::laneDir(), "/c/tarnwick/codex/main");
    // laneDir follows the variable as it is at the time of the call, so a remembered result would
    // fail here.
    env.set("TARNWICK_E2E_SECOND", "1");
    EXPECT_EQ(CodexLanes::laneDir(), "/c/tarnwick/codex/e2e");
    env.set("TARNWICK_E2E_SECOND", std::nullopt);
    // The default home adds no folder, which matches fromSocket reading a.sock directly in the
    // lane as the default.
    EXPECT_EQ(CodexLanes::runtimeDir("/l", CodexHome{}), "/l");
    EXPECT_EQ(CodexLanes::runtimeDir("/l", CodexHome{"/home/u/.codex-work"}), "/l/h-90a23468");
}

}  // namespace
}  // namespace tarnwick
