#include "Tarnwick/Core/Keeper/KeeperManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"
#include "TarnwickKeeperProto/MetaFile.h"
#include "TarnwickKeeperProto/PrivateSocket.h"
#include "TarnwickKeeperProto/SessionPaths.h"

extern char** environ;

namespace tarnwick {

namespace kp = keeperproto;
using base::UniqueFd;
using Millis = std::chrono::milliseconds;

namespace {

constexpr const char* programName = "tarnwick-keeper";

bool regularFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The keeper binary is compared at every launch; a packaging link to it is
// followed, the installed copy is read as it is.
constexpr std::size_t maxKeeperBinaryBytes = 256u << 20;

// A socket address for `path`, or nothing when the path does not fit.
std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() > kp::maxSocketPathBytes) return std::nullopt;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

struct Connected {
    UniqueFd fd;
    int error = 0;
};

// Connects to the session's socket and sends ATTACH. Any thread.
Connected connectAndRequestAttach(const std::string& id, std::optional<std::uint64_t> resumeFrom) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {UniqueFd(), errno};
    const auto addr = socketAddress(kp::socketPath(id));
    if (!addr) return {UniqueFd(), ENAMETOOLONG};
    int rc;
    do rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return {UniqueFd(), errno};
    kp::Attach attach{.terminalStateVersion = 1, .resumeFrom = resumeFrom};
    if (!kp::KeeperFrameIO::sendJSON(fd.get(), kp::FrameType::attach, attach)) return {UniqueFd(), 0};
    return {std::move(fd), 0};
}

// The keeper's own environment: enough for it to find programs and write its
// temporary files; the shell's environment travels in SPAWN.
std::vector<std::string> keeperEnvironment() {
    std::vector<std::string> env;
    for (const char* name : {"PATH", "HOME", "TMPDIR"})
        if (const char* v = std::getenv(name); v && *v) env.push_back(std::string(name) + "=" + v);
    const char* lang = std::getenv("LANG");
    env.push_back(std::string("LANG=") + (lang && *lang ? lang : "C.UTF-8"));
    return env;
}

// The real uid in /proc/<pid>/status.
std::optional<uid_t> processUID(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            long uid = -1;
            if (fields >> uid && uid >= 0) return static_cast<uid_t>(uid);
            return std::nullopt;
        }
    return std::nullopt;
}

// True when the process runs a keeper executable of ours: one installed in the
// bin folder, or the one the application ships.
bool isOurKeeper(pid_t pid, const std::optional<std::string>& bundled) {
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    std::string exe(buffer, static_cast<std::size_t>(n));
    // A build replaced since the keeper started shows as deleted.
    if (const std::string deleted = " (deleted)"; exe.size() > deleted.size() &&
                                                   exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    const std::filesystem::path path(exe);
    const bool installed = path.parent_path() == std::filesystem::path(kp::binDir()) &&
                           path.filename().string().rfind(std::string(programName) + "-", 0) == 0;
    const bool shipped = bundled && exe == *bundled;
    return (installed || shipped) && processUID(pid) == ::getuid();
}

// SIGTERM through a pidfd taken before the identity test, so a pid reused in
// between is never signalled.
bool terminateKeeper(pid_t pid, const std::optional<std::string>& bundled) {
    if (pid <= 1) return false;
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd || !isOurKeeper(pid, bundled)) return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) == 0;
}

}  // namespace

KeeperManager& KeeperManager::shared() {
    static KeeperManager* manager = new KeeperManager();
    return *manager;
}

KeeperManager::KeeperManager() : context_(std::make_unique<QObject>()), pool_(std::make_unique<QThreadPool>()) {
    // Each waiting attach holds a worker for up to its HELLO wait.
    pool_->setMaxThreadCount(32);
}

KeeperManager::~KeeperManager() { pool_->waitForDone(); }

std::string KeeperManager::sessionsDir() { return kp::sessionsDir(); }

bool KeeperManager::enabled() {
    const char* second = std::getenv("TARNWICK_E2E_SECOND");
    if (second && std::string_view(second) == "1") {
        if (!kp::isolatedTestRoot()) return false;
    } else if (!AppSettings::restoreTabs() || !AppSettings::sessionKeeper()) {
        return false;
    }
    return (sessionsDir() + "/0000000000000000.sock").size() < socketPathLimit;
}

std::string KeeperManager::buildName() {
    std::string build;
#ifdef TARNWICK_PROJECT_VERSION
    build = TARNWICK_PROJECT_VERSION;
#endif
#ifdef TARNWICK_BUILD_COMMIT
    if (std::string commit = TARNWICK_BUILD_COMMIT; !commit.empty()) build += (build.empty() ? "" : "-") + commit;
#endif
    return build.empty() ? "dev" : build;
}

