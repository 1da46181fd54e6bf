#include "TarnwickCodexRelay/Relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "TarnwickBase/FileIdentity.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickCodexProto/CodexRelayProto.h"
#include "TarnwickCodexRelay/OpeningConnections.h"
#include "TarnwickCodexRelay/RelayLog.h"
#include "TarnwickCodexRelay/RelaySockets.h"
#include "TarnwickCodexRelay/RelayState.h"
#include "TarnwickCodexRelay/TuiConnection.h"

namespace tarnwick::codexrelay {

using codexproto::CodexRelayProto;

namespace {

// Read by the SIGTERM handler only; set before it is installed.
char* gTuiSock = nullptr;
char* gObsSock = nullptr;
char* gMeta = nullptr;

void onTerm(int) {
    if (gTuiSock) ::unlink(gTuiSock);
    if (gObsSock) ::unlink(gObsSock);
    if (gMeta) ::unlink(gMeta);
    ::_exit(0);
}

class Relay {
public:
    Relay(RelayOptions options, std::string tui, std::string obs, std::string meta, std::unique_ptr<RelayLog> log)
        : options_(std::move(options)), tuiPath_(std::move(tui)), obsPath_(std::move(obs)), metaPath_(std::move(meta)),
          log_(std::move(log)), state_(options_.pane, *log_) {}

    int run(const CodexRelayProto::Meta& meta);

private:
    // Which lane file is certainly gone or replaced ("tui socket", …), or
    // nothing.
    const char* goneLaneFile() const;
    // Removes the lane files that are still this relay's and exits 0.
    [[noreturn]] void leaveLane(const char* gone);
    // The next connection from a process of this user; others are closed.
    int acceptSameUser(int listener, const char* what);
    void tuiAcceptLoop(int listener);
    void observerAcceptLoop(int listener);

    RelayOptions options_;
    std::string tuiPath_, obsPath_, metaPath_;
    std::optional<base::FileIdentity> tuiFile_, obsFile_;
    CodexRelayProto::Meta meta_;
    std::atomic<int> tuiConnections_{0};
    std::unique_ptr<RelayLog> log_;
    RelayState state_;
    OpeningConnections opening_;
};

int Relay::run(const CodexRelayProto::Meta& meta) {
    // The handler goes in before the meta and sockets exist, so a stop that
    // comes as soon as they show never leaves them behind.
    gTuiSock = ::strdup(tuiPath_.c_str());
    gObsSock = ::strdup(obsPath_.c_str());
    gMeta = ::strdup(metaPath_.c_str());
    struct sigaction action {};
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);
    if (auto text = meta.encoded()) {
        const std::string temporary = metaPath_ + ".tmp-" + std::to_string(::getpid());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, text->data(), text->size());
            ::close(fd);
            ::rename(temporary.c_str(), metaPath_.c_str());
        }
    }
    const int tui = listenUnix(tuiPath_);
    const int obs = listenUnix(obsPath_);
    if (tui < 0 || obs < 0) {
        log_->write("listen failed tui=" + std::to_string(tui) + " obs=" + std::to_string(obs));
        ::unlink(metaPath_.c_str());
        return exitSetupFailed;
    }
    tuiFile_ = base::fileIdentity(tuiPath_);
    obsFile_ = base::fileIdentity(obsPath_);
    meta_ = meta;
    log_->write("up pane=" + options_.pane + " pid=" + std::to_string(::getpid()));
    std::thread([this, tui] { tuiAcceptLoop(tui); }).detach();
    std::thread([this, obs] { observerAcceptLoop(obs); }).detach();
    // Once its lane files are gone (the folder deleted, say) nothing can
    // connect to the relay again, so it leaves instead of running unseen; a
    // connected UI or observer still reaches it and holds it.
    while (true) {
        std::this_thread::sleep_for(options_.recordCheck);
        if (tuiConnections_ > 0 || state_.hasObserver()) continue;
        if (const char* gone = goneLaneFile()) leaveLane(gone);
    }
}

