/*
 * Serves one JSON request per connection on a Unix socket. listen() checks the folder, binds and
 * sets up an acceptor, which screens each peer and creates a self-deleting connection object. That
 * object gathers bytes until the request is complete, passes them to TestDriver::handle(), which
 * finds the command by name, and then writes the encoded reply as the socket takes it. Two timers
 * bound the exchange, and a shared counter limits how many connections are open. Everything runs
 * from the Qt event loop, so the sockets are non-blocking and every loop over them stops at
 * EAGAIN.
 */
#include "Tarnwick/Core/TestDriver/TestDriver.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/DebugEnvironment.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {

using tarnwick::base::Error;
using tarnwick::base::UniqueFd;
using nlohmann::json;

// "/run/x/test.sock" gives "/run/x", "/test.sock" gives "/", and a bare "test.sock" gives the
// current folder.
std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The socket's folder: made 0700 when missing; refused when it is a link, not
// ours or open to others, since anyone who can write there could swap the
// socket for their own.
tarnwick::base::Result<void> checkFolder(const std::string& folder) {
    // ENOENT means a folder further up is missing too, which a single mkdir cannot make. Other
    // failures, such as the folder already existing, fall through to the checks below, which judge
    // whatever is there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
        auto made = ensurePrivateFolder(folder);
        if (!made) return made.error();
    }
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and the next test could never be true.
    if (::lstat(folder.c_str(), &st) != 0) return Error{errno, folder + ": " + std::strerror(errno)};
    if (S_ISLNK(st.st_mode)) return Error{ELOOP, folder + " is a symbolic link"};
    if (!S_ISDIR(st.st_mode)) return Error{ENOTDIR, folder + " is not a folder"};
    if (st.st_uid != ::geteuid()) return Error{EPERM, folder + " belongs to another user"};
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is refused as well as 0755.
    // An existing folder is never tightened here.
    if ((st.st_mode & 07777) != 0700) return Error{EPERM, folder + " is not 0700"};
    return {};
}

// Whether `text` is one complete JSON value (and nothing else but blanks).
bool isCompleteJson(const std::string& text) { return json::accept(text); }

}  // namespace

// One connection, on the main thread.
class DriverConnection : public QObject {
public:
    // `openCount` outlives a driver destroyed before its connections.
    DriverConnection(UniqueFd fd, TestDriver& driver, std::shared_ptr<int> openCount,
                     std::chrono::milliseconds requestDeadline)
        : fd_(std::move(fd)), driver_(driver), openCount_(std::move(openCount)) {
        // Balanced by the one decrement in finish().
        ++*openCount_;
        deadline_.setSingleShot(true);
        // One timer serves both phases: reply_ stays empty until answer() fills it, which tells a
        // silent client from one that does not take its reply.
        connect(&deadline_, &QTimer::timeout, this, [this] {
            TWDebugLog::log(reply_.empty() ? "testdriver: client silent, closed" : "testdriver: reply not taken, closed");
            finish();
        });
        deadline_.start(TestDriver::idleDeadline);
        requestDeadline_.setSingleShot(true);
        connect(&requestDeadline_, &QTimer::timeout, this, [this] {
            TWDebugLog::log("testdriver: request incomplete at the deadline, closed");
            finish();
        });
        // Unlike the idle timer, this one is not restarted by incoming bytes. A client sending one
        // byte a second never reaches the 5 s of silence but is closed at the default 10 s.
        requestDeadline_.start(requestDeadline);
        reader_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
        connect(reader_.get(), &QSocketNotifier::activated, this, [this] { readSome(); });
    }

private:
    // Reads until the socket is drained or the request ends. Each return inside the loop has
    // already dispatched, answered or finished, so nothing may follow those calls.
    void readSome() {
        char chunk[16 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
            if (n > 0) {
                deadline_.start(TestDriver::idleDeadline);  // silence is counted from the last byte
                const char* begin = chunk;
                const char* end = chunk + n;
                const char* lf = std::find(begin, end, '\n');
                // Bytes after the line feed are dropped, as a connection carries a single request.
                buffer_.append(begin, lf);
                // Tested before the line feed, so an oversized request is refused even when its
                // end came in the same chunk. The buffer can pass the bound by at most one chunk.
                if (buffer_.size() > TestDriver::maxRequestBytes) return answer(driverfield::error("request too large"));
                if (lf != end) return dispatch();
                continue;
            }
            if (n == 0) {  // half-close: the request is what came
                if (buffer_.empty()) return finish();
                return dispatch();
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return finish();
        }
        // Reached only once the socket is drained, so the text is not parsed again for each chunk.
        // An object cut short is not valid JSON, so a partial one keeps waiting for more bytes.
        if (isCompleteJson(buffer_)) dispatch();
    }

    // A command may run the main loop for a while (waiting for the view);
    // this connection reads nothing meanwhile, so it is not handled twice.
    // The client waits for the reply meanwhile: silence is not counted.
    void dispatch() {
        requestDeadline_.stop();
        deadline_.stop();
        reader_->setEnabled(false);
        const std::string request = std::move(buffer_);
        // The handler may run the event loop, and this object may be gone or finished when it
        // returns; the pointer turns null on deletion, so no member is touched before the test
        // below.
        QPointer<DriverConnection> self(this);
        json reply = driver_.handle(request);
        if (!self || done_) return;
        answer(reply);
    }

    void answer(const json& reply) {
        // Needed here as well as in dispatch(), because the oversized case comes straight from
        // readSome() with the timer and reader still active.
        requestDeadline_.stop();
        reader_->setEnabled(false);
        reply_ = TestDriver::encodeReply(reply);
        // The whole reply goes out within one more deadline.
        deadline_.start(TestDriver::idleDeadline);
        writer_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Write);
        connect(writer_.get(), &QSocketNotifier::activated, this, [this] { writeSome(); });
        // Tries at once instead of waiting for the notifier; whatever the socket does not take now
        // goes out when it turns writable.
        writeSome();
    }

