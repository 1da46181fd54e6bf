/*
 * Checks how keeper paths are derived from environment variables and how session ids are made and
 * validated. An accepted test root replaces the whole data folder, and in other cases paths fall
 * back to tarnwick/keeper below XDG_DATA_HOME. The id becomes a file name in the sessions folder,
 * which is why its form is checked so strictly.
 */
#include "TarnwickKeeperProto/SessionPaths.h"

#include "Support/ScopedEnv.h"
#include "TestSupport.h"

using namespace tarnwick::keeperproto;
using tarnwick::test::ScopedEnv;

TEST(SessionPaths, IsolatedTestRootOnlyForSafePathsBelowTmp) {
    struct Case {
        const char* name;
        // In both inputs an empty value stands for a variable that is not set; in root it means
        // the override must be ignored.
        std::optional<std::string> second;
        std::optional<std::string> dir;
        std::optional<std::string> root;
    } cases[] = {
        {"two characters after /tmp/", "1", "/tmp/ab", "/tmp/ab"},
        {"one character after /tmp/", "1", "/tmp/a", std::nullopt},
        {"parent part", "1", "/tmp/x/../y", std::nullopt},
        {"trailing parent part", "1", "/tmp/x/..", std::nullopt},
        {"dots inside a name", "1", "/tmp/x..y", "/tmp/x..y"},
        {"empty parts are not examined", "1", "/tmp//x", "/tmp//x"},
        {"not below /tmp", "1", "/private/tmp/x", std::nullopt},
        {"/tmp without slash", "1", "/tmpxyz/a", std::nullopt},
        {"dir unset", "1", std::nullopt, std::nullopt},
        {"second is true", "true", "/tmp/ab", std::nullopt},
        {"second is 2", "2", "/tmp/ab", std::nullopt},
        {"second unset", std::nullopt, "/tmp/ab", std::nullopt},
    };
    // A parent part is matched as a whole path component: /tmp/x/.. is refused, while /tmp/x..y is
    // an ordinary name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env;
        env.set("TARNWICK_E2E_SECOND", c.second);
        env.set("TARNWICK_E2E_KEEPER_DIR", c.dir);
        env.set("XDG_DATA_HOME", "/data");
        EXPECT_EQ(isolatedTestRoot(), c.root);
        // With /tmp/ab accepted, sessions go to /tmp/ab/s; with /tmp/a refused, they go to
        // /data/tarnwick/keeper/s. A refused root is thus ignored without an error.
        const std::string base = c.root ? *c.root + "/" : std::string("/data/tarnwick/keeper/");
        EXPECT_EQ(sessionsDir(), base + "s");
        EXPECT_EQ(binDir(), base + "bin");
    }
}

TEST(SessionPaths, SessionFilesAreNamedFromTheId) {
    ScopedEnv env;
    // Cleared so that a value inherited from the shell cannot redirect the paths.
    env.set("TARNWICK_E2E_SECOND", std::nullopt);
    env.set("XDG_DATA_HOME", "/home/u/.local/share");
    EXPECT_EQ(socketPath("0123456789abcdef"), "/home/u/.local/share/tarnwick/keeper/s/0123456789abcdef.sock");
    EXPECT_EQ(metaPath("0123456789abcdef"), "/home/u/.local/share/tarnwick/keeper/s/0123456789abcdef.json");
    EXPECT_EQ(logPath("0123456789abcdef"), "/home/u/.local/share/tarnwick/keeper/s/0123456789abcdef.log");
    // Changed in the middle of the test on purpose: the paths must follow the environment at each
    // call, so caching the folder would break this.
    env.set("TARNWICK_E2E_SECOND", "1");
    env.set("TARNWICK_E2E_KEEPER_DIR", "/tmp/e2e");
    EXPECT_EQ(socketPath("00000000ffffffff"), "/tmp/e2e/s/00000000ffffffff.sock");
}

TEST(SessionPaths, SessionIds) {
    // Each word becomes eight lowercase hex digits with leading zeros, first word first. Without
    // the padding, 0x0abc would give an id that is too short.
    EXPECT_EQ(sessionIDFromWords(0x0abc, 0), "00000abc00000000");
    EXPECT_EQ(sessionIDFromWords(0xffffffff, 0x0fffffff), "ffffffff0fffffff");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string id = newSessionID();
        EXPECT_TRUE(isValidSessionID(id)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a single repeat among the 64 ids would make it smaller.
    EXPECT_EQ(seen.size(), 64u) << "ids repeat";

    struct Case {
        const char* id;
        bool valid;
    } cases[] = {{"0123456789abcdef", true}, {"0123456789ABCDEF", false}, {"0123456789abcde", false},
                 {"0123456789abcdef0", false}, {"../../../etc/pwd", false}, {"0123456789abcdeg", false}};
    // The path with parent parts is exactly 16 characters long, so a length check alone would let
    // it through; the characters have to be checked too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(isValidSessionID(c.id), c.valid);
    }
}
