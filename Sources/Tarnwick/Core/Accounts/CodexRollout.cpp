/*
 * Finds a thread's rollout under a home's sessions folder, checks its first line, and copies it to
 * the same relative path under another home. place guards the copy with stamps of device, inode,
 * size and modification time: it takes them again after the slow steps and gives up when one has
 * changed. The bytes first go into a temporary file beside the target, which becomes the target by
 * link when nothing is there, or by rename when an older version is replaced. The caller passes
 * the target stamp it saw earlier, and the old version is copied to the quarantine folder before
 * the rename.
 */
#include "Tarnwick/Core/Accounts/CodexRollout.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;
using Probe = CodexRollout::Stamp::Probe;
using Placement = CodexRollout::Placement;

std::string describe(int error) { return std::strerror(error); }

// Warnings gathered so far travel with the refusal, so the caller still learns of a quarantine
// copy that was already made.
Placement refused(std::string message, std::vector<std::string> warnings = {}) {
    return {.placed = false, .warnings = std::move(warnings), .error = std::move(message)};
}

bool isPresentWith(const Probe& probe, const CodexRollout::Stamp& stamp) {
    return probe.kind == Probe::Kind::present && probe.stamp == stamp;
}

// The number only keeps temporary names apart, so the clock is good enough when getrandom gives
// too little.
std::uint32_t randomNumber() {
    std::uint32_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        value = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return value;
}

// A relative path inside a sessions folder: no empty, "." or ".." part
// that could lead the copy out of the target home.
bool staysInside(std::string_view relative) {
    if (relative.empty()) return false;
    std::size_t start = 0;
    // "<=" gives a trailing slash its own round: for "a/" start becomes 2, equal to the size, the
    // part is empty and the path is refused. For "a/b" start ends at 4, past the size of 3, and
    // the loop is over.
    while (start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const auto part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

Probe CodexRollout::Stamp::probe(const std::string& path) {
    struct stat st {};
    // Only ENOENT means missing. Other errors, such as a denied folder, count as notRegular, so
    // place refuses instead of treating the target as free.
    if (::lstat(path.c_str(), &st) != 0) return {errno == ENOENT ? Probe::Kind::missing : Probe::Kind::notRegular, {}};
    if (!S_ISREG(st.st_mode)) return {Probe::Kind::notRegular, {}};
    // Size and time reveal an append, device and inode reveal another file under the same name.
    // The seconds are widened before the multiplication: 5 s and 7 ns give 5000000007.
    return {Probe::Kind::present,
            Stamp{.dev = static_cast<std::int64_t>(st.st_dev),
                  .ino = static_cast<std::uint64_t>(st.st_ino),
                  .size = static_cast<std::uint64_t>(st.st_size),
                  .mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec}};
}

const char* CodexRollout::lookupName(Lookup::Kind kind) {
    switch (kind) {
        case Lookup::Kind::found: return "found";
        case Lookup::Kind::notFound: return "notFound";
        case Lookup::Kind::ambiguous: return "ambiguous";
        case Lookup::Kind::unlistable: return "unlistable";
    }
    return "unlistable";
}

CodexRollout::Lookup CodexRollout::lookupRollout(const std::string& home, const std::string& threadId) {
    // The id becomes part of a file name pattern, so a malformed one is not searched for. The
    // answer is unlistable, since notFound would claim that a search took place.
    if (!accounts::isConversationId(threadId)) return {Lookup::Kind::unlistable, {}};
    const std::string folder = home + "/sessions";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return {errno == ENOENT ? Lookup::Kind::notFound : Lookup::Kind::unlistable, {}};
    if (!S_ISDIR(st.st_mode)) return {Lookup::Kind::unlistable, {}};

    const std::string suffix = "-" + threadId + ".jsonl";
    std::optional<std::string> match;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) return {Lookup::Kind::unlistable, {}};
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return {Lookup::Kind::unlistable, {}};
        const std::string path = it->path().string();
        const std::string_view relative = std::string_view(path).substr(folder.size() + 1);
        // The test covers the whole path below sessions: with id X, "2025/01/rollout-X.jsonl"
        // fits, while "old/rollout-X.jsonl" fails on its start.
        if (!relative.starts_with("20") || !relative.ends_with(suffix)) continue;
        // A second match ends the search without choosing, because nothing here tells which file
        // is the live one.
        if (match) return {Lookup::Kind::ambiguous, {}};
        match = path;
    }
    // A failed increment can end the loop by itself. Without this check a half-read tree would
    // pass as notFound, or as a single match.
    if (ec) return {Lookup::Kind::unlistable, {}};
    if (!match) return {Lookup::Kind::notFound, {}};
    return {Lookup::Kind::found, *match};
}