const char* Relay::goneLaneFile() const {
    if (base::boundSocketGone(tuiPath_, tuiFile_)) return "tui socket";
    if (base::boundSocketGone(obsPath_, obsFile_)) return "observer socket";
    if (base::regularFileGone(metaPath_)) return "meta file";
    return nullptr;
}

void Relay::leaveLane(const char* gone) {
    log_->write(std::string("lane files gone (") + gone + "): nothing can reach this relay");
    // Files another relay put at these paths stay.
    struct stat st {};
    if (::lstat(tuiPath_.c_str(), &st) == 0 && base::isBoundSocket(st, tuiFile_)) ::unlink(tuiPath_.c_str());
    if (::lstat(obsPath_.c_str(), &st) == 0 && base::isBoundSocket(st, obsFile_)) ::unlink(obsPath_.c_str());
    if (auto text =
            tarnwick::base::readWholeFile(metaPath_, CodexRelayProto::maxLineBytes, tarnwick::base::FinalLink::refuse))
        if (auto written = CodexRelayProto::Meta::decode(*text); written && *written == meta_)
            ::unlink(metaPath_.c_str());
    ::_exit(0);
}

int Relay::acceptSameUser(int listener, const char* what) {
    while (true) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Another user's process is turned away and displaces nothing.
        if (peerIsSameUser(fd)) return fd;
        ::close(fd);
        log_->write(std::string(what) + " refused: peer of another user");
    }
}

void Relay::observerAcceptLoop(int listener) {
    while (true) {
        state_.observerAttached(acceptSameUser(listener, "observer"));
        log_->write("observer attach");
    }
}

void Relay::tuiAcceptLoop(int listener) {
    while (true) {
        const int tui = acceptSameUser(listener, "tui");
        ++tuiConnections_;
        // Entered here, in the order they came, so the oldest is cut first.
        try {
            // A thread that cannot start takes the slot with it.
            std::thread([this, tui, opening = opening_.enter(tui)]() mutable {
                serveTui(tui, std::move(opening), {options_, state_, *log_});
                --tuiConnections_;
            }).detach();
        } catch (const std::system_error&) {
            log_->write("tui refused: no thread to serve it");
            ::close(tui);
            --tuiConnections_;
        }
    }
}

}  // namespace

int runRelay(const RelayOptions& options) {
    const auto tuiName = CodexRelayProto::tuiSocketName(options.pane);
    const auto obsName = CodexRelayProto::observerSocketName(options.pane);
    const auto metaName = CodexRelayProto::metaName(options.pane);
    if (!tuiName || !obsName || !metaName) return exitUsage;
    const std::string tui = options.dir + "/" + *tuiName;
    const std::string obs = options.dir + "/" + *obsName;
    const std::string meta = options.dir + "/" + *metaName;
    if (tui.size() > 99 || obs.size() > 99) return exitPathTooLong;

    ::setsid();
    ::signal(SIGPIPE, SIG_IGN);
    // The lane holds sockets that carry the user's conversations: it must be
    // the user's own private folder, or nothing is created in it.
    if (!isPrivateLane(options.dir)) return exitSetupFailed;
    auto log = std::make_unique<RelayLog>(options.dir + "/relay-" + options.pane + ".log");

    // One relay per pane: the lock is held for life, so a second relay
    // started at the same moment cannot pass the meta check in between.
    const std::string lockPath = options.dir + "/relay-" + options.pane + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) return exitSetupFailed;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) return exitDuplicate;

    if (auto text =
            tarnwick::base::readWholeFile(meta, CodexRelayProto::maxLineBytes, tarnwick::base::FinalLink::refuse))
        if (auto existing = CodexRelayProto::Meta::decode(*text); existing && CodexRelayProto::relayAlive(*existing))
            return exitDuplicate;
    const auto start = CodexRelayProto::processStart(static_cast<std::int32_t>(::getpid()));
    if (!start) return exitNoStartTime;
    const CodexRelayProto::Meta mine{static_cast<std::int32_t>(::getpid()), start->first, start->second, options.pane,
                                     CodexRelayProto::version};
    static Relay* relay = new Relay(options, tui, obs, meta, std::move(log));  // lives until the process ends
    return relay->run(mine);
}

}  // namespace tarnwick::codexrelay
