/*
 * Checks the decisions CodexSwitchChecks makes around a switch: which rollout file belongs to a
 * thread, whether the target side is using the thread, and whether an interrupt may be sent now.
 * The first two ask a server through a ThreadReader, which answering() replaces with a canned
 * Answer, while rollout files are real ones in temporary folders. The interrupt gate needs
 * neither; it gets a struct of facts and a callback, and one test changes these step by step.
 */
#include <gtest/gtest.h>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Accounts/CodexSwitchChecks.h"

namespace tarnwick {
namespace {

using Resolution = CodexSwitchChecks::RolloutResolution;
using RKind = Resolution::Kind;
using ThreadInfo = CodexAppServerRPC::ThreadInfo;
using Status = CodexAppServer::ThreadStatus;
using Answer = base::Result<std::optional<ThreadInfo>>;

constexpr const char* threadId = "0199aabb-ccdd-7eef-8001-122334455667";
const std::string head = std::string(R"({"type":"session_meta","payload":{"id":")") + threadId + "\"}}\n";
const std::string relative = "2026/12/15/rollout-2026-12-15T10-00-00-" + std::string(threadId) + ".jsonl";

// The reader holds its own copy of the answer but only a pointer to askedSocket, so that string
// must outlive it. The thread id it is asked about is ignored.
CodexSwitchChecks::ThreadReader answering(Answer answer, std::string* askedSocket = nullptr) {
    return [answer, askedSocket](const std::string& socket, const std::string&) {
        if (askedSocket) *askedSocket = socket;
        return answer;
    };
}

// An Answer has three levels: an Error when the server could not be asked, an empty optional when
// it does not know the thread, and a ThreadInfo whose path or status may still be missing. This
// builds the third.
Answer known(std::optional<std::string> path, std::optional<Status> status = {}) {
    return std::optional<ThreadInfo>(ThreadInfo{threadId, std::move(path), std::nullopt, std::move(status)});
}

TEST(CodexSwitchChecks, ResolveRolloutOutcomes) {
    test::TempFolder tmp;
    const std::string home = tmp / "h";
    const std::string good = tmp.write("h/sessions/" + relative, head + "{}\n");
    // This file does two jobs. Its name carries the thread id but its first line says "else", so
    // it is invalid when the server names it; and it is the second match beside good when the
    // folder is searched.
    const std::string other = tmp.write("h/sessions/2026/12/14/rollout-x-" + std::string(threadId) + ".jsonl",
                                        R"({"type":"session_meta","payload":{"id":"else"}})"
                                        "\n");
    // The first line is right, so only the unfinished last line can cause the refusal.
    const std::string torn = tmp.write("h/sessions/2026/12/13/torn.jsonl", head + "{\"partial\":");
    const std::string outside = tmp.write("elsewhere/r.jsonl", head);
    struct Case {
        const char* name;
        Answer answer;
        Resolution expected;
    };
    const Case cases[] = {
        {"the server names the rollout", known(good), {RKind::found, good}},
        {"its first line names another thread", known(other), {RKind::invalid, "先頭行の id が一致しない"}},
        {"outside the sessions folder", known(outside), {RKind::invalid, "sessions/ 配下でないか末尾が不完全"}},
        {"an unfinished last line", known(torn), {RKind::invalid, "sessions/ 配下でないか末尾が不完全"}},
        {"no answer",
         base::Error{0, "connect: refused"},
         {RKind::unreadable, "元の app-server に聞けない: connect: refused"}},
        {"the server does not know the thread",
         std::optional<ThreadInfo>(),
         {RKind::unreadable, "元の app-server が thread を知らない"}},
        // No path from the server: the sessions folder holds two files of the thread.
        {"no path, two files found", known(std::nullopt), {RKind::invalid, "同じ id の rollout が複数ある"}},
    };
    std::string asked;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexSwitchChecks::resolveRollout("/s/a.sock", home, threadId, answering(c.answer, &asked)),
                  c.expected);
        EXPECT_EQ(asked, "/s/a.sock");
    }

