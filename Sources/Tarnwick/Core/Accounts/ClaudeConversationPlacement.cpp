// Carrying a Claude conversation into another configuration folder: the
// stamps and comparisons the account switch also uses in its preflight, the
// placement itself and its record. Never overwrites a newer or different
// conversation; what it replaces goes to a quarantine folder first.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {

using Compare = ClaudeAccountSetup::Compare;
using FileStamp = ClaudeAccountSetup::FileStamp;
using Placement = ClaudeAccountSetup::Placement;

// Folders this placement makes (project folder, companions' parents,
// records and quarantine) are private: they hold conversations.
constexpr mode_t privateFolderMode = 0700;

std::string describe(int error) { return std::strerror(error); }

std::optional<struct stat> lstatOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool sameEntity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Identity and content stamp of the target transcript, to see that what was
// compared and evacuated is still what a rename would replace.
bool unchanged(const struct stat& before, const std::optional<struct stat>& now) {
    return now && sameEntity(before, *now) && before.st_size == now->st_size &&
           before.st_mtim.tv_sec == now->st_mtim.tv_sec && before.st_mtim.tv_nsec == now->st_mtim.tv_nsec &&
           S_ISREG(now->st_mode);
}

// Fills `buffer` from `fd`; false on an error or an early end.
bool readFully(int fd, char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A pipe swapped in after the lstat must not hang the reader.
base::UniqueFd openRegular(const std::string& path, base::FinalLink link) {
    auto file = base::openRegularFile(path, link);
    return file ? std::move(file->fd) : base::UniqueFd();
}

Placement failed(std::string message) { return {.placed = {}, .warnings = {}, .error = std::move(message)}; }

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string(slash == 0 ? "/" : ".") : path.substr(0, slash);
}

}  // namespace

std::optional<FileStamp> FileStamp::of(const std::string& path) {
    const auto st = lstatOf(path);
    if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
    return FileStamp{.size = static_cast<std::uint64_t>(st->st_size),
                     .mtimeNs = static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec};
}

const char* ClaudeAccountSetup::compareName(Compare compare) {
    switch (compare) {
        case Compare::identical: return "identical";
        case Compare::sourceAhead: return "sourceAhead";
        case Compare::targetAhead: return "targetAhead";
        case Compare::diverged: return "diverged";
        case Compare::unreadable: return "unreadable";
        case Compare::sameFile: return "sameFile";
        case Compare::targetMissing: return "targetMissing";
    }
    return "unreadable";
}

bool ClaudeAccountSetup::transcriptLooksSane(const std::string& path) {
    const base::UniqueFd fd = openRegular(path, base::FinalLink::follow);
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_size < 2) return false;
    char first = 0, last = 0;
    if (::pread(fd.get(), &first, 1, 0) != 1 || ::pread(fd.get(), &last, 1, st.st_size - 1) != 1) return false;
    return first == '{' && last == '\n';
}

Compare ClaudeAccountSetup::compareTranscript(const std::string& source, const std::string& target) {
    const auto s = lstatOf(source);
    if (!s || !S_ISREG(s->st_mode)) return Compare::unreadable;
    const auto t = lstatOf(target);
    // Only "nothing there" is missing: a target we may not look at is not.
    if (!t) return errno == ENOENT || errno == ENOTDIR ? Compare::targetMissing : Compare::unreadable;
    if (!S_ISREG(t->st_mode)) return Compare::unreadable;
    if (sameEntity(*s, *t)) return Compare::sameFile;

    const bool targetShorter = t->st_size < s->st_size;
    const std::string& shorter = targetShorter ? target : source;
    const std::string& longer = targetShorter ? source : target;
    std::uint64_t remaining = static_cast<std::uint64_t>(targetShorter ? t->st_size : s->st_size);
    const base::UniqueFd a = openRegular(shorter, base::FinalLink::refuse);
    if (!a) return Compare::unreadable;
    const base::UniqueFd b = openRegular(longer, base::FinalLink::refuse);
    if (!b) return Compare::unreadable;
    std::vector<char> chunkA(std::min<std::uint64_t>(remaining, compareChunkBytes));
    std::vector<char> chunkB(chunkA.size());
    while (remaining > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, compareChunkBytes));
        if (!readFully(a.get(), chunkA.data(), n) || !readFully(b.get(), chunkB.data(), n)) return Compare::unreadable;
        if (std::memcmp(chunkA.data(), chunkB.data(), n) != 0) return Compare::diverged;
        remaining -= n;
    }
    if (s->st_size == t->st_size) return Compare::identical;
    return t->st_size > s->st_size ? Compare::targetAhead : Compare::sourceAhead;
}

std::string ClaudeAccountSetup::defaultRecordsDir() { return base::appDataFolder() + "/account-switch"; }

