/*
 * Checks which correction the local rules offer for a failed command, with its localized reason
 * and confidence, and when they stay silent. Each scene builds a temporary project folder, a
 * private history and a fixed command index, then passes a command, its last output lines and its
 * exit status to FailureAdvisor. Table cases go through one helper that compares the result field
 * by field. The command index is process-wide, so a scene installs its own on construction and
 * clears it on destruction, and two scenes with different indexes must not overlap.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/FailureAdvisor.h"
#include "TestKeys.h"

namespace tarnwick {
namespace {

// A project folder, a private history and a fixed command index.
struct Scene {
    // Must stay the first member: `cwd` is created inside it during construction, and the history
    // lives below it and is destroyed before it.
    test::TempFolder root;
    std::string cwd = root.mkdir("project");
    std::unique_ptr<HistoryStore> history;

    Scene(std::vector<std::string> index, std::vector<std::string> historyLines) {
        // The list is captured by value, because the index may call this function after the
        // constructor's parameter is gone.
        CommandIndex::setForTesting({}, [index] {
            CommandIndex::ByLength byLength;
            // Names are grouped by their length in characters, the shape in which the index stores
            // them.
            for (const auto& name : index) byLength[characterCount(name)].push_back(name);
            return byLength;
        });
        root.mkdir("app");
        history = std::make_unique<HistoryStore>(HistoryStore::Config{root / "app", root / "home", std::nullopt, {}});
        // Recorded in the given order, so the last entry is the most recently used.
        for (const auto& line : historyLines) history->record(line);
    }
    ~Scene() { CommandIndex::setForTesting({}, {}); }

    // Paths are relative to the project, not to the root. `../.git/HEAD` therefore lands one
    // folder above the working directory, and `docs/a` is used where a folder `docs` is needed.
    std::string write(const std::string& relative, const std::string& text = "", mode_t mode = 0644) const {
        return root.write("project/" + relative, text, mode);
    }
    std::optional<FailureSuggestion> advise(std::string cmd, std::vector<std::string> tail, std::int64_t exit = 1) {
        return FailureAdvisor::advise(
            CommandOutcome{.cmd = std::move(cmd), .exit = exit, .tail = std::move(tail), .cwd = cwd}, *history);
    }
};

// The reason is kept as a string key with its arguments and not as finished text, so the
// expectations hold whatever language the strings are in.
struct Expect {
    std::string text;
    std::string_view key;
    std::vector<std::string> args;
    double confidence;
};

void expectSuggestion(const std::optional<FailureSuggestion>& got, const std::optional<Expect>& want) {
    if (!want) {
        // The streamed text is evaluated only when the check fails, and then `got` holds a value,
        // so the access is valid.
        EXPECT_FALSE(got) << got->text;
        return;
    }
    // A failed ASSERT leaves only this helper. The caller's loop goes on with its next case.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, want->text);
    std::vector<FormatArg> args(want->args.begin(), want->args.end());
    std::string why;
    // format() is given a braced list, whose length is fixed where it is written, so each count
    // has its own call. Expectations use at most two arguments; a third would be left out of the
    // reason.
    switch (args.size()) {
        case 0: why = L10n::shared().format(want->key, {}); break;
        case 1: why = L10n::shared().format(want->key, {args[0]}); break;
        default: why = L10n::shared().format(want->key, {args[0], args[1]}); break;
    }
    EXPECT_EQ(got->why, why);
    EXPECT_DOUBLE_EQ(got->confidence, want->confidence);
}

// A correction needs one clear winner. A near name already used in the history scores 0.9 and one
// known only from the index or the builtins 0.86. Between several near names, recent use decides,
// and without any use there is no suggestion.
TEST(FailureAdvisor, MistypedCommandName) {
    struct Case {
        std::string_view name;
        std::vector<std::string> index;
        std::vector<std::string> history;
        std::string cmd;
        std::string output;
        std::optional<Expect> expected;
    };
    // The allowed distance grows with length. `abcxy` differs from `abcde` in two places and is
    // refused at five characters, while `abcdxy` and `abcdef` differ in two and pass at six.
    // Swapped neighbours count as near even in a two-letter name, so `sl` gives `ls`; with `su`
    // and `sh` also one edit away, nothing is chosen. `cdd` finds `cd` with an empty index. The
    // name in the message must be the one typed: `gti` reported by a script under `make all` is
    // ignored.
    const Case cases[] = {
        {"only git is near",
         {"git", "grep"},
         {},
         "gti status",
         "zsh: command not found: gti",
         Expect{"git status", "advisor.didYouMean", {"git"}, 0.86}},
        {"git is in the history",
         {"git"},
         {"git log"},
         "gti status",
         "bash: gti: command not found",
         Expect{"git status", "advisor.didYouMeanUsed", {"git"}, 0.9}},
        {"five characters allow one edit", {"abcde"}, {}, "abcxy", "zsh: command not found: abcxy", std::nullopt},
        {"six characters allow two",
         {"abcdef"},
         {},
         "abcdxy -v",
         "zsh: command not found: abcdxy",
         Expect{"abcdef -v", "advisor.didYouMean", {"abcdef"}, 0.86}},
        {"the more recently used of two",
         {"git", "gto"},
         {"gto a", "git b"},
         "gti",
         "zsh: command not found: gti",
         Expect{"git", "advisor.didYouMeanUsed", {"git"}, 0.9}},
        {"two never used: no choice", {"git", "gto"}, {}, "gti", "zsh: command not found: gti", std::nullopt},
        {"sl is a swap from ls",
         {"ls"},
         {},
         "sl -la",
         "zsh: command not found: sl",
         Expect{"ls -la", "advisor.didYouMean", {"ls"}, 0.86}},
        {"sl among su and sh", {"ls", "su", "sh"}, {}, "sl", "zsh: command not found: sl", std::nullopt},
        {"a builtin",
         {},
         {},
         "cdd /tmp",
         "zsh: command not found: cdd",
         Expect{"cd /tmp", "advisor.didYouMean", {"cd"}, 0.86}},
        {"not found about another word",
         {"git"},
         {},
         "make all",
         "./build.sh: line 3: gti: command not found",
         std::nullopt},
        {"the gate drops sudo", {"sudo"}, {}, "sudp ls", "zsh: command not found: sudp", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.index, c.history);
        expectSuggestion(scene.advise(c.cmd, {c.output}, 127), c.expected);
    }
}

// Most rules here need evidence from two sides, a known message in the output and a matching state
// of the project folder. Several cases therefore repeat a message with the files changed, to show
// that the message alone is not enough.
TEST(FailureAdvisor, ProjectRules) {
    const std::string scripts = R"({"scripts": {"build": "tsc", "test": "jest"}, "devDependencies": {"eslint": "9"}})";
    struct Case {
        std::string_view name;
        // Runs after the scene exists and before the advice is asked for, since the rules look at
        // the files at that moment. Setups that use `scripts` capture it by reference, so it must
        // outlive the table.
        std::function<void(Scene&)> setup;
        std::string cmd;
        // The last output lines in order. A rule may span several of them: the tool's own proposal
        // is on the line after `The most similar command is`.
        std::vector<std::string> tail;
        // The status can decide alone: `Permission denied` leads to `chmod +x` with 126 but not
        // with 127.
        std::int64_t exit;
        // Empty means that the rules must stay silent.
        std::optional<Expect> expected;
    };
    // The lock file picks the tool: `yarn.lock` turns the fix into `yarn run build`,
    // `pnpm-lock.yaml` into `pnpm install`, and with neither it is npm. A port needs at least two
    // digits and reading stops after five, so `:3` gives nothing and `1234567` gives `12345`. The
    // branch comes from `.git/HEAD` in the working directory itself, after `refs/heads/`, slashes
    // included; a bare commit id or a HEAD one folder up gives no suggestion. `docz` is one edit
    // from `docs` and is corrected, while `dozz` is two away and is not.
    const Case cases[] = {
        {"missing script",
         [&](Scene& s) { s.write("package.json", scripts); },
         "npm run biuld",
         {"npm ERR! Missing script: \"biuld\""},
         1,
         Expect{"npm run build", "advisor.npmScript", {"biuld", "build"}, 0.85}},
        {"missing script with yarn.lock",
         [&](Scene& s) { s.write("package.json", scripts), s.write("yarn.lock"); },
         "npm run biuld",
         {"npm ERR! Missing script: \"biuld\""},
         1,
         Expect{"yarn run build", "advisor.npmScript", {"biuld", "build"}, 0.85}},
        {"dependency not installed",
         [&](Scene& s) { s.write("package.json", scripts); },
         "eslint .",
         {"sh: eslint: command not found"},
         127,
         Expect{"npm install", "advisor.npmDep", {"eslint"}, 0.92}},
        {"dependency not installed, pnpm",
         [&](Scene& s) { s.write("package.json", scripts), s.write("pnpm-lock.yaml"); },
         "eslint .",
         {"sh: eslint: command not found"},
         127,
         Expect{"pnpm install", "advisor.npmDep", {"eslint"}, 0.92}},
        {"dependency already in node_modules",
         [&](Scene& s) { s.write("package.json", scripts), s.write("node_modules/.bin/eslint"); },
         "eslint .",
         {"sh: eslint: command not found"},
         127,
         std::nullopt},
        {"oversized manifest",
         [&](Scene& s) { s.write("package.json", scripts + std::string(1'000'000, ' ')); },
         "npm run biuld",
         {"npm ERR! Missing script: \"biuld\""},
         1,
         std::nullopt},
        {"python module with uv.lock",
         [](Scene& s) { s.write("uv.lock"); },
         "python3 app.py",
         {"ModuleNotFoundError: No module named 'nosuchmod.sub'"},
         1,
         Expect{"uv add nosuchmod.sub", "advisor.uvLock", {}, 0.88}},
        {"python module with requirements.txt",
         [](Scene& s) { s.write("requirements.txt"); },
         "python3 app.py",
         {"ModuleNotFoundError: No module named 'yaml'"},
         1,
         Expect{"pip install yaml", "advisor.pyModule", {"yaml"}, 0.88}},
        {"python module, no project files",
         [](Scene&) {},
         "python3 app.py",
         {"ModuleNotFoundError: No module named 'yaml'"},
         1,
         std::nullopt},
        {"port in use",
         [](Scene&) {},
         "npm start",
         {"Error: listen EADDRINUSE: address already in use :::3000"},
         1,
         Expect{"lsof -i :3000", "advisor.port", {"3000"}, 0.85}},
        {"one digit is no port", [](Scene&) {}, "npm start", {"EADDRINUSE :3"}, 1, std::nullopt},
        {"at most five digits",
         [](Scene&) {},
         "serve",
         {"listen EADDRINUSE: address already in use 0.0.0.0:1234567"},
         1,
         Expect{"lsof -i :12345", "advisor.port", {"12345"}, 0.85}},
        {"not executable",
         [](Scene& s) { s.write("run.sh", "#!/bin/sh\n"); },
         "./run.sh",
         {"bash: ./run.sh: Permission denied"},
         126,
         Expect{"chmod +x ./run.sh", "advisor.notExecutable", {"./run.sh"}, 0.85}},
        {"not executable, exit 127",
         [](Scene& s) { s.write("run.sh", "#!/bin/sh\n"); },
         "./run.sh",
         {"bash: ./run.sh: Permission denied"},
         127,
         std::nullopt},
        {"already executable",
         [](Scene& s) { s.write("run.sh", "#!/bin/sh\n", 0755); },
         "./run.sh",
         {"bash: ./run.sh: Permission denied"},
         126,
         std::nullopt},
        {"file name one edit away",
         [](Scene& s) { s.write("docs/a"); },
         "cd docz",
         {"cd: no such file or directory: docz"},
         1,
         Expect{"cd docs", "advisor.didYouMean", {"docs"}, 0.9}},
        {"file name two edits away",
         [](Scene& s) { s.write("docs/a"); },
         "cd dozz",
         {"cd: no such file or directory: dozz"},
         1,
         std::nullopt},
        {"absolute path",
         [](Scene& s) { s.write("docs/a"); },
         "cd /docz",
         {"cd: no such file or directory: /docz"},
         1,
         std::nullopt},
        {"name before the message",
         [](Scene& s) { s.write("docs/a"); },
         "cat docz",
         {"cat: docz: No such file or directory"},
         1,
         std::nullopt},
        {"cd path with spaces",
         [](Scene& s) { s.write("My Folder/a"); },
         "cd My Folder",
         {"cd: string not in pwd: My"},
         1,
         Expect{"cd \"My Folder\"", "advisor.quotePath", {}, 0.9}},
        {"cd path already quoted",
         [](Scene& s) { s.write("My Folder/a"); },
         "cd 'My Folder",
         {"bash: cd: too many arguments"},
         1,
         std::nullopt},
        {"no upstream",
         [](Scene& s) { s.write(".git/HEAD", "ref: refs/heads/feature/x\n"); },
         "git push",
         {"fatal: The current branch feature/x has no upstream branch."},
         128,
         Expect{"git push -u origin feature/x", "advisor.noUpstream", {}, 0.85}},
        {"no upstream, run from a subfolder",
         [](Scene& s) { s.write("../.git/HEAD", "ref: refs/heads/main\n"); },
         "git push",
         {"fatal: The current branch main has no upstream branch."},
         128,
         std::nullopt},
        {"no upstream, detached head",
         [](Scene& s) { s.write(".git/HEAD", "3f2a9c\n"); },
         "git push",
         {"fatal: The current branch has no upstream branch."},
         128,
         std::nullopt},
        {"the tool's own proposal",
         [](Scene&) {},
         "git stauts",
         {"git: 'stauts' is not a git command. See 'git --help'.", "", "The most similar command is", "\tstatus"},
         1,
         Expect{"git status", "advisor.didYouMean", {"status"}, 0.92}},
        {"a proposal the gate drops",
         [](Scene&) {},
         "git chekout main",
         {"git: 'chekout' is not a git command.", "The most similar command is", "\tcheckout"},
         1,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case keeps one case's files from satisfying the next one's rule.
        // With the index and history empty, the suggestions have to come from the project files
        // and the output.
        Scene scene({}, {});
        c.setup(scene);
        expectSuggestion(scene.advise(c.cmd, c.tail, c.exit), c.expected);
    }
}

TEST(FailureAdvisor, CdKeepsTheHomePartOutsideTheQuotes) {
    Scene scene({}, {});
    scene.root.mkdir("home/My Folder");
    // The rule has to find the folder on disk, so HOME points at the temporary home in which `My
    // Folder` was just made.
    test::ScopedEnv env("HOME", scene.root / "home");
    // A shell does not expand a tilde inside quotes, so `~/` has to stay in front of them. `$HOME`
    // does expand inside double quotes, which is why the second case can quote the whole path.
    expectSuggestion(scene.advise("cd ~/My Folder", {"cd: string not in pwd: ~/My"}),
                     Expect{"cd ~/\"My Folder\"", "advisor.quotePath", {}, 0.9});
    expectSuggestion(scene.advise("cd $HOME/My Folder", {"bash: cd: too many arguments"}),
                     Expect{"cd \"$HOME/My Folder\"", "advisor.quotePath", {}, 0.9});
}

TEST(FailureAdvisor, HomebrewOnlyWhenBrewIsThere) {
    Scene scene({}, {});
    const std::string bin = scene.root.mkdir("bin");
    // PATH holds just this empty folder, so a brew installed on the machine running the test
    // cannot change the result.
    test::ScopedEnv path("PATH", bin);
    EXPECT_FALSE(scene.advise("jq .", {"zsh: command not found: jq"}, 127));
    // The same scene gives a different answer once brew exists, so an earlier failed lookup must
    // not be remembered. The mode matters as well: the file is written as an executable.
    scene.root.write("bin/brew", "#!/bin/sh\n", 0755);
    expectSuggestion(scene.advise("jq .", {"zsh: command not found: jq"}, 127),
                     Expect{"brew install jq", "advisor.homebrew", {"jq"}, 0.85});
    // The package name can differ from the command. The fix installs `ripgrep`, while the reason
    // still names `rg`, the word that was typed.
    expectSuggestion(scene.advise("rg foo", {"zsh: command not found: rg"}, 127),
                     Expect{"brew install ripgrep", "advisor.homebrew", {"rg"}, 0.85});
}

TEST(FailureAdvisor, Gate) {
    // The failed line already contains a pipe. That is what lets `y|b` through below: the part
    // after the first word is unchanged, so the correction adds no second command of its own. `ls;
    // rm x` has no such excuse.
    const CommandOutcome outcome{.cmd = "x|b", .exit = 1};
    struct Case {
        std::string text;
        bool passes;
    };
    // The refusals cover different grounds: risky commands, a second command, a length of 513
    // where 512 is the limit, and a tab, which is a control character.
    const Case cases[] = {
        {"git status", true},           {"git reset --hard", false}, {"sudo ls", false},
        {"git checkout main", false},   {"ls; rm x", false},         {"y|b", true},  // only the first word changed
        {std::string(513, 'a'), false}, {"echo\ta", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The confidence is 1 throughout, so a refusal can only come from the text.
        EXPECT_EQ(FailureAdvisor::passesGate({.text = c.text, .why = "", .confidence = 1}, outcome), c.passes);
    }
}

// A candidate needs a source that vouches for it: the history, a known command name in place of
// the first word, or the tool's own proposal in the output. Even then it is refused if it is
// unsafe, looks like a secret or equals the line that failed.
TEST(FailureAdvisor, VerifyCorrection) {
    // Generated at run time, so no key-like text has to stand in the source.
    const std::string key = test::randomKey();
    Scene scene({"git"}, {"make test", "deploy " + key});
    struct Case {
        std::string_view name;
        std::string candidate;
        std::string failed;
        std::string output;
        bool expected;
    };
    // `make` is not in the index, so `make test` passes through the history alone. `git status`
    // passes twice on different grounds: for `gti status` because `git` is known and only the
    // first word changed, and for `git stauts` because the output proposes `status`. `gtx` is in
    // neither place and is refused, as is `./gt`, whose slash makes it a path and not a command
    // name.
    const Case cases[] = {
        {"a line of the history", "make test", "mkae test", "", true},
        {"the failed line itself", "gti status", "gti status", "", false},
        {"head edit to a known command", "git status", "gti status", "", true},
        {"new name holds a slash", "./gt status", "gti status", "", false},
        {"head edit to an unknown command", "gtx status", "gti status", "", false},
        {"the tool's proposal", "git status", "git stauts", "The most similar command is\n\tstatus", true},
        {"unsafe", "git push -f origin main", "git psuh -f origin main", "", false},
        // The history guard refuses such lines anyway; the check does not rely on it.
        {"secret-looking", "deploy " + key, "deplyo " + key, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureAdvisor::verifyCorrection(c.candidate, c.failed, c.output, *scene.history), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick
