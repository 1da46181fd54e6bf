/*
 * Covers the extra Codex homes: judging a sign-in from auth.json, adding, importing and deleting
 * homes, and filtering config.toml for a new one. Adding an account returns before its home is
 * filled, since that work runs on the global thread pool, so the tests that look inside the home
 * wait for the pool first. A deletion reports back through the Qt event loop. The setup tests call
 * filteredConfig and prepare directly, without going through the store.
 */
#include <filesystem>

#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include "AccountsHome.h"
#include "Tarnwick/Core/Accounts/CodexAccountSetup.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"

namespace tarnwick {
namespace {

using test::AccountsHome;
using Kind = CodexAccountStore::AddResult::Kind;

TEST(CodexAccountStore, SignInIsJudgedFromAuthJson) {
    AccountsHome fx;
    struct Case {
        const char* name;
        const char* auth;  // nullptr: no file
        bool in;
    };
    // In chatgpt mode one token that is not empty is enough, here the refresh token, and tokens
    // must be an object. In apikey mode the key must not be empty. Any other mode counts as signed
    // in, but a missing or empty mode does not, even with a key beside it.
    const Case cases[] = {
        {"chatgpt refresh token only", R"({"auth_mode":"chatgpt","tokens":{"access_token":"","refresh_token":"r"}})",
         true},
        {"chatgpt empty tokens", R"({"auth_mode":"chatgpt","tokens":{"access_token":"","id_token":""}})", false},
        {"chatgpt tokens not an object", R"({"auth_mode":"chatgpt","tokens":"t"})", false},
        {"apikey empty", R"({"auth_mode":"apikey","OPENAI_API_KEY":""})", false},
        {"apikey set", R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk"})", true},
        {"other mode", R"({"auth_mode":"device"})", true},
        {"empty mode", R"({"auth_mode":""})", false},
        {"no mode", R"({"OPENAI_API_KEY":"sk"})", false},
        {"not json", "{", false},
        {"no file", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = fx / c.name;
        std::filesystem::create_directories(dir);
        // For the last case the folder exists but holds no auth.json.
        if (c.auth) fx.write(std::string(c.name) + "/auth.json", c.auth);
        EXPECT_EQ(CodexAccountStore::isLoggedIn(dir), c.in);
    }
}

// An empty CODEX_HOME made "" the default home, and "/auth.json" its file.
TEST(CodexAccountStore, DefaultHomeTreatsAnEmptyVariableAsUnset) {
    AccountsHome fx;
    EXPECT_EQ(CodexAccountStore::defaultDir(), fx / ".codex");
    test::ScopedEnv empty("CODEX_HOME", "");
    EXPECT_EQ(CodexAccountStore::defaultDir(), fx / ".codex");
    // This sets the variable over the empty value from above. The two objects are destroyed in
    // reverse order, so the value from before the test comes back last.
    test::ScopedEnv tilde("CODEX_HOME", "~/codex-home");
    EXPECT_EQ(CodexAccountStore::defaultDir(), fx / "codex-home");
}

TEST(CodexAccountStore, AddPreparesTheHomeAndTheRegistryFeedsThePlumbing) {
    AccountsHome fx;
    // api_key is here to show that a secret in the default config does not reach the new home.
    fx.write(".codex/config.toml", "model = \"o3\"\napi_key = \"secret\"\n");
    fx.write(".codex/skills/s/SKILL.md", "s\n");
    EXPECT_EQ(CodexAccountStore::add("").kind, Kind::invalidName);
    auto result = CodexAccountStore::add(" work ");
    ASSERT_EQ(result.kind, Kind::added);
    EXPECT_EQ(result.account.dir, fx / ".codex-work");
    EXPECT_EQ(CodexAccountStore::add("work").kind, Kind::exists);
    // Without this wait the config and the link checked below might not be there yet.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(fx.read(".codex-work/config.toml"), std::string(CodexAccountSetup::headerLine) + "\nmodel = \"o3\"\n");
    EXPECT_TRUE(std::filesystem::is_symlink(fx / ".codex-work/skills"));
    EXPECT_EQ(CodexAccountStore::Dirs().extras(), std::vector<std::string>{fx / ".codex-work"});
    // "work" is not a number, so the first automatic name is still free.
    EXPECT_EQ(CodexAccountStore::nextAutoName(), "2");
}

TEST(CodexAccountStore, ImportSkipsIgnoredUnsignedAndBadlyNamedHomes) {
    AccountsHome fx;
    const std::string signedIn = R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk"})";
    fx.write(".codex-b/auth.json", signedIn);
    fx.write(".codex-a/auth.json", signedIn);
    // Without the prefix this name is empty, so the home is passed over although it is signed in.
    fx.write(".codex-/auth.json", signedIn);
    fx.write(".codex-ign/auth.json", signedIn);
    // apikey mode without a key does not count as signed in.
    fx.write(".codex-out/auth.json", R"({"auth_mode":"apikey"})");
    CodexAccountStore::setIgnoredDirs({fx / ".codex-ign"});
    std::vector<std::string> adopted;
    for (const auto& a : CodexAccountStore::importExistingDirectories()) adopted.push_back(a.name);
    EXPECT_EQ(adopted, (std::vector<std::string>{"a", "b"}));
    CodexAccountStore::removeAndIgnore("a");
    // Neither comes back: a is on the ignore list now, and b is already registered.
    EXPECT_TRUE(CodexAccountStore::importExistingDirectories().empty());
}

TEST(CodexAccountStore, DeleteSignsOutWithFileCredentialsAndKeepsTheDefaultHomesFolders) {
    AccountsHome fx;
    fx.fakeProgram("codex", "CODEX_HOME", "logged out");
    fx.write(".codex/prompts/p.md", "prompt\n");
    fx.write(".codex/skills/s/SKILL.md", "skill\n");
    ASSERT_EQ(CodexAccountStore::add("work").kind, Kind::added);
    // Lets the setup finish before the links are checked and the deletion starts, so the two do
    // not work on the home at the same time.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(std::filesystem::is_symlink(fx / ".codex-work/prompts"));
    test::DebugLines log;

    QEventLoop loop;
    bool finished = false;
    ASSERT_TRUE(CodexAccountStore::removeAndDelete("work", [&] {
        finished = true;
        loop.quit();
    }));
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // If the callback has already run, nothing would end the loop before the 30 second timer.
    if (!finished) loop.exec();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fx / ".codex-work")));
    EXPECT_EQ(fx.read(".codex/prompts/p.md"), "prompt\n");
    EXPECT_EQ(fx.read(".codex/skills/s/SKILL.md"), "skill\n");
    // The -c option makes this logout use the credentials file, whatever the config says. The home
    // at the end is the value of CODEX_HOME that the fake program saw.
    EXPECT_EQ(fx.calls("codex"), "-c cli_auth_credentials_store=\"file\" logout " + (fx / ".codex-work") + "\n");
    EXPECT_TRUE(log.contains("codexAccounts: logout/delete work (logout: logged out)"));