std::int64_t KeeperManager::spawnScrollback() {
    std::int64_t lines = 10000;
    if (const auto text = AppSettings::readString("scrollback")) {
        char* end = nullptr;
        const long long v = std::strtoll(text->c_str(), &end, 10);
        if (end != text->c_str() && v >= 1) lines = v;
    }
    return std::min<std::int64_t>(lines, ansiloom::TerminalOptions::maxScrollback);
}

std::optional<std::string> KeeperManager::bundledKeeper() const {
    if (resourceOverride) return regularFile(*resourceOverride) ? resourceOverride : std::nullopt;
    std::vector<std::string> candidates;
    if (QCoreApplication::instance()) {
        const std::string dir = QCoreApplication::applicationDirPath().toStdString();
        candidates.push_back(dir + "/" + programName);
        candidates.push_back(dir + "/../libexec/tarnwick/" + programName);
    }
#ifdef TARNWICK_BUILD_KEEPER
    candidates.push_back(TARNWICK_BUILD_KEEPER);
#endif
    for (const auto& path : candidates)
        if (regularFile(path)) return path;
    return std::nullopt;
}

std::optional<std::string> KeeperManager::binaryURL() {
    if (installedBinary_) return installedBinary_;
    const auto resource = bundledKeeper();
    if (!resource) {
        TWDebugLog::log("keeper: バンドルに tarnwick-keeper が無い");
        return std::nullopt;
    }
    const std::string build = buildName();
    const std::string bin = kp::binDir();
    const std::string destination = bin + "/" + programName + "-" + build;
    for (const auto& dir : {bin, sessionsDir()})
        if (auto made = kp::ensurePrivateDir(dir); !made) {
            TWDebugLog::log("keeper: バイナリ設置失敗 " + made.error().detail);
            return std::nullopt;
        }
    std::error_code realError;
    const std::filesystem::path real = std::filesystem::canonical(*resource, realError);
    const auto source = realError ? base::Result<std::string>(base::Error{realError.value(), realError.message()})
                                  : base::readWholeFile(real.string(), maxKeeperBinaryBytes, base::FinalLink::refuse);
    if (!source) {
        TWDebugLog::log("keeper: バイナリ設置失敗 " + *resource + ": " + source.error().detail);
        return std::nullopt;
    }
    const auto installed = base::readWholeFile(destination, maxKeeperBinaryBytes, base::FinalLink::refuse);
    if (!installed || *installed != *source) {
        const std::string temporary = bin + "/.tmp-" + std::to_string(::getpid());
        ::unlink(temporary.c_str());
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
        bool ok = static_cast<bool>(fd);
        for (std::size_t done = 0; ok && done < source->size();) {
            const ssize_t n = ::write(fd.get(), source->data() + done, source->size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (!(n < 0 && errno == EINTR))
                ok = false;
        }
        if (!ok || ::fchmod(fd.get(), 0700) != 0) {
            TWDebugLog::log("keeper: バイナリ設置失敗 " + temporary + ": " + std::strerror(errno));
            ::unlink(temporary.c_str());
            return std::nullopt;
        }
        fd.reset();
        if (::rename(temporary.c_str(), destination.c_str()) != 0) {
            const int e = errno;
            ::unlink(temporary.c_str());
            TWDebugLog::log("keeper: バイナリ差し替え失敗 errno=" + std::to_string(e));
            return std::nullopt;
        }
        TWDebugLog::log("keeper: バイナリ更新 build=" + build);
    }
    installedBinary_ = destination;
    return installedBinary_;
}

void KeeperManager::cleanupOldBinaries() {
    if (!enabled()) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sessionsDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) return;
    }
    if (!installedBinary_) return;
    const std::string keep = std::filesystem::path(*installedBinary_).filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(kp::binDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string(programName) + "-", 0) == 0 && name != keep) std::filesystem::remove(entry.path(), ec);
    }
}

