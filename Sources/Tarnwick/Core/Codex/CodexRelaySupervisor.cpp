#include "Tarnwick/Core/Codex/CodexRelaySupervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <QCoreApplication>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexAppServices.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

using codexproto::CodexRelayProto;
using base::UniqueFd;

namespace {

constexpr std::string_view relayProgram = "tarnwick-codex-relay";

std::optional<CodexRelaySupervisor::Services>& configuredServices() {
    static std::optional<CodexRelaySupervisor::Services> services;
    return services;
}

std::optional<std::string> defaultBundledRelay() {
    std::vector<std::string> candidates;
    if (QCoreApplication::instance())
        candidates.push_back(QCoreApplication::applicationDirPath().toStdString() + "/" + std::string(relayProgram));
#ifdef TARNWICK_BUILD_CODEX_RELAY
    candidates.push_back(TARNWICK_BUILD_CODEX_RELAY);
#endif
    for (const auto& path : candidates) {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    return std::nullopt;
}

CodexRelaySupervisor::Services withDefaults(CodexRelaySupervisor::Services s) {
    if (!s.bundledRelay)
        s.bundledRelay = defaultBundledRelay;
    if (!s.binDir)
        s.binDir = []() -> std::optional<std::string> { return base::appDataFolder() + "/codex-relay/bin"; };
    if (!s.version)
        s.version = [] {
            std::string v = QCoreApplication::applicationVersion().toStdString();
#ifdef TARNWICK_PROJECT_VERSION
            if (v.empty())
                v = TARNWICK_PROJECT_VERSION;
#endif
            return v;
        };
    if (!s.spawn)
        s.spawn = [](const std::string& exe, const std::vector<std::string>& args) {
            LoginShellLaunchPath path;
            return CodexAppServerSupervisor::spawnDetached(path, exe, args, std::nullopt);
        };
    if (!s.sleep)
        s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!s.processStart)
        s.processStart = [](std::int32_t pid) { return CodexRelayProto::processStart(pid); };
    return s;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

// Writes the program through a fresh temporary beside it (never an existing
// file or a planted link), executable before it appears under its name.
bool installFile(const std::string& destination, const std::string& bytes, std::string& why) {
    const std::string temporary = std::filesystem::path(destination).parent_path().string() + "/.tmp-" +
                                  std::to_string(::getpid());
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!fd) {
        why = temporary + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            why = temporary + ": " + std::strerror(n < 0 ? errno : EIO);
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::fchmod(fd.get(), 0700) != 0 || ::fsync(fd.get()) != 0) {
        why = temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    fd.reset();
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        why = destination + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The removal rule for a dead relay's socket paths: only sockets go.
void removeStaleSocket(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISSOCK(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    TWDebugLog::log("codex app-server: " + path + " は socket でない — 触らない");
}

// SIGTERM through a pidfd taken after the identity test, so a pid reused in
// between is never signalled.
bool terminate(pid_t pid, const std::function<bool()>& stillSame) {
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd)
        return false;
    if (!stillSame())
        return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) == 0;
}

}  // namespace

CodexRelaySupervisor::CodexRelaySupervisor(Services services) : services_(withDefaults(std::move(services))) {}

void CodexRelaySupervisor::configure(Services services) {
    configuredServices() = std::move(services);
}

CodexRelaySupervisor& CodexRelaySupervisor::shared() {
    static CodexRelaySupervisor* instance = new CodexRelaySupervisor(configuredServices().value_or(Services{}));
    return *instance;
}

std::string CodexRelaySupervisor::installedName(const std::string& version,
                                                const std::optional<std::string>& digestHex) {
    return std::string(relayProgram) + "-" + version + "-" + (digestHex ? digestHex->substr(0, 8) : "nohash");
}

std::optional<std::string> CodexRelaySupervisor::fileDigest(const std::string& path) {
    auto bytes = base::readWholeFile(path, maxBinaryBytes, base::FinalLink::refuse);
    if (!bytes)
        return std::nullopt;
    return sha256Hex(*bytes);
}

std::optional<std::string> CodexRelaySupervisor::binaryURL() {
    // A file that was truncated or replaced since it was installed must not
    // serve the next pane: the installed bytes are checked on every reuse.
    if (installedBinary_ && bundleDigest_ && fileDigest(*installedBinary_) == bundleDigest_)
        return installedBinary_;
    auto bundle = services_.bundledRelay();
    if (!bundle) {
        TWDebugLog::log("codex relay: バンドルに tarnwick-codex-relay が無い");
        return std::nullopt;
    }
    auto dir = services_.binDir();
    if (!dir)
        return std::nullopt;
    auto bytes = base::readWholeFile(*bundle, maxBinaryBytes, base::FinalLink::refuse);
    std::optional<std::string> digest;
    if (bytes)
        digest = sha256Hex(*bytes);
    std::string version = services_.version();
    const std::string destination = *dir + "/" + installedName(version.empty() ? "dev" : version, digest);

    std::error_code error;
    std::filesystem::create_directories(*dir, error);
    struct stat st{};
    if (error || ::lstat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        ::chmod(dir->c_str(), 0700) != 0) {
        TWDebugLog::log("codex relay: バイナリ設置失敗 " + *dir + ": " +
                        (error ? error.message() : std::string("not a private folder")));
        return std::nullopt;
    }
    if (!bytes) {
        TWDebugLog::log("codex relay: バイナリ設置失敗 " + *bundle + ": " + std::strerror(EIO));
        return std::nullopt;
    }
    struct stat existing{};
    if (::lstat(destination.c_str(), &existing) == 0) {
        bool intact = S_ISREG(existing.st_mode) && existing.st_uid == ::getuid() &&
                      ::access(destination.c_str(), X_OK) == 0 && fileDigest(destination) == digest;
        if (!intact)
            TWDebugLog::log("codex relay: 設置済みバイナリが一致しない — 置き換え " + destination);
        else {
            installedBinary_ = destination;
            bundleDigest_ = digest;
            return installedBinary_;
        }
    }
    std::string why;
    if (!installFile(destination, *bytes, why)) {
        TWDebugLog::log("codex relay: バイナリ設置失敗 " + why);
        return std::nullopt;
    }
    installedBinary_ = destination;
    bundleDigest_ = digest;
    return installedBinary_;
}

std::optional<CodexRelaySupervisor::Meta> CodexRelaySupervisor::readMeta(const std::string& pane,
                                                                       const std::string& dir) const {
    auto name = CodexRelayProto::metaName(pane);
    if (!name)
        return std::nullopt;
    auto text = base::readWholeFile(dir + "/" + *name, maxMetaBytes, base::FinalLink::refuse);
    if (!text)
        return std::nullopt;
    return Meta::decode(*text);
}

bool CodexRelaySupervisor::relayAlive(const Meta& meta) const {
    auto start = services_.processStart(meta.pid);
    if (!start)
        return false;
    const std::int64_t actual = start->first * 1'000'000 + start->second;
    const std::int64_t recorded = meta.startSec * 1'000'000 + meta.startUsec;
    return std::llabs(actual - recorded) <= startToleranceMicros;
}

std::optional<std::string> CodexRelaySupervisor::ensureRelay(const std::string& pane, const std::string& dir) {
    auto socketName = CodexRelayProto::tuiSocketName(pane);
    if (!socketName)
        return std::nullopt;
    const std::string socket = dir + "/" + *socketName;
    if (auto meta = readMeta(pane, dir); meta && relayAlive(*meta))
        return socket;
    auto exe = binaryURL();
    if (!exe)
        return std::nullopt;
    auto pid = services_.spawn(*exe, {"--pane", pane, "--dir", dir});
    if (!pid) {
        TWDebugLog::log("codex relay: spawn 失敗 pane=" + pane);
        return std::nullopt;
    }
    for (int poll = 0; poll < startPolls; ++poll) {
        if (auto meta = readMeta(pane, dir); meta && relayAlive(*meta)) {
            struct stat st{};
            if (::lstat(socket.c_str(), &st) == 0) {
                TWDebugLog::log("codex relay: up pane=" + pane + " pid=" + std::to_string(meta->pid));
                return socket;
            }
        }
        services_.sleep(pollStep);
    }
    TWDebugLog::log("codex relay: 起動確認できず pane=" + pane + " pid=" + std::to_string(*pid));
    return std::nullopt;
}

void CodexRelaySupervisor::kill(const std::string& pane, const std::string& dir) {
    auto meta = readMeta(pane, dir);
    if (!meta)
        return;
    if (relayAlive(*meta)) {
        // The relay's own handler removes its sockets and meta.
        terminate(meta->pid, [&] { return relayAlive(*meta); });
        TWDebugLog::log("codex relay: kill pane=" + pane + " pid=" + std::to_string(meta->pid));
        return;
    }
    for (const auto& name : {CodexRelayProto::tuiSocketName(pane), CodexRelayProto::observerSocketName(pane)})
        if (name)
            removeStaleSocket(dir + "/" + *name);
    if (auto name = CodexRelayProto::metaName(pane))
        ::unlink((dir + "/" + *name).c_str());
}

int CodexRelaySupervisor::connectUnix(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return -1;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
        return -1;
    return fd.release();
}

}  // namespace tarnwick