    std::filesystem::create_directory(fx.folder() / "elsewhere");
    CodexAccountStore::setExtras({{.name = "x", .dir = fx.folder() / "elsewhere"}});
    // The folder is not the one the name x stands for, so the deletion is refused. The entry still
    // leaves the list, and the folder stays.
    EXPECT_FALSE(CodexAccountStore::removeAndDelete("x"));
    EXPECT_TRUE(CodexAccountStore::extras().empty());
    EXPECT_TRUE(std::filesystem::is_directory(fx.folder() / "elsewhere"));
}

TEST(CodexAccountSetup, FilteredConfigKeepsSimpleTopLevelValuesOfAllowedKeys) {
    const std::string header = std::string(CodexAccountSetup::headerLine) + "\n";
    struct Case {
        const char* name;
        std::string input;
        std::string kept;  // after the header line
    };
    // Strings in single or double quotes, true, false and numbers are kept with their line
    // unchanged. Arrays, inline tables, dates, triple quotes and a value followed by a comment are
    // dropped, even for allowed keys. Reading stops at the first table header: in the last case
    // approval_policy is kept, but the model line under [tui] belongs to that table and is not.
    const Case cases[] = {
        {"first line a table", "[model_providers.x]\nmodel = \"o3\"\n", ""},
        {"simple values kept verbatim",
         "model = \"o3\"\n  personality = 'calm'\nhide_agent_reasoning = true\n"
         "notify_on_idle = false\nmodel_verbosity = 1_000\nweb_search = 0.5\n",
         "model = \"o3\"\n  personality = 'calm'\nhide_agent_reasoning = true\n"
         "notify_on_idle = false\nmodel_verbosity = 1_000\nweb_search = 0.5\n"},
        {"complex values dropped",
         "tui = [1, 2]\nmodel = { a = 1 }\nfile_opener = 1979-05-27\nmodel = \"\"\"x\"\"\"\n"
         "personality = '''x'''\nsandbox_mode = \"x\" # note\n",
         ""},
        {"unlisted keys, comments and later tables dropped",
         "api_key = \"sk\"\n# model = \"o3\"\nmodel\n\napproval_policy = \"never\"\n[tui]\nmodel = \"x\"\n",
         "approval_policy = \"never\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header line is written even when no setting is kept.
        EXPECT_EQ(CodexAccountSetup::filteredConfig(c.input), header + c.kept);
    }
}

TEST(CodexAccountSetup, PrepareSkipsWhatExistsAndRefusesTheDefaultHome) {
    AccountsHome fx;
    fx.write(".codex/AGENTS.md", "agents\n");
    fx.write(".codex/prompts/p.md", "p\n");
    fx.write(".codex-w/config.toml", "mine\n");
    // The default home has prompts, so only this link can cause the skip. A check that follows
    // links would call the path free, because its target does not exist.
    std::filesystem::create_directory_symlink(fx / "gone", fx / ".codex-w/prompts");  // dangling
    const auto report = CodexAccountSetup::prepare(fx / ".codex-w", fx / ".codex");
    EXPECT_EQ(report.done, std::vector<std::string>{"AGENTS.md"});
    EXPECT_EQ(report.skipped,
              (std::vector<std::string>{"config.toml(exists)", "skills/(no source)", "prompts/(exists)"}));
    // An existing config is left as it is, not merged or given the header line.
    EXPECT_EQ(fx.read(".codex-w/config.toml"), "mine\n");
    EXPECT_EQ(CodexAccountSetup::prepare(fx / ".codex", fx / ".codex"),
              (CodexAccountSetup::Report{.failed = {"dir == default"}}));
}

}  // namespace
}  // namespace tarnwick
