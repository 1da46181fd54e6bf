/*
 * Turns app-server answers, rollout files on disk and facts about the pane into a go-ahead or a
 * reason to stop. resolveRollout and targetInUse both ask through a ThreadReader, and a rollout
 * path, whether reported by the server or found by search, goes through the same checks. An
 * app-server that can't be asked gives a reason of its own and does not pass for an absent rollout
 * or an idle thread. interruptGate works on facts gathered by its caller and returns the first
 * obstacle.
 */
#include "Tarnwick/Core/Accounts/CodexSwitchChecks.h"

#include <sys/stat.h>

#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "Tarnwick/Core/Accounts/CodexRollout.h"

namespace tarnwick {

namespace {

using Resolution = CodexSwitchChecks::RolloutResolution;

CodexSwitchChecks::ThreadReader orDefault(const CodexSwitchChecks::ThreadReader& read) {
    if (read) return read;
    return [](const std::string& socket, const std::string& threadId) {
        return CodexAppServerRPC::threadRead(socket, threadId);
    };
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A rollout path the switch may carry: under the home's sessions, whole,
// and its first line naming the thread.
Resolution checked(const std::string& path, const std::string& sourceHome, const std::string& threadId,
                   const std::string& outsideReason) {
    if (!path.starts_with(sourceHome + "/sessions/") || !ClaudeAccountSetup::transcriptLooksSane(path))
        return {Resolution::Kind::invalid, outsideReason};
    if (!CodexRollout::headMatches(path, threadId)) return {Resolution::Kind::invalid, "先頭行の id が一致しない"};
    return {Resolution::Kind::found, path};
}

}  // namespace

Resolution CodexSwitchChecks::resolveRollout(const std::string& sourceServer, const std::string& sourceHome,
                                             const std::string& threadId, const ThreadReader& read) {
    const auto answer = orDefault(read)(sourceServer, threadId);
    // The answer has two layers: an outer error means the server could not be asked, an empty
    // inner value that it doesn't know the thread. Neither falls back to searching the folder.
    if (!answer) return {Resolution::Kind::unreadable, "元の app-server に聞けない: " + answer.error().detail};
    if (!answer.value()) return {Resolution::Kind::unreadable, "元の app-server が thread を知らない"};
    const auto& thread = *answer.value();
    // A reported path with no regular file behind it is not an error; the search below gets its
    // turn.
    if (thread.path && isFile(*thread.path))
        return checked(*thread.path, sourceHome, threadId, "sessions/ 配下でないか末尾が不完全");
    const auto lookup = CodexRollout::lookupRollout(sourceHome, threadId);
    switch (lookup.kind) {
        case CodexRollout::Lookup::Kind::notFound: return {Resolution::Kind::absent, {}};
        case CodexRollout::Lookup::Kind::ambiguous: return {Resolution::Kind::invalid, "同じ id の rollout が複数ある"};
        case CodexRollout::Lookup::Kind::unlistable: return {Resolution::Kind::unreadable, "sessions/ を列挙できない"};
        case CodexRollout::Lookup::Kind::found: break;
    }
    // The search only returns paths under sessions, so the reason names just the incomplete end.
    return checked(lookup.path, sourceHome, threadId, "末尾が不完全");
}

std::optional<std::string> CodexSwitchChecks::targetInUse(const std::string& targetServer, const std::string& threadId,
                                                          const ThreadReader& read) {
    const auto answer = orDefault(read)(targetServer, threadId);
    if (!answer) return "切替先の利用状況を確認できない: " + answer.error().detail;
    // Here an unknown thread is good news: the target server can't be running it.
    if (!answer.value()) return std::nullopt;
    const auto& status = answer.value()->status;
    // A missing status blocks the switch, since the thread might be active.
    if (!status) return std::string("切替先の thread の状態が取れない");
    using Kind = CodexAppServer::ThreadStatus::Kind;
    switch (status->kind) {
        case Kind::notLoaded:
        case Kind::idle: return std::nullopt;
        case Kind::systemError: return std::string("切替先の同じ会話がエラー状態");
        case Kind::active: return std::string("切替先で同じ会話が動作中");
        case Kind::unknown: break;
    }
    return "切替先の thread の状態が未知: " + status->unknownType;
}

std::optional<std::string> CodexSwitchChecks::interruptGate(const GateFacts& f,
                                                            const std::function<bool()>& stillValid) {
    if (f.injectionHold) return "injectionHold";
    if (f.replaying) return "replaying";
    // The shell's pid must be known before the group check. With shell 100, pinned codex 205 in
    // group 200 and foreground group 200 the gate goes on; foreground group 100 means the shell
    // itself is in front.
    if (f.ptyGone || f.shellPid < 1) return "ptyGone";
    // A wrapper may lead the group: the pinned codex then only has to share it.
    if (f.foregroundGroup < 1 || f.foregroundGroup == f.shellPid ||
        (f.foregroundGroup != f.pinnedPid && f.pinnedGroup != f.foregroundGroup))
        return "foregroundChanged";
    if (f.secretInput) return "secretInput";
    if (f.approval) return "approval";
    // A key 1.9 seconds ago blocks, one exactly 2.0 seconds ago does not.
    if (f.sinceUserKey < typingWindow) return "userTyping";
    if (f.imeComposing) return "imeComposing";
    // An unset optional also differs from true, so an unknown composer state blocks like a filled
    // one.
    if (f.composerEmpty != true) return "composerNotEmpty";
    // The facts are a snapshot, so this last call lets the caller confirm them at the latest
    // moment. An empty function counts as invalidated.
    if (!stillValid || !stillValid()) return "invalidated";
    return std::nullopt;
}

}  // namespace tarnwick
