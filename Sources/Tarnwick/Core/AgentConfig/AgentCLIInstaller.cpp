/*
 * Puts a copy of the bundled tool into a private folder and points a stable link at it. install
 * checks the source, secures the folder, copies the file if its content differs, switches the link
 * and then deletes copies of other builds. Copy and link are both prepared under temporary names
 * and renamed into place, so whoever opens the final name finds the old or the new one, not half a
 * file. The path is remembered only after success, so a failed install is tried again on the next
 * call.
 */
#include "Tarnwick/Core/AgentConfig/AgentCLIInstaller.h"

#include "Tarnwick/Core/AgentConfig/ConfigFile.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

// Buffer size for comparing and copying, 64 KiB.
constexpr std::size_t copyChunk = 1 << 16;

// A build is "dev" or a version such as 1.2.3, optionally followed by "-" and
// a commit in hex: nothing else in the folder can be mistaken for an old copy.
bool isBuildName(std::string_view build) {
    // Walks the digits and dots, with `digit` telling whether the last character was a digit.
    // "1.2.3-f8adc1c" stops at "-" with digit true and a commit of 7 characters, so it passes;
    // "1." and "1..2" end with digit false and fail, as does an empty name.
    if (build == "dev") return true;
    std::size_t i = 0;
    bool digit = false;
    for (; i < build.size(); ++i) {
        const char c = build[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && digit) {
            digit = false;
        } else {
            break;
        }
    }
    if (!digit) return false;
    if (i == build.size()) return true;
    if (build[i] != '-') return false;
    const std::string_view commit = build.substr(i + 1);
    // Between 4 and 40 characters, lower-case hex only, so "1.2.3-abc" and "1.2.3-F8AD" are
    // refused.
    if (commit.size() < 4 || commit.size() > 40) return false;
    for (const char c : commit)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Fills the buffer unless the file ends first, as a single read may return less. So got == 0 means
// end of file, and two files read this way stay in step chunk by chunk. On false errno still holds
// the reason, which copyFile passes on.
bool readAll(int fd, char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Byte-for-byte equality of two files; a link or a non-file at `copy` never
// counts as equal.
bool sameContent(const std::string& source, const std::string& copy) {
    const auto a = base::openRegularFile(source);
    const auto b = base::openRegularFile(copy, base::FinalLink::refuse);
    // A missing copy or another size settles it without reading; a first install therefore goes
    // straight to copying.
    if (!a || !b || a->status.st_size != b->status.st_size) return false;
    std::string ba(copyChunk, '\0'), bb(copyChunk, '\0');
    for (;;) {
        std::size_t na = 0, nb = 0;
        if (!readAll(a->fd.get(), ba.data(), copyChunk, na) || !readAll(b->fd.get(), bb.data(), copyChunk, nb) ||
            na != nb || std::memcmp(ba.data(), bb.data(), na) != 0)
            return false;
        // Both files ended in the same round with no difference found.
        if (na == 0) return true;
    }
}

// Copies `source` to a new file at `target` (which must not exist); errno on failure.
int copyFile(const std::string& source, const std::string& target) {
    const auto opened = base::openRegularFile(source);
    if (!opened) return opened.error().code;
    const int in = opened->fd.get();
    // O_EXCL fails on an existing name, links included, so the data lands in a file made here. A
    // failed copy leaves that file behind; install removes it.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (out < 0) return errno;
    std::string buffer(copyChunk, '\0');
    int err = 0;
    for (;;) {
        std::size_t got = 0;
        if (!readAll(in, buffer.data(), copyChunk, got)) {
            err = errno;
            break;
        }
        if (got == 0) break;
        std::size_t done = 0;
        // write may take fewer bytes than offered, so the rest is offered again from `done`.
        while (done < got) {
            const ssize_t n = ::write(out, buffer.data() + done, got - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (err) break;
    }
    // The mode is set on the descriptor because the umask can narrow the mode given to open, but
    // not this one.
    if (!err) ::fchmod(out, 0755);
    // The content should reach the disk before the caller renames the file; otherwise a crash
    // could leave the final name on an incomplete file.
    if (!err && ::fsync(out) != 0) err = errno;
    ::close(out);
    return err;
}

}  // namespace

// The sanitised build holds no slash, so copyName stays a plain name inside the folder.
AgentCLIInstaller::AgentCLIInstaller(std::string folder, std::string build)
    : folder_(std::move(folder)), build_(sanitizeBuild(build)) {}

std::string AgentCLIInstaller::sanitizeBuild(std::string_view build) {
    return isBuildName(build) ? std::string(build) : std::string("dev");
}

// "tarnwick-1.2.3" and "tarnwick-dev" pass; "tarnwick-notes" fails, and so does the link's own
// name "tarnwick", which keeps it out of the cleanup.
bool AgentCLIInstaller::isCopyName(std::string_view name) {
    constexpr std::string_view prefix = "tarnwick-";
    if (name.rfind(prefix, 0) != 0) return false;
    const std::string_view build = name.substr(prefix.size());
    return isBuildName(build);
}

std::string AgentCLIInstaller::defaultFolder() { return base::appDataFolder() + "/cli/bin"; }

// The folder must be ours: a real folder (not a link someone planted), owned
// by us and closed to others, since panes run what it holds.
bool AgentCLIInstaller::prepareFolder() {
    if (!makeFolders(folder_, 0700)) {
        TWDebugLog::log("agentcli: CLI 設置失敗 " + folder_ + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    // lstat looks at the name itself, where stat would follow a link and judge its target.
    if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        TWDebugLog::log("agentcli: CLI 設置失敗 " + folder_ + " is not our folder");
        return false;
    }
    // A folder left from earlier with wider rights is narrowed; the mask covers the set-id and
    // sticky bits too.
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0) {
        TWDebugLog::log("agentcli: CLI 設置失敗 " + folder_ + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

std::optional<std::string> AgentCLIInstaller::install(const std::string& source) {
    if (cached_) return cached_;
    struct stat src {};
    if (source.empty() || ::stat(source.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) {
        TWDebugLog::log("agentcli: バンドルに tarnwick が無い");
        return std::nullopt;
    }
    if (!prepareFolder()) return std::nullopt;
    const std::string pid = std::to_string(::getpid());
    const std::string copy = folder_ + "/" + copyName();
    if (!sameContent(source, copy)) {
        // Same folder, hence same file system, which rename needs. A leftover from an earlier
        // process with the same id is removed first, as copyFile refuses an existing name.
        const std::string temporary = folder_ + "/.tmp-" + pid;
        ::unlink(temporary.c_str());
        if (const int err = copyFile(source, temporary)) {
            ::unlink(temporary.c_str());
            TWDebugLog::log("agentcli: CLI 設置失敗 " + std::string(std::strerror(err)));
            return std::nullopt;
        }
        if (::rename(temporary.c_str(), copy.c_str()) != 0) {
            // Kept before unlink, which may overwrite errno.
            const int err = errno;
            ::unlink(temporary.c_str());
            TWDebugLog::log("agentcli: バイナリ差し替え失敗 errno=" + std::to_string(err));
            return std::nullopt;
        }
        TWDebugLog::log("agentcli: バイナリ更新 build=" + build_);
    }
    const std::string link = folder_ + "/tarnwick";
    // symlink cannot replace an existing name, so the new link is made beside the old one and
    // renamed over it.
    const std::string temporaryLink = folder_ + "/.lnk-" + pid;
    ::unlink(temporaryLink.c_str());
    if (::symlink(copy.c_str(), temporaryLink.c_str()) != 0) {
        TWDebugLog::log("agentcli: CLI 設置失敗 " + std::string(std::strerror(errno)));
        return std::nullopt;
    }
    if (::rename(temporaryLink.c_str(), link.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporaryLink.c_str());
        TWDebugLog::log("agentcli: symlink 差し替え失敗 errno=" + std::to_string(err));
        return std::nullopt;
    }
    // Comes after the link switch: deleting earlier would leave the link pointing at a missing
    // copy if the switch failed.
    cleanupOldBuilds();
    cached_ = link;
    TWDebugLog::log("agentcli: installed at " + link);
    return cached_;
}

// Deletes older copies only: regular files of ours named like a copy, never
// following a link and never touching anything else in the folder.
void AgentCLIInstaller::cleanupOldBuilds() {
    const int dirFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    const std::string keep = copyName();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == keep || !isCopyName(name)) continue;
        struct stat st {};
        // Looks the entry up relative to the open folder, so the check and the deletion below stay
        // in that folder even if its path is renamed meanwhile.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace tarnwick
