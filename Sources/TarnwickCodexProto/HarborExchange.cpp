#include "TarnwickCodexProto/HarborExchange.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Ansiloom/Unicode/Utf8.h"
#include "TarnwickCodexProto/BridgeMessages.h"
#include "TarnwickCodexProto/BridgeState.h"

namespace tarnwick::codexproto {

using nlohmann::json;
using nlohmann::ordered_json;
using tarnwick::base::UniqueFd;

tarnwick::base::UniqueFd HarborExchange::connect(const std::string& path, std::optional<uid_t> peerUid) {
    if (path.empty() || path.size() > maxSocketPathBytes) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    // Also bounds connect itself when the companion's backlog is full.
    timeval timeout{.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(sendTimeout).count(), .tv_usec = 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return {};
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return {};
    // A socket without a peer reports pid 0; never a match.
    if (peer.pid <= 0 || peer.uid != peerUid.value_or(::getuid())) return {};
    return fd;
}

bool HarborExchange::sendLine(const ordered_json& object, int fd) {
    std::string line;
    try {
        line = object.dump();
    } catch (const json::exception&) {
        return false;
    }
    line.push_back('\n');
    std::size_t done = 0;
    while (done < line.size()) {
        // MSG_NOSIGNAL: a companion that went away fails the write instead of
        // killing the relay with SIGPIPE.
        ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

std::optional<std::string> HarborExchange::readLine(int fd) {
    std::string line;
    for (;;) {
        char byte;
        ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (byte == '\n') {
            if (!ansiloom::isValidUtf8(line)) return std::nullopt;
            return line;
        }
        if (line.size() >= maxLineBytes) return std::nullopt;
        line.push_back(byte);
    }
}

ordered_json HarborExchange::questionLine(const Question& question, double timestamp) {
    ordered_json records = ordered_json::array();
    for (const json& record : question.input) records.push_back(ordered_json::parse(record.dump()));
    ordered_json input = {{"questions", std::move(records)}};
    ordered_json data = {{"tool_name", question.rpcID ? "request_user_input" : "request_user_input_async"},
                         {"tool_input", std::move(input)}};
    return {{"v", 1}, {"event", "CodexUserInput"}, {"agent", "codex"}, {"sessionId", question.thread},
            {"ts", timestamp}, {"data", std::move(data)}};
}

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

// Waits out the retry delay; a signal cuts it short only when the question
// is gone or the bridge closed, so stray counts do not speed up retries.
void pauseBeforeRetry(BridgeState& state, Question& question) {
    BridgeClock& clock = *state.clock;
    const auto deadline = clock.now() + HarborExchange::retryDelay;
    // The count a cancel gave may already be spent, so look before waiting.
    auto gone = [&] {
        std::lock_guard guard(state.lock);
        return !state.contains(question);
    };
    if (gone()) return;
    while (clock.waitUntil(question.signal, deadline))
        if (gone()) return;
}

enum class Outcome { broken, accepted };

// Steps through the companion's lines until the connection is of no more use.
Outcome talk(BridgeState& state, const std::shared_ptr<Question>& question, int fd) {
    auto stillOpen = [&] {
        std::lock_guard guard(state.lock);
        return state.contains(*question);
    };
    while (stillOpen()) {
        auto line = HarborExchange::readLine(fd);
        if (!line) return Outcome::broken;
        json reply = json::parse(*line, nullptr, false);
        if (reply.is_discarded() || !reply.is_object()) return Outcome::broken;
        auto behavior = reply.find("behavior");
        if (reply.empty() || behavior == reply.end() || !behavior->is_string() || *behavior != "allow") {
            std::lock_guard guard(state.lock);
            state.cancel(question);  // dismissed in the companion
            return Outcome::broken;
        }
        auto answersValue = reply.find("answers");
        if (answersValue == reply.end() || !answersValue->is_array() || answersValue->size() != question->input.size())
            return Outcome::broken;
        std::vector<std::string> answers;
        for (const json& answer : *answersValue) {
            if (!answer.is_string() || isBlank(answer.get_ref<const std::string&>())) return Outcome::broken;
            answers.push_back(answer.get<std::string>());
        }
        {
            std::lock_guard guard(state.lock);
            if (state.contains(*question)) {
                question->answers = std::move(answers);
                question->delivery.reset();
                state.flushAnswers();
            }
        }
        for (;;) {
            if (!stillOpen()) break;
            state.clock->waitUntil(question->signal, state.clock->now() + HarborExchange::outcomeSlice);
            std::optional<Question::Delivery> delivery;
            {
                std::lock_guard guard(state.lock);
                delivery = question->delivery;
            }
            if (!delivery) continue;
            ordered_json line = {{"accepted", delivery->accepted}, {"error", delivery->error.value_or("")}};
            HarborExchange::sendLine(line, fd);  // the companion may already be gone; nothing to do then
            if (!delivery->accepted) break;  // it may answer again on this connection
            return Outcome::accepted;
        }
    }
    return Outcome::broken;
}

}  // namespace

void serveQuestion(BridgeState& state, const std::shared_ptr<Question>& question) {
    Lock lock(state.lock);
    for (;;) {
        if (!state.contains(*question)) return;
        const std::string path = state.harborSocket;
        lock.unlock();
        UniqueFd fd = HarborExchange::connect(path);
        if (!fd) {
            pauseBeforeRetry(state, *question);
            lock.lock();
            continue;
        }
        lock.lock();
        if (!state.contains(*question)) return;
        question->fd = fd.get();
        lock.unlock();

        const double now = state.clock->wallSeconds();
        Outcome outcome = Outcome::broken;
        if (HarborExchange::sendLine(HarborExchange::questionLine(*question, now), fd.get()))
            outcome = talk(state, question, fd.get());

        lock.lock();
        question->fd = -1;
        if (outcome == Outcome::accepted) {
            state.cancel(question);
            lock.unlock();
            return;  // fd closes on the way out
        }
        // An answer went out whose outcome will never be reported here.
        if (question->sent) state.cancel(question);
        lock.unlock();
        fd.reset();
        pauseBeforeRetry(state, *question);
        lock.lock();
    }
}

}  // namespace tarnwick::codexproto