    // One file found by the search, a missing path, or none at all.
    test::TempFolder one;
    const std::string only = one.write("h/sessions/" + relative, head);
    // The path the server names does not exist, and it also lies outside h/sessions. The result is
    // still found, so a missing file leads to the search instead of being refused for its
    // location.
    EXPECT_EQ(CodexSwitchChecks::resolveRollout("s", one / "h", threadId, answering(known(one / "gone.jsonl"))),
              (Resolution{RKind::found, only}));
    test::TempFolder tornOnly;
    // A file found by the search must end in a line feed as well. The reason is shorter here
    // because a search hit is already below sessions.
    tornOnly.write("h/sessions/" + relative, head + "{");
    EXPECT_EQ(CodexSwitchChecks::resolveRollout("s", tornOnly / "h", threadId, answering(known(std::nullopt))),
              (Resolution{RKind::invalid, "末尾が不完全"}));
    test::TempFolder empty;
    EXPECT_EQ(CodexSwitchChecks::resolveRollout("s", empty / "h", threadId, answering(known(std::nullopt))),
              (Resolution{RKind::absent, ""}));
}

TEST(CodexSwitchChecks, TargetInUseOutcomes) {
    auto status = [](Status::Kind kind, std::string type = {}) { return Status{kind, std::move(type), {}}; };
    struct Case {
        const char* name;
        Answer answer;
        std::optional<std::string> expected;
    };
    // nullopt means the target is free, and just three answers give it: unknown thread, not loaded
    // and idle. Failing to find out counts as in use, so no answer, no status and a status of
    // unknown type each return a reason.
    const Case cases[] = {
        {"unknown thread", std::optional<ThreadInfo>(), std::nullopt},
        {"not loaded", known(std::nullopt, status(Status::Kind::notLoaded)), std::nullopt},
        {"idle", known(std::nullopt, status(Status::Kind::idle)), std::nullopt},
        {"active", known(std::nullopt, status(Status::Kind::active)), "切替先で同じ会話が動作中"},
        {"system error", known(std::nullopt, status(Status::Kind::systemError)), "切替先の同じ会話がエラー状態"},
        {"unknown status", known(std::nullopt, status(Status::Kind::unknown, "paused")),
         "切替先の thread の状態が未知: paused"},
        {"no status", known(std::nullopt), "切替先の thread の状態が取れない"},
        {"no answer", base::Error{0, "timed out"}, "切替先の利用状況を確認できない: timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexSwitchChecks::targetInUse("/t/a.sock", threadId, answering(c.answer)), c.expected);
    }
}

TEST(CodexSwitchChecks, InterruptGateReasonsInOrder) {
    // Every fact wrong at once; each row puts one right, so the next reason shows.
    CodexSwitchChecks::GateFacts f{.injectionHold = true,
                                   .replaying = true,
                                   .ptyGone = true,
                                   .foregroundGroup = 10,
                                   .shellPid = 10,
                                   .pinnedPid = 20,
                                   .pinnedGroup = std::nullopt,
                                   .secretInput = true,
                                   .approval = true,
                                   .sinceUserKey = 1.9,
                                   .imeComposing = true,
                                   .composerEmpty = std::nullopt};
    bool valid = false;
    // Reads valid at the time of the call, so the step that sets it to true takes effect without
    // building a new callback.
    const auto stillValid = [&] { return valid; };
    // The steps build on each other and share f, so their order is part of the test. Groups are
    // compared by number: 10 is the shell itself, 30 matches neither pinnedPid 20 nor the empty
    // pinnedGroup, and passes once pinnedGroup is 30. A key 1.9 ago still counts as typing, 2.0
    // does not. An unknown composer is treated like a filled one. In the last step a shellPid of 0
    // alone gives ptyGone.
    const std::vector<std::pair<std::function<void()>, std::optional<std::string>>> steps = {
        {[] {}, "injectionHold"},
        {[&] { f.injectionHold = false; }, "replaying"},
        {[&] { f.replaying = false; }, "ptyGone"},
        {[&] { f.ptyGone = false; }, "foregroundChanged"},
        {[&] { f.foregroundGroup = 30; }, "foregroundChanged"},  // another group
        {[&] { f.pinnedGroup = 30; }, "secretInput"},            // the wrapper's group holds the codex
        {[&] { f.secretInput = false; }, "approval"},
        {[&] { f.approval = false; }, "userTyping"},
        {[&] { f.sinceUserKey = 2.0; }, "imeComposing"},
        {[&] { f.imeComposing = false; }, "composerNotEmpty"},
        {[&] { f.composerEmpty = false; }, "composerNotEmpty"},
        {[&] { f.composerEmpty = true; }, "invalidated"},
        {[&] { valid = true; }, std::nullopt},
        {[&] { f.foregroundGroup = 20, f.pinnedGroup.reset(); }, std::nullopt},  // codex leads the group
        {[&] { f.shellPid = 0; }, "ptyGone"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i].first();
        EXPECT_EQ(CodexSwitchChecks::interruptGate(f, stillValid), steps[i].second);
    }
}

}  // namespace
}  // namespace tarnwick