void KeeperManager::createSession(const std::string& exe, const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env, const std::string& cwd, WindowSize size,
                                  std::function<void(std::shared_ptr<KeeperClient>)> completion) {
    if (!enabled()) return completion(nullptr);
    const auto binary = binaryURL();
    if (!binary) return completion(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string id = kp::newSessionID();
    // Claimed before the keeper binds its socket, so a recovery running while
    // the handshake waits never takes this session for an unclaimed one.
    adopted_.insert(id);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        TWDebugLog::log(std::string("keeper: socketpair failed: ") + std::strerror(errno));
        return completion(nullptr);
    }
    UniqueFd mine(pair[0]);
    UniqueFd theirs(pair[1]);

    const std::string dir = sessionsDir();
    std::vector<std::string> args{*binary, "--session", id, "--dir", dir};
    std::vector<char*> argvp;
    for (auto& a : args) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    std::vector<std::string> envStrings = keeperEnvironment();
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, binary->c_str(), &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    theirs.reset();
    if (rc != 0) {
        TWDebugLog::log("keeper: posix_spawn 失敗 rc=" + std::to_string(rc));
        return completion(nullptr);
    }
    reaper_.watch(pid);

    kp::Spawn spawn{.terminalStateVersion = 1,
                    .scrollback = spawnScrollback(),
                    .narrowFlags = AppSettings::readBool("riNarrow", false),
                    .cursorStyle = std::string(ansiloom::cursorStyleName(AppSettings::terminalCursorStyle())),
                    .argv = argv,
                    .exe = exe,
                    .env = env,
                    .cwd = cwd,
                    .rows = size.rows,
                    .cols = size.cols,
                    .xpixel = size.xpixel,
                    .ypixel = size.ypixel};
    const bool sent = kp::KeeperFrameIO::sendJSON(mine.get(), kp::FrameType::spawn, spawn);
    auto socket = std::make_shared<UniqueFd>(std::move(mine));
    auto finish = [this, id, t0, socket, completion](std::optional<KeeperClient::HelloResult> hello) {
        if (hello) {
            auto client = KeeperClient::make(std::move(*socket), id, true, std::move(*hello));
            char line[200];
            std::snprintf(line, sizeof line, "keeper: created id=%s pid=%d (%.0fms)", id.c_str(), client->shellPid,
                          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            TWDebugLog::log(line);
            return completion(client);
        }
        // A keeper that did start must end instead of waiting for a client.
        const auto kill = kp::KeeperFrameIO::frame(kp::FrameType::kill, {});
        (void)kp::KeeperFrameIO::writeAll(socket->get(), kill);
        socket->reset();
        TWDebugLog::log("keeper: SPAWN ハンドシェイク失敗 id=" + id + " → 直接 spawn へ");
        completion(nullptr);
    };
    if (!sent) return finish(std::nullopt);
    QObject* context = context_.get();
    pool_->start([socket, id, context, finish] {
        auto hello = KeeperClient::readHello(socket->get(), id, true);
        auto shared = std::make_shared<std::optional<KeeperClient::HelloResult>>(std::move(hello));
        QMetaObject::invokeMethod(context, [finish, shared] { finish(std::move(*shared)); }, Qt::QueuedConnection);
    });
}

void KeeperManager::attachSessionAsync(const std::string& id, Millis helloWait,
                                       std::function<void(std::shared_ptr<KeeperClient>, bool)> completion) {
    if (!enabled() || !kp::isValidSessionID(id) || KeeperClosed::exists(id, sessionsDir()))
        return completion(nullptr, false);
    const auto t0 = std::chrono::steady_clock::now();
    auto checkpoint = std::make_shared<std::optional<KeeperCheckpointStore::Entry>>(
        KeeperCheckpointStore::load(id, sessionsDir()));
    std::optional<std::uint64_t> resumeFrom;
    if (*checkpoint) resumeFrom = (*checkpoint)->header.sequence;
    const Millis wait = std::max(helloWait, Millis(0));
    QObject* context = context_.get();
    pool_->start([this, id, resumeFrom, wait, context, t0, checkpoint, completion] {
        auto connected = std::make_shared<Connected>(connectAndRequestAttach(id, resumeFrom));
        auto hello = std::make_shared<std::optional<KeeperClient::HelloResult>>();
        if (connected->fd) *hello = KeeperClient::readHello(connected->fd.get(), id, false, wait);
        QMetaObject::invokeMethod(
            context,
            [this, id, wait, t0, checkpoint, completion, connected, hello] {
                if (!connected->fd) {
                    noteAttachFailure(id, connected->error);
                    return completion(nullptr, false);
                }
                if (!*hello) {
                    connected->fd.reset();
                    TWDebugLog::log("keeper: attach 応答なし id=" + id + "(" + std::to_string(wait.count() / 1000) +
                                    "s・キーパーは listen 中)");
                    return completion(nullptr, true);
                }
                auto client = KeeperClient::make(std::move(connected->fd), id, false, std::move(**hello));
                adopted_.insert(id);
                client->legacyCheckpoint = std::move(*checkpoint);
                char line[200];
                std::snprintf(line, sizeof line, "keeper: attached id=%s pid=%d (%.0fms)", id.c_str(), client->shellPid,
                              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                TWDebugLog::log(line);
                completion(client, true);
            },
            Qt::QueuedConnection);
    });
}

Millis KeeperManager::restoreHelloWait() {
    // The attaches of one restore share one deadline; a restore that starts
    // well after the last one's deadline gets a deadline of its own.
    static std::chrono::steady_clock::time_point deadline{};
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline + Millis(10'000)) deadline = now + Millis(3000);
    const auto left = std::chrono::duration_cast<Millis>(deadline - now);
    return std::max(left, Millis(250));
}

void KeeperManager::noteAttachFailure(const std::string& id, int connectErrno) {
    TWDebugLog::log("keeper: attach 失敗 id=" + id + "(死んだセッション) errno=" + std::to_string(connectErrno));
    if (connectErrno == ECONNREFUSED || connectErrno == ENOENT) removeStale(id);
}

KeeperManager::Probe KeeperManager::probeAlive(const std::string& id) const {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Probe::unknown;
    const auto addr = socketAddress(kp::socketPath(id));
    if (!addr) return Probe::unknown;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) return Probe::alive;
    return (errno == ECONNREFUSED || errno == ENOENT) ? Probe::stale : Probe::unknown;
}

void KeeperManager::removeStale(const std::string& id) {
    if (!kp::isValidSessionID(id)) return;
    ::unlink(kp::socketPath(id).c_str());
    ::unlink(kp::metaPath(id).c_str());
    KeeperDetached::remove(id, sessionsDir());
    KeeperClosed::remove(id, sessionsDir());
    TWDebugLog::log("keeper: stale 掃除 id=" + id);
}

std::vector<KeeperManager::Unclaimed> KeeperManager::unclaimedSessions() {
    std::vector<Unclaimed> out;
    if (!enabled()) return out;
    const std::string dir = sessionsDir();
    for (const auto& id : keeperfiles::idsWithSuffix(dir, ".sock")) {
        if (adopted_.count(id) || keeperfiles::exists(dir + "/" + id + ".detached")) continue;
        const Probe probe = probeAlive(id);
        if (probe == Probe::stale) removeStale(id);
        if (probe != Probe::alive) continue;
        if (KeeperClosed::exists(id, dir)) {
            // Closed while its stream was broken: the shell must not live on unseen.
            killSession(id);
            continue;
        }
        auto meta = kp::readMetaFile(kp::metaPath(id));
        if (meta && meta->v == kp::version) {
            out.push_back({id, meta->cwd0.empty() ? std::nullopt : std::optional<std::string>(meta->cwd0)});
            continue;
        }
        TWDebugLog::log("keeper: 復旧スキップ id=" + id + " v=" + std::to_string(meta ? meta->v : -1) +
                        "(不一致/メタ無し)" + (meta ? "" : " " + meta.error().detail));
    }
    return out;
}

std::vector<KeeperManager::Detached> KeeperManager::detachedSessions() {
    std::vector<Detached> out;
    if (!enabled()) return out;
    const std::string dir = sessionsDir();
    for (const auto& id : KeeperDetached::all(dir)) {
        if (KeeperClosed::exists(id, dir)) continue;
        const Probe probe = probeAlive(id);
        if (probe == Probe::stale) removeStale(id);
        if (probe != Probe::alive) continue;
        out.push_back({id, KeeperDetached::read(id, dir)});
    }
    return out;
}

void KeeperManager::killSession(const std::string& id) {
    if (!kp::isValidSessionID(id)) return;
    const auto bundled = bundledKeeper();
    pool_->start([id, bundled] {
        if (auto connected = connectAndRequestAttach(id, std::nullopt); connected.fd) {
            if (auto hello = KeeperClient::readHello(connected.fd.get(), id, false, killAttachWait)) {
                const auto kill = kp::KeeperFrameIO::frame(kp::FrameType::kill, {});
                if (kp::KeeperFrameIO::writeAll(connected.fd.get(), kill)) {
                    TWDebugLog::log("keeper: close → KILL 送信 id=" + id);
                    return;
                }
            }
        }
        auto meta = kp::readMetaFile(kp::metaPath(id));
        const bool signalled = meta && terminateKeeper(meta->keeperPid, bundled);
        TWDebugLog::log("keeper: close → SIGTERM id=" + id + (signalled ? " 送信" : " 不可"));
    });
}

}  // namespace tarnwick
