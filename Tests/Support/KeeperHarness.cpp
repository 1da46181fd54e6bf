/*
 * Starts keeper processes, exchanges frames with them over local sockets and makes sure that they
 * are ended and reaped. KeeperProcess::start makes a socket pair, launches the keeper with one end
 * as descriptor 3 and sends the spawn record over the other, which becomes the embryo Connection;
 * attach connects to a socket path instead. On an embryo connection, readHello must come before
 * next, because next reads ahead into a buffer that readHello doesn't look at. The waits work
 * against a time limit, so a silent peer ends in a failed result instead of a hang.
 */
#include "Support/KeeperHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TarnwickKeeperProto/PrivateSocket.h"

// Handed to posix_spawn in launch, so the keeper gets the full environment of the test process,
// unlike the shell, whose variables are listed in shellSpawn.
extern char** environ;

namespace keepertest {

using tarnwick::base::UniqueFd;

// The script travels as a single argument, so it needs no extra quoting. The short fixed
// environment and the 24 by 80 size keep its behaviour independent of the terminal the tests run
// in.
kp::Spawn shellSpawn(const std::string& script) {
    kp::Spawn s;
    s.argv = {"/bin/sh", "-c", script};
    s.exe = "/bin/sh";
    s.env = {"PATH=/usr/bin:/bin", "TERM=dumb", "LC_ALL=C"};
    s.cwd = "/";
    s.rows = 24;
    s.cols = 80;
    return s;
}

bool Connection::send(kp::FrameType type, const std::string& payload) {
    return kp::KeeperFrameIO::sendFrame(
        fd_.get(), type, {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
}

bool Connection::sendRaw(const std::vector<std::uint8_t>& bytes) {
    return kp::KeeperFrameIO::writeAll(fd_.get(), bytes);
}

// Reads from the socket and not from buf_, so call it before next: a bulk read there could take in
// the hello bytes, and a plain read doesn't deliver a passed descriptor. The timeout covers only
// the wait for the first data. The caller owns the returned descriptor.
std::optional<Connection::HelloFrame> Connection::readHello(Millis timeout) {
    pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    auto frame = kp::KeeperFrameIO::readFrameWithFD(fd_.get());
    if (!frame || frame->type != kp::FrameType::hello) return std::nullopt;
    auto hello = kp::decodeRecord<kp::Hello>(std::span<const std::uint8_t>(frame->payload));
    if (!hello) return std::nullopt;
    return HelloFrame{hello.value(), std::move(frame->fd)};
}

std::optional<kp::Frame> Connection::next(Millis timeout) {
    // Fixed once, so data that trickles in doesn't extend the wait: with a 10 s limit and 3 s
    // already spent, the next poll gets 7 s.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered bytes are tried first, because one read can bring several frames; later calls
        // then return them without touching the socket.
        auto cut = kp::cutFrame(buf_);
        if (cut.status == kp::FrameCut::Status::frame) {
            // The payload is copied before the erase below, so the returned frame doesn't depend
            // on the buffer's contents.
            kp::Frame f{cut.type, kp::Bytes(cut.payload.begin(), cut.payload.end())};
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(cut.consumed));
            return f;
        }
        // Bytes that can't become a frame end the call at once, as more data wouldn't help. A
        // timeout and a closed peer give the same empty result.
        if (cut.status != kp::FrameCut::Status::needMore) return std::nullopt;
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        std::uint8_t chunk[1 << 16];
        ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buf_.insert(buf_.end(), chunk, chunk + n);
    }
}

// Bytes left over from an earlier next count as received and give false. A byte that arrives here
// is consumed, so the stream no longer starts at a frame boundary after such a false.
bool Connection::closedWithoutFrame(Millis timeout) {
    if (!buf_.empty()) return false;
    pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::uint8_t byte;
    // A keeper that closes without reading our frame makes the kernel report
    // a reset rather than a plain end of stream.
    ssize_t n = ::read(fd_.get(), &byte, 1);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Drops what it reads and leaves buf_ alone. The steady deadline means a peer that keeps sending
// can't hold the call past its timeout.
bool Connection::waitClosed(Millis timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        std::uint8_t chunk[1 << 16];
        ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

std::optional<KeeperProcess> KeeperProcess::launch(const std::vector<std::string>& args, UniqueFd* appEnd) {
    int pair[2] = {-1, -1};
    // Closes when launch returns. After that this process holds no copy of the keeper's end, so
    // the keeper's exit can show up as a closed connection on the application's end.
    UniqueFd keeperEnd;
    if (appEnd) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
        appEnd->reset(pair[0]);
        // Kept above 3 so the dup2 to 3 always makes a fresh, inheritable copy.
        keeperEnd.reset(::fcntl(pair[1], F_DUPFD_CLOEXEC, 10));
        ::close(pair[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (appEnd) posix_spawn_file_actions_adddup2(&actions, keeperEnd.get(), 3);
    std::vector<std::string> all{TARNWICK_KEEPER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, TARNWICK_KEEPER_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return KeeperProcess(pid);
}

// An empty result means launch failed, and `embryo` is then left as it was. Otherwise `embryo`
// holds a connection, even if the spawn record couldn't be sent.
std::optional<KeeperProcess> KeeperProcess::start(const TempSessions& sessions, const std::string& id,
                                                  const kp::Spawn& spawn, std::optional<Connection>& embryo,
                                                  std::vector<std::string> extraArgs) {
    UniqueFd app;
    std::vector<std::string> args{"--session", id, "--dir", sessions.dir()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto keeper = launch(args, &app);
    if (!keeper) return std::nullopt;
    embryo.emplace(std::move(app));
    // A keeper that refuses its session (an unsafe folder, say) may close the
    // socket before the spawn frame is out; the caller sees that as the closed
    // connection it is, and the keeper is still there to reap.
    (void)embryo->sendRecord(kp::FrameType::spawn, spawn);
    return keeper;
}

// Clearing the source's pid leaves one owner. Otherwise the moved-from object's destructor would
// signal and wait for a keeper that the new object still uses.
KeeperProcess::KeeperProcess(KeeperProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_), status_(other.status_) {}

KeeperProcess::~KeeperProcess() {
    if (pid_ <= 0 || reaped_) return;
    // SIGTERM lets the keeper end its child first; SIGKILL if that stalls.
    ::kill(pid_, SIGTERM);
    // With the second wait below, the destructor can take about 13 seconds for a keeper that
    // doesn't end.
    if (!waitExit(8s)) {
        ::kill(pid_, SIGKILL);
        waitExit(5s);
    }
}

// A child can be collected only once, so the first success is stored and later calls return it
// without asking the kernel. A signal death is reported the way shells do: SIGKILL, number 9,
// gives 128 + 9 = 137.
std::optional<int> KeeperProcess::waitExit(Millis timeout) {
    if (reaped_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // Tested after waitpid, so even a zero timeout checks the process once. An error from
        // waitpid ends the wait at once.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        ::usleep(10000);
    }
}

// Empty only when connecting fails; a refused request still returns a Connection, on which
// closedWithoutFrame or waitClosed can show the refusal.
std::optional<Connection> attach(const std::string& sockPath, const kp::Attach& request) {
    auto fd = kp::connectLocalSocket(sockPath);
    if (!fd) return std::nullopt;
    Connection c(std::move(fd.value()));
    // A keeper that refuses the connection may close it before the frame is
    // out; the caller sees that as the closed connection it is.
    (void)c.sendRecord(kp::FrameType::attach, request);
    return c;
}

std::optional<Connection> attachState(const std::string& sockPath) {
    return attach(sockPath, kp::Attach{.terminalStateVersion = 1});
}

bool sendResize(Connection& c, std::uint16_t cols, std::uint16_t rows, std::optional<std::uint64_t> generation) {
    kp::Size size;
    size.generation = generation;
    size.cols = cols;
    size.rows = rows;
    return c.sendRecord(kp::FrameType::resize, size);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st{};
    // lstat doesn't follow links, so a dangling symbolic link counts as existing. Any error counts
    // as absent.
    return ::lstat(path.c_str(), &st) == 0;
}

// The order matters: open the pidfd, read the parent, then probe with signal 0, which delivers
// nothing. If the probe succeeds, the process was there throughout, so its id can't have passed to
// another one before the read.
UniqueFd holdChildOf(pid_t pid, pid_t parent) {
    if (pid <= 0) return {};
    UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!fd) return {};
    // The parent read from /proc belongs to the process the pidfd names only
    // if that process is still there after the read.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The search runs from the end because the command name inside the parentheses may itself
    // contain one. In "42 (sh) S 17" the last one is at index 6, and the parent id starts four
    // characters on, at index 10.
    const auto paren = stat.rfind(')');
    pid_t ppid = 0;
    if (paren != std::string::npos && paren + 4 < stat.size()) ppid = std::atoi(stat.c_str() + paren + 4);
    if (ppid != parent || ::syscall(SYS_pidfd_send_signal, fd.get(), 0, nullptr, 0) != 0) return {};
    return fd;
}

// An empty descriptor is skipped, so the result of holdChildOf can be passed on unchecked. If the
// process has already been collected, the call fails and nothing else is hit.
void killStray(const UniqueFd& pidfd) {
    if (pidfd) ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
}

}  // namespace keepertest
