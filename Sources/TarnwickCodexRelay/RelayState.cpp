/*
 * Follows JSON-RPC messages in both directions and turns them into observer events about one UI
 * connection and its thread. A client request is stored as pending under its id; the server
 * response with that id takes it out and may bind the thread. Messages are parsed before the lock
 * is taken, then checked against the current generation, so a superseded connection changes
 * nothing. Events are written under the same lock as the change, and an observer that attaches
 * late gets the whole state in its greeting.
 */
#include "TarnwickCodexRelay/RelayState.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickCodexRelay/RelayLog.h"
#include "TarnwickCodexRelay/RelaySockets.h"

namespace tarnwick::codexrelay {

using codexproto::CodexRelayProto;
using Kind = CodexRelayProto::Event::Kind;

namespace {

const std::set<std::string, std::less<>> threadRequestMethods{"thread/start", "thread/resume", "thread/fork"};

// Follows the key path of each value; records only the members above.
class PeekHandler : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit PeekHandler(RpcPeek& out) : out_(out) {}

    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    // Numbers arrive as text with a flag, and only "id" accepts them. A request with id 5 and its
    // response thus meet under the key "5", while a numeric method or thread id is ignored.
    bool number_integer(number_integer_t v) override { return value(std::to_string(v), true); }
    bool number_unsigned(number_unsigned_t v) override { return value(std::to_string(v), true); }
    bool number_float(number_float_t v, const string_t& text) override { return value(text, true); }
    bool string(string_t& v) override { return value(v); }
    bool binary(binary_t&) override { return value(nullptr); }
    bool start_object(std::size_t) override {
        // The key that led here becomes a path step. In {"result":{"thread":{"id":"t1"}}} the path
        // is "", "result", "thread" when "t1" arrives, so its depth is 3.
        path_.push_back(pendingKey_);
        pendingKey_.clear();
        inArray_.push_back(false);
        return true;
    }
    bool key(string_t& k) override {
        pendingKey_ = k;
        // Noted at the key, whatever its value, so a message cut inside the error object still
        // counts as failed.
        if (path_.size() == 1 && k == "error") out_.hasError = true;
        return true;
    }
    bool end_object() override {
        path_.pop_back();
        inArray_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        path_.push_back(pendingKey_);
        pendingKey_.clear();
        inArray_.push_back(true);
        return true;
    }
    bool end_array() override {
        path_.pop_back();
        inArray_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;  // a cut prefix ends here; what was read stays
    }

private:
    template <typename V>
    bool value(const V& v, bool isNumber = false) {
        // Array elements and a bare top-level value have no member key of their own; without this
        // check they would be taken for the last key read.
        if (inArray_.empty() || inArray_.back()) return true;
        // path_[0] is the top object (empty key); path_[1..] are member keys.
        const std::size_t depth = path_.size();
        const std::string& k = pendingKey_;
        if constexpr (std::is_same_v<V, std::string>) {
            if (depth == 1 && k == "id") out_.id = v;
            if (depth == 1 && k == "method" && !isNumber) out_.method = v;
            if (depth == 2 && path_[1] == "params" && k == "threadId" && !isNumber) out_.paramsThreadId = v;
            // result.thread.id wins in either order: it overwrites a threadId read earlier, and
            // the flag keeps a later one out.
            if (depth == 2 && path_[1] == "result" && k == "threadId" && !isNumber && !threadFromObject_)
                out_.resultThreadId = v;
            if (depth == 3 && path_[1] == "result" && path_[2] == "thread" && k == "id" && !isNumber) {
                out_.resultThreadId = v;
                threadFromObject_ = true;
            }
        } else if constexpr (std::is_same_v<V, bool>) {
            if (depth == 2 && path_[1] == "params" && k == "ephemeral") out_.ephemeral = v;
        }
        return true;
    }

    RpcPeek& out_;
    std::vector<std::string> path_;
    std::vector<bool> inArray_;
    std::string pendingKey_;
    bool threadFromObject_ = false;
};

}  // namespace

RpcPeek peekRpc(std::string_view text) {
    RpcPeek peek;
    PeekHandler handler(peek);
    // The result is ignored on purpose of the cut prefix: on a parse error the peek keeps the
    // members read so far. The last argument lets bytes follow the first JSON value.
    nlohmann::json::sax_parse(text, &handler, nlohmann::json::input_format_t::json, false);
    return peek;
}