    void writeSome() {
        while (written_ < reply_.size()) {
            // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE, which by default
            // ends the process; this way send fails and the connection is finished.
            const ssize_t n = ::send(fd_.get(), reply_.data() + written_, reply_.size() - written_, MSG_NOSIGNAL);
            if (n > 0) {
                written_ += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the notifier calls again
            break;  // the peer is gone
        }
        finish();
    }

    void finish() {
        // Timers, reads and writes all end here, so a second call must not lower the count again.
        if (done_) return;
        done_ = true;
        --*openCount_;
        deadline_.stop();
        requestDeadline_.stop();
        if (reader_) reader_->setEnabled(false);
        if (writer_) writer_->setEnabled(false);
        // The caller is often a slot of a timer or notifier that this object owns, so deleting it
        // at once would destroy the sender while its signal is still running. The descriptor
        // closes when the event loop performs the deletion.
        deleteLater();
    }

    UniqueFd fd_;
    TestDriver& driver_;
    std::shared_ptr<int> openCount_;
    std::string buffer_;
    std::string reply_;
    std::size_t written_ = 0;
    bool done_ = false;
    QTimer deadline_;
    QTimer requestDeadline_;
    // Declared after fd_, so they go before the descriptor closes.
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
};

struct TestDriver::Private {
    UniqueFd listenFd;
    std::string path;
    std::unique_ptr<QSocketNotifier> acceptor;
    // Receiver of the accept handler and the back-off timer. Being declared after the acceptor it
    // is destroyed first, which disconnects both before the notifier and the descriptor go.
    QObject context;
    std::shared_ptr<int> openConnections = std::make_shared<int>(0);
    // Handed to each connection as it is accepted, so a change does not affect those already open.
    std::chrono::milliseconds requestDeadline = TestDriver::defaultRequestDeadline;
};

TestDriver& TestDriver::shared() {
    static TestDriver driver;
    return driver;
}

TestDriver::TestDriver() : d_(std::make_unique<Private>()) {}
TestDriver::~TestDriver() = default;

std::string TestDriver::path() {
    // A variable that is set but empty counts as unset.
    if (const char* p = std::getenv("TARNWICK_TEST_SOCKET"); p && *p) return p;
    return appFolderPath(AppFolder::runtime) + "/test.sock";
}

bool TestDriver::wanted() { return base::debugEnvironment(); }

void TestDriver::start() {
    if (!wanted() || listening()) return;
    // A failure is only logged; the application runs on without the socket.
    if (auto ok = listen(path()); !ok) TWDebugLog::log("testdriver: not listening: " + ok.error().detail);
}

bool TestDriver::listening() const { return d_->listenFd.valid(); }

int TestDriver::openConnections() const { return *d_->openConnections; }

void TestDriver::setRequestDeadline(std::chrono::milliseconds deadline) { d_->requestDeadline = deadline; }

// The members are set only after every step has succeeded. On an earlier return the local
// descriptor closes itself and listening() stays false, so the call can be repeated.
tarnwick::base::Result<void> TestDriver::listen(const std::string& socketPath) {
    if (listening()) return Error{EALREADY, "already listening"};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, which keeps one byte for the terminating zero
    // that the cleared structure already holds.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path)
        return Error{ENAMETOOLONG, "socket path unusable: " + socketPath};
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    if (auto ok = checkFolder(parentFolder(socketPath)); !ok) return ok.error();

    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) == 0) {
        // Only our own old socket is removed; anything else stays, and we
        // do not listen.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return Error{EEXIST, socketPath + " exists and is not our socket"};
        ::unlink(socketPath.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Error{errno, std::string("socket: ") + std::strerror(errno)};
    // Created 0600 rather than with the process's mask.
    const mode_t oldMask = ::umask(0177);
    // The mask belongs to the whole process, so it is changed for this call alone and put back
    // straight after.
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // Kept now, because later calls may overwrite errno before the message is built.
    const int bindErr = errno;
    ::umask(oldMask);
    if (bound != 0) return Error{bindErr, std::string("bind: ") + std::strerror(bindErr)};
    ::chmod(socketPath.c_str(), 0600);
    if (::listen(fd.get(), listenBacklog) != 0) return Error{errno, std::string("listen: ") + std::strerror(errno)};

    d_->path = socketPath;
    d_->listenFd = std::move(fd);
    d_->acceptor = std::make_unique<QSocketNotifier>(d_->listenFd.get(), QSocketNotifier::Read);
    QObject::connect(d_->acceptor.get(), &QSocketNotifier::activated, &d_->context, [this] {
        for (;;) {
            UniqueFd conn(::accept4(d_->listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!conn) {
                const int err = errno;
                // An interrupted call, or a client that left while queued, says nothing about the
                // next one in the queue.
                if (err == EINTR || err == ECONNABORTED) continue;
                if (err == EAGAIN || err == EWOULDBLOCK) return;
                // A failed accept never ends the listener.
                TWDebugLog::log(std::string("testdriver: accept failed: ") + std::strerror(err));
                if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                    // The waiting connection keeps the listening socket readable, so an enabled
                    // notifier would fire again immediately and spin until a descriptor came free.
                    d_->acceptor->setEnabled(false);
                    QTimer::singleShot(acceptBackoff, &d_->context, [this] { d_->acceptor->setEnabled(true); });
                }
                return;
            }
            ucred peer{};
            socklen_t len = sizeof peer;
            if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
                TWDebugLog::log("testdriver: refused a peer of uid " + std::to_string(peer.uid));
                continue;  // closed unanswered
            }
            // With 32 open, the next one is closed as its local descriptor goes out of scope.
            if (*d_->openConnections >= maxConnections) {
                TWDebugLog::log("testdriver: too many open connections, one closed");
                continue;
            }
            // Has no parent or owner: finish() schedules its deletion.
            new DriverConnection(std::move(conn), *this, d_->openConnections, d_->requestDeadline);
        }
    });
    TWDebugLog::log("testdriver: listening on " + socketPath);
    return {};
}

