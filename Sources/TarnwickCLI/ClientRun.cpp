/*
 * Carries one request to the application over a local socket and turns the answer into printed
 * text and an exit status. runInvocation settles usage errors and local text without connecting;
 * otherwise it goes through connectToApplication, exchange, one of the describe functions and
 * exitStatus. A failure before an answer is decoded travels as a base::Error whose detail is ready
 * to print, while a refusal by the application is a decoded answer with ok false. The MCP server
 * calls the same steps from its own threads, so nothing but runInvocation prints here.
 */
#include "TarnwickCLI/ClientRun.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "TarnwickCLIProto/CLIProto.h"
#include "TarnwickKeeperProto/PrivateSocket.h"

namespace tarnwick::cli {

using cliproto::CLIResponse;

namespace {

// The application answers every wait within 600 s and closes a lost one
// after 630 s; past this the client stops waiting on its own.
constexpr int answerWaitSeconds = 660;

bool writeAll(int fd, const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        // send may take part of the bytes, so off moves by what was taken and the loop goes on
        // from there. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE,
        // which would by default end the process.
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Up to and including the first line feed, at most maxResponseBytes; what
// came when the stream ended or the bound was passed otherwise.
std::string readAnswer(int fd) {
    std::string got;
    char buf[8192];
    // The size is tested before each read, so the result can pass the bound by up to one buffer of
    // 8192 bytes; exchange gives decodeLine the same bound.
    while (got.size() <= cliproto::maxResponseBytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The receive timeout set in connectToApplication also ends here, as a read of -1, and
        // looks to the caller like a closed connection.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        if (const auto lf = got.find('\n'); lf != std::string::npos) {
            got.resize(lf + 1);
            break;
        }
    }
    return got;
}

}  // namespace

std::string describeResponse(const CLIResponse& r) {
    std::string out;
    if (r.panes) {
        for (const auto& p : *r.panes) {
            out += p.id + "\t" + p.title + "\t" + p.cwd;
            // Absent fields leave no empty column, so what follows cwd has no fixed position: a
            // busy terminal without an agent has "busy" as its fourth column.
            if (p.kind && *p.kind != "terminal") out += "\t" + *p.kind;
            if (p.agent) out += "\tagent";
            if (p.busy) out += "\tbusy";
            if (p.fgProcess) out += "\t" + *p.fgProcess;
            out += "\n";
        }
    }
    if (r.pane && !r.panes) out += "pane " + *r.pane + "\n";
    if (r.done) {
        out += "done";
        if (r.exit) out += " exit " + std::to_string(*r.exit);
        if (r.method) out += " (" + *r.method + ")";
        out += "\n";
    }
    if (r.matched) out += *r.matched + "\n";
    if (r.url) out += "url " + *r.url + "\n";
    if (r.title) out += "title " + *r.title + "\n";
    if (r.path) out += *r.path + "\n";
    if (r.text) {
        out += *r.text;
        // Empty text adds nothing at all; mcpToolResult relies on an empty result to put "ok" or
        // "no panes" in its place.
        if (!r.text->empty() && r.text->back() != '\n') out += "\n";
    }
    if (r.truncated && *r.truncated) out += "(truncated)\n";
    return out;
}

base::Result<base::UniqueFd> connectToApplication(const std::string& socketPath) {
    auto fd = keeperproto::connectLocalSocket(socketPath);
    if (!fd) return base::Error{exitUsage, "no tarnwick application at " + socketPath + " (" + fd.error().detail + ")"};
    timeval wait{answerWaitSeconds, 0};
    ::setsockopt(fd->get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

base::Result<Answer> exchange(int fd, const cliproto::CLIRequest& request) {
    auto line = cliproto::encodeLine(request);
    if (!line) return base::Error{exitUsage, "cannot encode the request: " + line.error().detail};
    if (!writeAll(fd, *line)) return base::Error{exitUsage, "the application closed the connection"};
    std::string answer = readAnswer(fd);
    auto response = cliproto::decodeLine<CLIResponse>(answer, cliproto::maxResponseBytes);
    // An empty answer means the application closed or the wait ran out before a single byte came.
    if (!response)
        return base::Error{exitUsage, answer.empty() ? "no answer from the application"
                                                     : "unreadable answer: " + response.error().detail};
    return Answer{std::move(response.value()), std::move(answer)};
}

int exitStatus(const CLIResponse& response) {
    if (response.ok) return 0;
    // A refusal without an error word counts as "unknown", and a word that errorTokenFromRaw does
    // not know gives status 1.
    const auto token = cliproto::errorTokenFromRaw(response.error.value_or("unknown"));
    return token ? cliproto::exitCode(*token) : 1;
}

std::string describeFailure(const CLIResponse& response) {
    std::string text = response.error.value_or("unknown");
    if (response.message && !response.message->empty()) text += ": " + *response.message;
    return text;
}

int runInvocation(const Invocation& inv, const std::string& socketPath, std::ostream& out, std::ostream& err) {
    if (inv.kind == Invocation::Kind::usage) {
        err << "tarnwick: " << inv.text << "\n" << usageText();
        return exitUsage;
    }
    if (inv.kind == Invocation::Kind::localText) {
        out << inv.text;
        return 0;
    }
    auto fd = connectToApplication(socketPath);
    if (!fd) {
        err << "tarnwick: " << fd.error().detail << "\n";
        return exitUsage;
    }
    const auto answer = exchange(fd->get(), inv.request);
    if (!answer) {
        err << "tarnwick: " << answer.error().detail << "\n";
        return exitUsage;
    }
    // With json a refusal too goes to out, not err, so a script tells it by the exit status.
    if (inv.json) out << answer->line;
    if (!inv.json) {
        if (answer->response.ok)
            out << describeResponse(answer->response);
        else
            err << "tarnwick: " << describeFailure(answer->response) << "\n";
    }
    return exitStatus(answer->response);
}

}  // namespace tarnwick::cli