RelayState::RelayState(std::string pane, RelayLog& log) : pane_(std::move(pane)), log_(log) {}

// The caller holds lock_. Without an observer the event is dropped; the next observer learns the
// state from hello.
void RelayState::sendLocked(const CodexRelayProto::Event& event) {
    if (observerFd_ < 0) return;
    const auto line = event.encodedLine();
    if (!line) return;
    // A send timeout fails here too. Part of the line may be out by then, so the connection is
    // closed rather than continued in the middle of a line.
    if (!writeAll(observerFd_, line->data(), line->size())) {
        ::close(observerFd_);
        observerFd_ = -1;
        log_.write("observer write failed — closed");
    }
}

std::int64_t RelayState::tuiOpened(const std::string& upstream) {
    std::lock_guard guard(lock_);
    // The first generation is 1, so 0 can stand for a connection not yet opened and is never
    // current.
    ++tuiGen_;
    tuiConnected_ = true;
    currentUpstream_ = upstream;
    currentThreadId_.reset();
    // The count starts again at 0 even after -1: lost observation belongs to one connection.
    // Pending requests go as well, since a new connection may use the same ids for other requests.
    requestedCount_ = 0;
    pendingThreadRequests_.clear();
    pendingOrder_.clear();
    sideThreadRequests_.clear();
    sendLocked({.type = Kind::tuiOpened, .gen = tuiGen_, .upstream = upstream});
    return tuiGen_;
}

bool RelayState::tuiClosed(std::int64_t gen) {
    std::lock_guard guard(lock_);
    // The application reads any tuiClosed as "no UI": one of a superseded
    // connection would hide the UI that is still there.
    if (!isCurrentLocked(gen)) return false;
    // Generation, upstream and bound thread stay until the next tuiOpened, so a later hello
    // carries them with connected false.
    tuiConnected_ = false;
    sendLocked({.type = Kind::tuiClosed, .gen = gen});
    return true;
}

