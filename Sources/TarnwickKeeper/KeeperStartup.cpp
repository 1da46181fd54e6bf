#include "TarnwickKeeper/KeeperStartup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "Ansiloom/Host/PseudoTerminalHelpers.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickKeeper/EventLoop.h"
#include "TarnwickKeeper/KeeperLog.h"
#include "TarnwickKeeper/KeeperSession.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"
#include "TarnwickKeeperProto/MetaFile.h"
#include "TarnwickKeeperProto/PrivateSocket.h"

namespace tarnwick::keeper {

using tarnwick::base::UniqueFd;
using keeperproto::FrameType;
using keeperproto::KeeperFrameIO;

namespace {

constexpr int embryoFD = 3;
constexpr int statusUsage = 64;
constexpr int statusFailure = 1;
// Largest timeout the test flag accepts (a day), so the arithmetic cannot overflow.
constexpr long long maxSpawnTimeoutMs = 86'400'000;

std::optional<std::chrono::milliseconds> parseMillis(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > maxSpawnTimeoutMs)
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

void redirectStandardStreams(const std::string& logPath) {
    // A pipe in the log's place must not hold the keeper's start.
    if (auto log = base::openRegularForAppend(logPath, 0600)) {
        if (log->get() == STDERR_FILENO)
            (void)log->release();
        else
            ::dup2(log->get(), STDERR_FILENO);
    }
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (null > STDERR_FILENO) ::close(null);
    }
}

// Reads the first frame of the embryo connection within `timeout`; nothing on
// silence, end of stream, or a frame the header rules refuse.
std::optional<keeperproto::Frame> readFirstFrame(int fd, std::chrono::milliseconds timeout, bool& timedOut) {
    timedOut = false;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return std::nullopt;
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    keeperproto::Bytes buffer;
    std::optional<keeperproto::Frame> result;
    for (;;) {
        auto cut = keeperproto::cutFrame(buffer);
        if (cut.status == keeperproto::FrameCut::Status::frame) {
            result = keeperproto::Frame{cut.type, keeperproto::Bytes(cut.payload.begin(), cut.payload.end())};
            break;
        }
        if (cut.status != keeperproto::FrameCut::Status::needMore) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) continue;
        // Read no further than the frame needs, so nothing after it is taken.
        std::size_t want = cut.length + keeperproto::frameHeaderSize - buffer.size();
        if (buffer.size() < keeperproto::frameHeaderSize) want = keeperproto::frameHeaderSize - buffer.size();
        std::size_t old = buffer.size();
        buffer.resize(old + want);
        ssize_t n = ::read(fd, buffer.data() + old, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            buffer.resize(old);
            continue;
        }
        if (n <= 0) break;
        buffer.resize(old + static_cast<std::size_t>(n));
    }
    ::fcntl(fd, F_SETFL, flags);
    return result;
}

}  // namespace

KeeperArguments parseArguments(std::span<const char* const> args) {
    KeeperArguments out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i] ? args[i] : "";
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) return {};
            ++i;
            return args[i] ? args[i] : "";
        };
        if (arg == "--session") {
            out.session = next();
        } else if (arg == "--dir") {
            out.dir = next();
        } else if (arg == "--spawn-timeout-ms") {
            out.spawnTimeout = parseMillis(next());
        } else if (arg == "--record-check-ms") {
            out.recordCheck = parseMillis(next());
        }
    }
    return out;
}