void TestDriver::registerCommand(const std::string& name, Handler handler) { commands_[name] = std::move(handler); }

void TestDriver::registerLoader(std::function<void(TestDriver&)> loader) { loaders_.push_back(std::move(loader)); }

json TestDriver::handle(std::string_view request) {
    // With exceptions turned off, malformed text comes back as a discarded value, tested next.
    json parsed = json::parse(request, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return driverfield::error("bad request");
    auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string()) return driverfield::error("bad request");
    const std::string name = cmd->get<std::string>();
    auto it = commands_.find(name);
    if (it == commands_.end() && !loaders_.empty()) {
        // Taken out first: a loader may register further loaders.
        auto loaders = std::move(loaders_);
        // A moved-from vector has no specified content, so it is emptied before loaders may append
        // to it.
        loaders_.clear();
        // Loaders registered during this pass stay in the list until a later request names an
        // unknown command.
        for (auto& load : loaders) load(*this);
        it = commands_.find(name);
    }
    if (it == commands_.end()) return driverfield::error("unknown cmd " + name);
    return it->second(parsed);
}

// A pane's folder or title need not be UTF-8: repaired, never dropped.
std::string TestDriver::encodeReply(const json& reply) { return base::dumpRepaired(reply) + "\n"; }

namespace driverfield {

std::optional<std::string> string(const json& request, const char* name) {
    auto it = request.find(name);
    if (it == request.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> boolean(const json& request, const char* name) {
    auto it = request.find(name);
    if (it == request.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<long long> integer(const json& request, const char* name) {
    auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    if (it->is_number_integer()) {
        // 9223372036854775808 is one more than long long holds; it is reported as absent instead
        // of turning negative.
        if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX))
            return std::nullopt;
        return it->get<long long>();
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // 3.0 gives 3 and 1e3 gives 1000, while 3.5 is absent. The bound lies just under 2^63,
        // about 9.22e18, beyond which the cast would be undefined.
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18) return static_cast<long long>(v);
    }
    return std::nullopt;
}

std::optional<double> number(const json& request, const char* name) {
    auto it = request.find(name);
    if (it == request.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// The pointer refers into the request, so it is valid only while that object lives unchanged.
const json* array(const json& request, const char* name) {
    auto it = request.find(name);
    if (it == request.end() || !it->is_array()) return nullptr;
    return &*it;
}

json error(const std::string& text) { return json{{"error", text}}; }

}  // namespace driverfield

}  // namespace tarnwick