std::optional<std::string> ClaudeAccountSetup::copyTree(const std::string& from, const std::string& to,
                                                        std::vector<std::string>& warnings) {
    const auto top = lstatOf(from);
    if (!top || S_ISLNK(top->st_mode)) return "コピー元が symlink または読めない: " + from;
    // Owner access always: a read-only source folder must not stop its own copy.
    if (int error = accounts::makeFolders(to, (top->st_mode & 0777) | 0700); error != 0) return describe(error);
    // Never through a link swapped in after the lstat.
    const int fd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return describe(errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return describe(error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int listError = errno;
    ::closedir(dir);
    if (listError != 0) return describe(listError);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string source = from + "/" + name;
        const std::string copy = to + "/" + name;
        const auto st = lstatOf(source);
        if (!st) return "stat 失敗: " + name;
        if (S_ISLNK(st->st_mode)) {
            warnings.push_back("symlink をスキップ: " + name);
        } else if (S_ISDIR(st->st_mode)) {
            if (auto error = copyTree(source, copy, warnings)) return error;
        } else if (S_ISREG(st->st_mode)) {
            if (int error = accounts::copyFileExclusively(source, copy, false); error != 0) return describe(error);
        } else {
            warnings.push_back("通常ファイルでないのでスキップ: " + name);
        }
    }
    return std::nullopt;
}

ClaudeAccountSetup::Placement ClaudeAccountSetup::placeConversation(
    const std::string& sessionId, const std::string& cwd, const std::string& sourceDir, const std::string& targetDir,
    const std::string& sourceTranscript, const std::optional<FileStamp>& expectSource,
    const std::optional<FileStamp>& expectTarget, const std::string& recordsDir, const PlacementHooks& hooks) {
    // The id becomes part of several paths.
    if (!accounts::isConversationId(sessionId)) return failed("session id が不正");

    const std::int64_t now = hooks.now ? hooks.now() : static_cast<std::int64_t>(std::time(nullptr));
    auto reached = [&](std::string_view step) {
        if (hooks.reached) hooks.reached(step);
    };
    const std::string projectFolder = targetDir + "/projects/" + projectKey(cwd);
    const std::string targetTranscript = projectFolder + "/" + sessionId + ".jsonl";
    const std::string temporaryTranscript = projectFolder + "/." + sessionId + ".tw-" + std::to_string(now) + ".jsonl";
    const std::string quarantine = recordsDir + "/quarantine/" + sessionId + "-" + std::to_string(now);

    if (expectSource && FileStamp::of(sourceTranscript) != expectSource) return failed("元の履歴が確認後に変わった");
    if (!transcriptLooksSane(sourceTranscript)) return failed("元の履歴が JSONL として読めない");
    if (expectTarget && FileStamp::of(targetTranscript) != expectTarget)
        return failed("切替先の履歴が確認後に変わった");

    // Taken before the comparison: what a rename would replace must still be
    // the file that was compared and evacuated.
    const auto targetBefore = lstatOf(targetTranscript);
    Placement result;
    switch (compareTranscript(sourceTranscript, targetTranscript)) {
        case Compare::identical:
        case Compare::sameFile: result.placed.emplace_back("transcript(既に同一)"); break;
        case Compare::targetAhead: return failed("切替先で同じ会話が先へ進んでいる");
        case Compare::diverged: return failed("切替先に同じ id の別の会話がある");
        case Compare::unreadable: return failed("transcript が通常ファイルでない・読めない");
        case Compare::sourceAhead:
        case Compare::targetMissing: {
            auto cannotPlace = [&](const std::string& why) {
                ::unlink(temporaryTranscript.c_str());
                return Placement{.placed = {}, .warnings = result.warnings, .error = "transcript を置けない: " + why};
            };
            if (int error = accounts::makeFolders(projectFolder, privateFolderMode); error != 0)
                return cannotPlace(describe(error));
            ::unlink(temporaryTranscript.c_str());
            // Without a caller's stamp the source is still held to how it was
            // just before the copy: a half-copied last line is never placed.
            const auto sourceBefore = expectSource ? expectSource : FileStamp::of(sourceTranscript);
            if (int error = accounts::copyFileExclusively(sourceTranscript, temporaryTranscript, true); error != 0)
                return cannotPlace(describe(error));
            reached("copied");
            if (!sourceBefore || FileStamp::of(sourceTranscript) != sourceBefore) {
                ::unlink(temporaryTranscript.c_str());
                return failed("元の履歴がコピー中に変わった");
            }
            const auto targetNow = lstatOf(targetTranscript);
            if (targetNow) {
                if (!targetBefore || !unchanged(*targetBefore, targetNow))
                    return cannotPlace("切替先の履歴が確認後に変わった");
                if (int error = accounts::makeFolders(quarantine, privateFolderMode); error != 0)
                    return cannotPlace(describe(error));
                if (int error = accounts::copyFileExclusively(targetTranscript, quarantine + "/transcript.jsonl", true);
                    error != 0)
                    return cannotPlace(describe(error));
                result.warnings.push_back("transcript: 旧版を退避 " + quarantine);
                reached("evacuating");
                if (!unchanged(*targetBefore, lstatOf(targetTranscript)))
                    return cannotPlace("切替先の履歴が確認後に変わった");
                if (::rename(temporaryTranscript.c_str(), targetTranscript.c_str()) != 0)
                    return cannotPlace(describe(errno));
            } else {
                // Nothing was there: the new name is made exclusively, so a
                // transcript that appears meanwhile is never overwritten.
                if (::link(temporaryTranscript.c_str(), targetTranscript.c_str()) != 0)
                    return cannotPlace(describe(errno));
                ::unlink(temporaryTranscript.c_str());
            }
            result.placed.emplace_back("transcript");
            break;
        }
    }

    struct Companion {
        std::string label, source, target;
    };
    const std::string sourceFolder = parentOf(sourceTranscript);
    const Companion companions[] = {
        {"sidecar", sourceFolder + "/" + sessionId, projectFolder + "/" + sessionId},
        {"file-history", sourceDir + "/file-history/" + sessionId, targetDir + "/file-history/" + sessionId},
    };
    for (const auto& [label, src, dst] : companions) {
        const std::string temporary = dst + ".tw-" + std::to_string(now);
        const std::string evacuated = quarantine + "/" + label;
        // Moves what the target holds into the quarantine; 0 or the errno.
        auto evacuate = [&]() -> int {
            if (int error = accounts::makeFolders(quarantine, privateFolderMode); error != 0) return error;
            return ::rename(dst.c_str(), evacuated.c_str()) == 0 ? 0 : errno;
        };
        const auto source = lstatOf(src);
        if (source && S_ISDIR(source->st_mode)) {
            const auto existing = lstatOf(dst);
            if (existing && sameEntity(*source, *existing)) {
                result.placed.push_back(label + "(同じ実体)");
                continue;
            }
            auto cannotPlace = [&](const std::string& why) {
                accounts::removeTree(temporary);
                if (lstatOf(dst) && evacuate() == 0) result.warnings.push_back(label + ": 旧実体を退避 " + quarantine);
                result.warnings.push_back(label + " を置けない: " + why);
            };
            if (int error = accounts::makeFolders(parentOf(dst), privateFolderMode); error != 0) {
                cannotPlace(describe(error));
                continue;
            }
            accounts::removeTree(temporary);
            std::vector<std::string> copyWarnings;
            const auto copyError = copyTree(src, temporary, copyWarnings);
            for (const auto& warning : copyWarnings) result.warnings.push_back(label + ": " + warning);
            if (copyError) {
                cannotPlace(*copyError);
                continue;
            }
            reached(label + ":copied");
            if (lstatOf(dst)) {
                if (int error = evacuate(); error != 0) {
                    cannotPlace(describe(error));
                    continue;
                }
                result.warnings.push_back(label + ": 旧実体を退避 " + quarantine);
            }
            reached(label + ":evacuated");
            if (::rename(temporary.c_str(), dst.c_str()) != 0) {
                cannotPlace(describe(errno));
                continue;
            }
            result.placed.push_back(label);
        } else if (source && !S_ISLNK(source->st_mode)) {
            continue;  // a file where a folder belongs: not the CLI's, left alone
        } else {
            if (source) result.warnings.push_back(label + ": 元が symlink なので運ばない");
            if (lstatOf(dst)) {
                if (int error = evacuate(); error == 0)
                    result.warnings.push_back(label + ": 旧実体を退避 " + quarantine);
                else
                    result.warnings.push_back(label + ": 旧実体を退避できない: " + describe(error));
            }
        }
    }

    const nlohmann::json record = {{"sessionId", sessionId},
                                   {"cwd", cwd},
                                   {"sourceDir", sourceDir},
                                   {"targetDir", targetDir},
                                   {"placed", result.placed},
                                   {"warnings", result.warnings},
                                   {"at", now}};
    if (int error = accounts::makeFolders(recordsDir, privateFolderMode); error != 0) {
        result.warnings.push_back("記録を書けない: " + describe(error));
    } else {
        // Paths from other programs need not be UTF-8; they must not stop the record.
        const std::string text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (auto written = base::writeFileAtomically(recordsDir + "/" + sessionId + ".json", text); !written)
            result.warnings.push_back("記録を書けない: " + describe(written.error().code));
    }

    std::string line = "accountSwitch: place " + sessionId.substr(0, 8) + " → " + targetDir +
                       " placed=" + accounts::quotedList(result.placed);
    if (!result.warnings.empty()) line += " warn=" + accounts::quotedList(result.warnings);
    TWDebugLog::log(line);
    return result;
}

}  // namespace tarnwick