int runKeeper(const KeeperArguments& arguments) {
    if (arguments.session.empty() || arguments.dir.empty()) {
        static constexpr char usage[] = "usage: tarnwick-keeper --session <id> --dir <dir>\n";
        (void)!::write(STDERR_FILENO, usage, sizeof usage - 1);
        return statusUsage;
    }
    SessionPaths paths{
        .sockPath = arguments.dir + "/" + arguments.session + ".sock",
        .metaPath = arguments.dir + "/" + arguments.session + ".json",
        .logPath = arguments.dir + "/" + arguments.session + ".log",
    };
    // The keeper listens and logs in this folder: one it creates is made
    // private; an existing one others could write to is refused before any
    // file is put in it.
    if (auto folder = keeperproto::ensurePrivateDir(arguments.dir); !folder) {
        const std::string message = "tarnwick-keeper: sessions folder refused: " + folder.error().detail + "\n";
        (void)!::write(STDERR_FILENO, message.data(), message.size());
        return statusFailure;
    }
    redirectStandardStreams(paths.logPath);
    (void)::setsid();

    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
    // SIGTERM is blocked and read from a signalfd; the child's spawn resets
    // the mask and every disposition.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);

    UniqueFd embryo(embryoFD);
    ::fcntl(embryoFD, F_SETFD, FD_CLOEXEC);
    if (!KeeperFrameIO::peerIsSameUID(embryoFD)) {
        klog("embryo: peer uid mismatch");
        return statusFailure;
    }
    bool timedOut = false;
    auto timeout = arguments.spawnTimeout.value_or(defaultSpawnTimeout);
    auto frame = readFirstFrame(embryoFD, timeout, timedOut);
    std::optional<keeperproto::Spawn> spawn;
    if (frame && frame->type == FrameType::spawn) {
        auto decoded = keeperproto::decodeRecord<keeperproto::Spawn>(std::span<const std::uint8_t>(frame->payload));
        if (decoded && decoded->v == keeperproto::version) spawn = decoded.value();
    }
    if (!spawn) {
        if (timedOut) klog("embryo: no SPAWN within " + std::to_string(timeout.count()) + " ms");
        klog("embryo: SPAWN が読めない/バージョン不一致");
        return statusFailure;
    }

    // Made before the child exists, so a failure here leaves no child behind.
    auto loop = EventLoop::create();
    UniqueFd sigterm(::signalfd(-1, &term, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!loop || !sigterm) {
        klog(std::string("event loop set-up failed errno=") + std::to_string(errno));
        return statusFailure;
    }

    winsize winsz{.ws_row = spawn->rows, .ws_col = spawn->cols, .ws_xpixel = spawn->xpixel, .ws_ypixel = spawn->ypixel};
    auto child = ansiloom::PseudoTerminalHelpers::fork(spawn->exe, spawn->argv, spawn->env, spawn->cwd, winsz);
    if (!child) {
        klog("forkpty 失敗 errno=" + std::to_string(child.error().code));
        (void)KeeperFrameIO::sendJSON(embryoFD, FrameType::exited, keeperproto::Exited{127});
        return statusFailure;
    }
    const pid_t pid = child->pid;
    // Taken before anything can collect the child, so it names this child
    // and no later process that reuses the id.
    auto pidfd = ansiloom::openPidfd(pid);
    if (!pidfd) {
        klog("pidfd_open 失敗 errno=" + std::to_string(pidfd.error().code));
        ::kill(pid, SIGKILL);
        (void)KeeperFrameIO::sendJSON(embryoFD, FrameType::exited, keeperproto::Exited{127});
        return statusFailure;
    }
    klog("spawned pid=" + std::to_string(pid) + " exe=" + spawn->exe + " cwd=" + spawn->cwd + " " +
         std::to_string(spawn->cols) + "x" + std::to_string(spawn->rows));

    auto listener = keeperproto::bindPrivateListener(paths.sockPath, 1);
    if (!listener) {
        klog("listener bind/listen 失敗 errno=" + std::to_string(listener.error().code) + " path=" + paths.sockPath);
        // A socket bound before listen failed is ours; any other file at the
        // path (refused with EEXIST) is left alone.
        struct stat st{};
        if (listener.error().code != EEXIST && ::lstat(paths.sockPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            ::unlink(paths.sockPath.c_str());
        return statusFailure;
    }
    // Written only once the socket listens, so a meta file always names a
    // session that can be attached; atomically, so a reader never sees half.
    keeperproto::Meta meta{.v = keeperproto::version, .pid = pid, .keeperPid = ::getpid(), .shell = spawn->exe,
                           .cwd0 = spawn->cwd, .createdAt = std::chrono::system_clock::now()};
    if (auto written = keeperproto::writeMetaFile(paths.metaPath, meta); !written) {
        // Without its record no later launch finds the session (a full disk):
        // refuse it rather than leave a shell running that nothing reaches.
        klog("meta write failed errno=" + std::to_string(written.error().code) + " path=" + paths.metaPath +
             ": session refused");
        (void)ansiloom::signalThroughPidfd(pidfd->get(), SIGKILL);
        ::unlink(paths.sockPath.c_str());
        return statusFailure;
    }

    int masterFlags = ::fcntl(child->master.get(), F_GETFL);
    ::fcntl(child->master.get(), F_SETFL, masterFlags | O_NONBLOCK);

    KeeperSession::Resources resources{
        .master = std::move(child->master),
        .childPid = pid,
        .pidfd = std::move(pidfd.value()),
        .listener = std::move(listener.value()),
        .embryo = std::move(embryo),
        .sigterm = std::move(sigterm),
    };
    KeeperSession session(*loop.value(), std::move(*spawn), paths, std::move(resources), {},
                          arguments.recordCheck.value_or(KeeperSession::defaultRecordCheck));
    if (!session.start()) {
        klog(std::string("event loop set-up failed errno=") + std::to_string(errno));
        ::unlink(paths.sockPath.c_str());
        ::unlink(paths.metaPath.c_str());
        return statusFailure;
    }
    return loop.value()->run();
}

}  // namespace tarnwick::keeper