void RelayState::observerAttached(int fd) {
    // Events are written with lock_ held. Without a send timeout, an observer that stops reading
    // would block every caller that needs the lock.
    timeval timeout{observerSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Takes over fd: it is closed here when replaced, hung up or failing. The greeting goes out
    // under the same lock as the swap, so no event can reach the new observer before hello.
    std::lock_guard guard(lock_);
    if (observerFd_ >= 0) ::close(observerFd_);
    observerFd_ = fd;
    const auto epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    sendLocked({.type = Kind::hello,
                .v = CodexRelayProto::version,
                .pane = pane_,
                .epoch = epoch,
                .gen = tuiGen_,
                .connected = tuiConnected_,
                .threadId = currentThreadId_,
                .upstream = currentUpstream_,
                .requested = requestedCount_});
}

bool RelayState::hasObserver() {
    std::lock_guard guard(lock_);
    if (observerFd_ >= 0 && peerHungUp(observerFd_)) {
        ::close(observerFd_);
        observerFd_ = -1;
        log_.write("observer detach");
    }
    return observerFd_ >= 0;
}

void RelayState::observationLost(std::int64_t gen) {
    std::lock_guard guard(lock_);
    if (!isCurrentLocked(gen) || requestedCount_ < 0) return;
    // -1 marks observation as lost. It makes the check above drop repeated reports of this
    // generation, and noteClientMessage leaves it as it is.
    requestedCount_ = -1;
    sendLocked({.type = Kind::observationLost, .gen = tuiGen_});
    log_.write("observation disabled (compressed or oversized)");
}

void RelayState::noteClientMessage(std::int64_t gen, std::string_view text) {
    // A cheap text search spares most traffic the parse; a hit is only a candidate, and the parsed
    // method decides.
    if (text.find("\"method\"") == std::string_view::npos || text.find("thread/") == std::string_view::npos) return;
    const RpcPeek peek = peekRpc(text);
    if (!peek.method || !threadRequestMethods.count(*peek.method) || !peek.id) return;
    // rfind with position 0 tests the prefix only: "temporary-7" is a side request,
    // "x-temporary-7" is not.
    const bool side = peek.ephemeral || peek.id->rfind("temporary-", 0) == 0;
    std::lock_guard guard(lock_);
    if (!isCurrentLocked(gen)) return;
    // A repeated id keeps its one place in the order and only has its method replaced. A second
    // entry would let an eviction remove the request too early.
    if (!pendingThreadRequests_.count(*peek.id)) {
        pendingOrder_.push_back(*peek.id);
        // The 257th waiting id pushes out the oldest from all three containers. A late response to
        // that one is then unknown and changes nothing.
        if (pendingOrder_.size() > maxPendingRequests) {
            pendingThreadRequests_.erase(pendingOrder_.front());
            sideThreadRequests_.erase(pendingOrder_.front());
            pendingOrder_.pop_front();
        }
    }
    pendingThreadRequests_[*peek.id] = *peek.method;
    // Side requests are kept as pending so that their response is recognised and not bound; they
    // are neither counted nor reported.
    if (side) {
        sideThreadRequests_.insert(*peek.id);
        log_.write("side thread requested " + *peek.method + " id=" + *peek.id + " (束縛しない)");
        return;
    }
    if (requestedCount_ >= 0) ++requestedCount_;
    sendLocked({.type = Kind::threadRequested, .gen = tuiGen_, .method = *peek.method});
    log_.write("thread requested " + *peek.method + " id=" + *peek.id);
}

void RelayState::noteServerMessage(std::int64_t gen, std::string_view text) {
    if (text.find("\"id\"") == std::string_view::npos && text.find("thread/closed") == std::string_view::npos) return;
    const RpcPeek peek = peekRpc(text);
    // A message with a method is a notification or a request from the server, not a response, even
    // if it has an id. Its id must not be matched against the pending ones.
    if (peek.method) {
        if (*peek.method != "thread/closed" || !peek.paramsThreadId || peek.paramsThreadId->empty()) return;
        std::lock_guard guard(lock_);
        // Closing a thread other than the bound one changes nothing; with none bound the
        // comparison fails as well.
        if (!isCurrentLocked(gen) || currentThreadId_ != peek.paramsThreadId) return;
        currentThreadId_.reset();
        sendLocked({.type = Kind::threadUnbound, .gen = tuiGen_, .threadId = *peek.paramsThreadId});
        log_.write("thread unbound " + *peek.paramsThreadId);
        return;
    }
    if (!peek.id) return;
    std::lock_guard guard(lock_);
    if (!isCurrentLocked(gen)) return;
    auto it = pendingThreadRequests_.find(*peek.id);
    if (it == pendingThreadRequests_.end()) return;
    const std::string method = it->second;
    // Taken out before the outcome is looked at, so a failed or side request is finished too and a
    // second response with this id is ignored.
    pendingThreadRequests_.erase(it);
    std::erase(pendingOrder_, *peek.id);
    const bool side = sideThreadRequests_.erase(*peek.id) > 0;
    // The prefix of an over-large response holds "id" and the thread id
    // first; an "error" member after the cut cannot be seen, so only a whole
    // message counts as failed.
    if (peek.hasError) {
        log_.write("thread request " + method + " id=" + *peek.id + " failed");
    } else if (side) {
        log_.write("side thread response id=" + *peek.id + " — ignored");
    } else if (peek.resultThreadId && !peek.resultThreadId->empty()) {
        // A response naming the thread already bound sends no event. A different id replaces the
        // old one with threadBound alone, without a threadUnbound first.
        if (currentThreadId_ != peek.resultThreadId) {
            currentThreadId_ = peek.resultThreadId;
            sendLocked({.type = Kind::threadBound, .gen = tuiGen_, .threadId = *peek.resultThreadId, .method = method});
            log_.write("thread bound " + *peek.resultThreadId + " via " + method);
        }
    } else {
        log_.write("thread request " + method + " id=" + *peek.id + ": 応答に thread id が無い");
    }
}

std::optional<std::string> RelayState::currentThreadId() {
    std::lock_guard guard(lock_);
    return currentThreadId_;
}

std::optional<std::string> RelayState::threadIdOf(std::int64_t gen) {
    std::lock_guard guard(lock_);
    // Generation and thread are read under one lock, so a caller cannot get the thread of a newer
    // connection.
    return isCurrentLocked(gen) ? currentThreadId_ : std::nullopt;
}

std::int64_t RelayState::requestedCount() {
    std::lock_guard guard(lock_);
    return requestedCount_;
}

std::size_t RelayState::pendingCount() {
    std::lock_guard guard(lock_);
    // Side requests are included.
    return pendingThreadRequests_.size();
}

}  // namespace tarnwick::codexrelay
