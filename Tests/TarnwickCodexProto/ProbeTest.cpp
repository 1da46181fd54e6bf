// Runs the built codex-proto-probe as a user would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "BridgeTestSupport.h"

using namespace codextest;
using nlohmann::json;

namespace {

const std::string probePath = TARNWICK_BINARY_DIR "/Tools/codex-proto-probe/codex-proto-probe";

// A running probe with pipes on its standard input and output.
class Probe {
public:
    // dup2 gives the child copies without the close-on-exec flag, while the original pipe ends
    // close at exec. The probe thus holds no write end of its own input and sees its end once
    // finish closes it. If the program can't be started, the child exits with 127.
    Probe(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // Set after the fork, so the test process keeps its own environment.
            for (auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(probePath.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(probePath.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = tarnwick::base::UniqueFd(in[1]);
        stdout_ = tarnwick::base::UniqueFd(out[0]);
    }
    ~Probe() {
        // finish sets pid_ to -1 once the child is reaped. The check matters because kill with -1
        // signals every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void writeLine(const std::string& line) {
        std::string bytes = line + "\n";
        ASSERT_EQ(::write(stdin_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Lines already buffered are handed out before more output is waited for. One read may bring
    // several: from "a\nb" this returns "a" and keeps "b" for later. The limit of 5 seconds
    // applies to each wait, not to the line as a whole.
    std::optional<std::string> readLine() {
        for (;;) {
            if (auto at = pending_.find('\n'); at != std::string::npos) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                return line;
            }
            pollfd p{.fd = stdout_.get(), .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
            char chunk[4096];
            ssize_t n = ::read(stdout_.get(), chunk, sizeof chunk);
            // At the end of the output an unfinished line is not returned; it stays in pending_,
            // where finish picks it up.
            if (n <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Closes standard input, reads the rest of the output, returns the exit status.
    int finish(std::string* rest = nullptr) {
        // Closing the input comes first, since a probe that reads to the end of its input would
        // otherwise not stop. The output is drained before waitpid, because a probe blocked on a
        // full pipe never exits.
        stdin_.reset();
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(stdout_.get(), chunk, sizeof chunk)) > 0) pending_.append(chunk, static_cast<std::size_t>(n));
        if (rest) *rest = pending_;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A probe ended by a signal has no exit status and gives -1, which matches no expected
        // status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    tarnwick::base::UniqueFd stdin_, stdout_;
    // Output read from the pipe but not yet returned by readLine.
    std::string pending_;
};

}  // namespace

TEST(CodexProtoProbe, BridgeAgainstAScriptedCompanion) {
    TempFolder folder;
    // Listening before the probe starts, so that its first attempt to connect can succeed.
    FakeCompanion companion(folder.path() + "/harbor.sock");
    Probe probe({"bridge", "--thread", "019a-thread"}, {{"HARBORLIGHT_SOCKET", companion.path()}});
    probe.writeLine(requestUserInput(7, "019a-thread").dump());

    auto connection = companion.accept();
    ASSERT_TRUE(connection);
    auto question = connection->readJson();
    ASSERT_TRUE(question);
    EXPECT_EQ((*question)["event"], "CodexUserInput");
    EXPECT_EQ((*question)["sessionId"], "019a-thread");
    ASSERT_TRUE(connection->sendLine(R"({"behavior":"allow","answers":["B"]})"));
    EXPECT_EQ(probe.readLine(), R"({"id":7,"result":{"answers":{"q1":{"answers":["B"]}}}})");

    // The answer alone doesn't tell the companion how it went; the report that it was accepted
    // follows this message from the server.
    probe.writeLine(R"({"method":"serverRequest/resolved","params":{"threadId":"019a-thread","requestId":7}})");
    EXPECT_EQ(connection->readJson(), json::parse(R"({"accepted":true,"error":""})"));
    std::string rest;
    EXPECT_EQ(probe.finish(&rest), 0);
    // The resolved message goes to the companion only and adds nothing to the probe's output.
    EXPECT_EQ(rest, "");
}

TEST(CodexProtoProbe, ScanPrintsMessagesAndDisabled) {
    TempFolder folder;
    struct Case {
        std::string_view name;
        std::string capture;
        std::string chunk;
        std::string expected;
    };
    // Each message is printed as a JSON string, so a line feed inside it is escaped and one
    // message stays one line. Bit 0x40 in a frame's first byte marks compression: the scan prints
    // "disabled" there and stops, so "b" never appears.
    const Case cases[] = {
        {"masked client messages, three bytes at a time",
         std::string(clientHandshake) + maskedText(R"({"id":1,"method":"initialize"})") +
             maskedText("line\nbreak"),
         "3", "\"{\\\"id\\\":1,\\\"method\\\":\\\"initialize\\\"}\"\n\"line\\nbreak\"\n"},
        {"compressed frame after a message", std::string(serverHandshake) + text("a") + frame("z", {.extraBits = 0x40}) +
                                                 text("b"),
         "1000", "\"a\"\ndisabled\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path() + "/capture.bin";
        // The temporary stream is closed at the end of this statement, so the capture is complete
        // on disk before the probe opens it.
        std::ofstream(path, std::ios::binary) << c.capture;
        Probe probe({"scan", "--chunk", c.chunk, path});
        std::string out;
        EXPECT_EQ(probe.finish(&out), 0);
        EXPECT_EQ(out, c.expected);
    }
    Probe missing({"scan", folder.path() + "/none.bin"});
    EXPECT_EQ(missing.finish(), 66);
    // Uses the capture left by the last case, so the chunk size of 0 is the only thing wrong here.
    Probe wrong({"scan", "--chunk", "0", folder.path() + "/capture.bin"});
    EXPECT_EQ(wrong.finish(), 64);
}

// An initialize exchange tapped from a real Codex app-server on its unix
// listener, both directions; the expected lines were decoded independently.
TEST(CodexProtoProbe, ScanOfARealInitializeExchange) {
    for (std::string name : {"initialize-client", "initialize-server"}) {
        // Single bytes put a break inside every frame header and multi-byte character, and the
        // output has to be the same as with large pieces.
        for (std::string chunk : {"1", "4096"}) {
            SCOPED_TRACE(name + " in pieces of " + chunk);
            const std::string base = TARNWICK_FIXTURES_DIR "/codex/" + name;
            std::ifstream expectedFile(base + ".jsonl", std::ios::binary);
            // The extra parentheses keep this from being parsed as a function declaration.
            const std::string expected((std::istreambuf_iterator<char>(expectedFile)), std::istreambuf_iterator<char>());
            // A fixture that can't be opened reads as empty, and a probe that printed nothing
            // would then match it.
            ASSERT_FALSE(expected.empty());
            Probe probe({"scan", "--chunk", chunk, base + ".ws"});
            std::string out;
            EXPECT_EQ(probe.finish(&out), 0);
            EXPECT_EQ(out, expected);
        }
    }
}