bool CodexRollout::headMatches(const std::string& path, const std::string& threadId) {
    // A regular file only: a pipe must not hang the preflight.
    const auto read = base::readFileWindow(path, base::WindowAt::start, maxHeadBytes);
    if (!read) return false;
    const std::string& head = read->bytes;
    const auto newline = head.find('\n');
    // An empty file, or a first line whose newline is not written yet, is no match either.
    if (newline == std::string::npos) return false;
    // With exceptions off, broken JSON gives a discarded value, which fails the is_object test.
    const auto line = nlohmann::json::parse(std::string_view(head).substr(0, newline), nullptr, false);
    if (!line.is_object()) return false;
    const auto type = line.find("type");
    const auto payload = line.find("payload");
    if (type == line.end() || *type != "session_meta" || payload == line.end() || !payload->is_object()) return false;
    // "session_id" counts only when "id" is missing or not a string. With id "A" and session_id
    // "B", a search for "B" is no match.
    for (const char* key : {"id", "session_id"}) {
        const auto id = payload->find(key);
        if (id != payload->end() && id->is_string()) return id->get<std::string>() == threadId;
    }
    return false;
}

Placement CodexRollout::place(const std::string& source, const std::string& sourceHome, const std::string& targetHome,
                              const std::string& threadId, const std::optional<Stamp>& expectTarget,
                              const std::string& quarantineDir, const Hooks& hooks) {
    auto reached = [&](std::string_view step) {
        if (hooks.reached) hooks.reached(step);
    };
    const std::string prefix = sourceHome + "/sessions/";
    if (!source.starts_with(prefix) || !staysInside(std::string_view(source).substr(prefix.size())) ||
        !ClaudeAccountSetup::transcriptLooksSane(source) || !headMatches(source, threadId))
        return refused("元の rollout が不正");
    // The part below sessions is kept: "/a/sessions/2025/r.jsonl" goes to
    // "/b/sessions/2025/r.jsonl" when the homes are /a and /b.
    const std::string target = targetHome + "/sessions/" + source.substr(prefix.size());
    const std::string targetFolder = target.substr(0, target.find_last_of('/'));

    Probe probe = Stamp::probe(source);
    if (probe.kind != Probe::Kind::present) return refused("元の rollout が読めない");
    Stamp settled = probe.stamp;
    // The source counts as settled once two looks a second apart give equal stamps. Changes at
    // looks 1 and 2 and none at look 3 pass after three seconds; a change at look 5 as well as all
    // earlier ones is refused.
    for (int attempt = 1;; ++attempt) {
        if (hooks.sleep)
            hooks.sleep(std::chrono::seconds(1));
        else
            std::this_thread::sleep_for(std::chrono::seconds(1));
        probe = Stamp::probe(source);
        if (probe.kind != Probe::Kind::present) return refused("元の rollout が消えた");
        if (probe.stamp == settled) break;
        settled = probe.stamp;
        if (attempt == settleTries) return refused("元の rollout が追記中");
    }

    std::error_code ec;
    fs::create_directories(targetFolder, ec);
    if (ec) return refused("配置先を作れない: " + ec.message());
    // The temporary sits in the target's own folder because link and rename don't work across file
    // systems.
    const std::string temporary = targetFolder + "/.tw-" + threadId.substr(0, 8) + "-" + std::to_string(::getpid()) +
                                  "-" + std::to_string(randomNumber()) + ".tmp";
    if (int error = accounts::copyFileExclusively(source, temporary, true); error != 0)
        return refused("コピー失敗: " + describe(error));
    // Cleans up on every return from here on. After link the target keeps the data under its own
    // name; after rename the temporary name is gone and unlink finds nothing.
    struct RemoveTemporary {
        const std::string& path;
        ~RemoveTemporary() { ::unlink(path.c_str()); }
    } removeTemporary{temporary};

    // An append during the copy could leave a cut line in it, so the source must still carry the
    // settled stamp.
    if (!isPresentWith(Stamp::probe(source), settled)) return refused("コピー中に元の rollout が変わった");
    const Probe copy = Stamp::probe(temporary);
    if (copy.kind != Probe::Kind::present || copy.stamp.size != settled.size) return refused("コピーが不完全");

    std::vector<std::string> warnings;
    const Probe existing = Stamp::probe(target);
    reached("probedTarget");
    switch (existing.kind) {
        case Probe::Kind::missing:
            if (expectTarget) warnings.emplace_back("目標の既存 rollout が preflight 後に消えていた");
            // Made exclusively: a rollout that appears meanwhile is kept.
            if (::link(temporary.c_str(), target.c_str()) != 0) {
                if (errno == EEXIST) return refused("配置直前に目標へ同じ会話が現れた", warnings);
                return refused("link 失敗 errno=" + std::to_string(errno), warnings);
            }
            return {.placed = true, .warnings = warnings, .error = std::nullopt};
        case Probe::Kind::notRegular: return refused("目標が通常ファイルでない");
        case Probe::Kind::present: break;
    }
    // The caller's stamp, this one and the one taken just before the rename must all agree, or the
    // target is left as it is.
    const Stamp seen = existing.stamp;
    if (!expectTarget) return refused("preflight 後に目標へ同じ会話が現れた");
    if (seen != *expectTarget) return refused("preflight 後に目標の会話が変わった");
    using Compare = ClaudeAccountSetup::Compare;
    // The settled copy is compared, not the source, which may grow again. Only a copy that is
    // ahead should replace the target; a target that vanished meanwhile is stopped by the stamp
    // check before the rename at the latest.
    switch (ClaudeAccountSetup::compareTranscript(temporary, target)) {
        case Compare::identical:
        case Compare::sameFile:
            // No error together with placed = false means that the target already serves and
            // nothing was written.
            return {.placed = false, .warnings = {"目標に同じ内容があった(置換なし)"}, .error = std::nullopt};
        case Compare::targetAhead: return refused("切替先で同じ会話が先へ進んでいる");
        case Compare::diverged: return refused("切替先に同じ id の別の会話がある");
        case Compare::unreadable: return refused("目標の既存 rollout が不正");
        case Compare::sourceAhead:
        case Compare::targetMissing: break;
    }
    if (int error = accounts::makeFolders(quarantineDir, 0700); error != 0)
        return refused("旧版の退避に失敗: " + describe(error));
    // The file name is fixed, so each placement needs a quarantineDir of its own.
    if (int error = accounts::copyFileExclusively(target, quarantineDir + "/rollout.jsonl", true); error != 0)
        return refused("旧版の退避に失敗: " + describe(error));
    warnings.push_back("rollout: 旧版を退避 " + quarantineDir);
    reached("evacuated");
    // Unlike link, rename replaces whatever is there without asking. Lines added to the target
    // since it was compared would be lost, so its stamp is checked right before.
    if (!isPresentWith(Stamp::probe(target), seen)) return refused("置換直前に目標の会話が変わった", warnings);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return refused("rename 失敗 errno=" + std::to_string(errno), warnings);
    return {.placed = true, .warnings = warnings, .error = std::nullopt};
}

}  // namespace tarnwick
