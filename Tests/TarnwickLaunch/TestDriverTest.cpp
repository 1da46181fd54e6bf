/*
 * Checks the local socket through which outside tools send JSON commands: its connection limits
 * and deadlines, command dispatch, late loading of commands, reply encoding and typed field
 * access. The socket tests play the client with plain descriptors while the driver runs on the
 * same thread, so every wait goes through a helper that keeps the event loop going. The remaining
 * tests call the driver's functions directly and need neither socket nor loop.
 */
#include "Tarnwick/Core/TestDriver/TestDriver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "Support/TempFolder.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using tarnwick::base::UniqueFd;
using namespace std::chrono_literals;

// Returns an empty descriptor if the connection fails. The address starts zeroed and one byte less
// than its size is copied, so the path stays terminated. Success means only that the connection is
// queued; the driver accepts it once the event loop runs.
UniqueFd connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fd.reset();
    return fd;
}

// Checks the condition before each pass, so one that already holds returns true without handling
// events. Each pass handles events for about 10 ms, and the limit is checked only between passes:
// a handler that runs long delays the timeout.
bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The driver closed its end: a read sees the end of the stream at once.
bool closedByDriver(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    // A result of 0 from recv means the end of the stream, and poll with no timeout keeps the call
    // from waiting. If reply data is pending instead, one byte of it is consumed and the answer is
    // false, so this suits only connections that expect no reply.
    return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Everything the driver writes until it closes; nothing if it never does.
std::optional<std::string> readReply(int fd) {
    std::string reply;
    // With nothing to read yet, recv returns -1 and the loop goes on. Only 0 ends it, so a reply
    // may arrive in pieces and counts as complete when the driver closes.
    const bool closed = runLoopUntil([&] {
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) reply.append(buf, static_cast<std::size_t>(n));
        return n == 0;
    });
    if (!closed) return std::nullopt;
    return reply;
}

// Held descriptors are the scarce thing: slow clients, however many and
// however slowly they write, must neither hold more than the cap nor stay.
TEST(TestDriverTest, SlowClientsAreCappedAndTimedOut) {
    test::TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    TestDriver driver;
    driver.registerCommand("panes", [](const json&) { return json{{"panes", json::array()}}; });
    driver.setRequestDeadline(1500ms);
    ASSERT_TRUE(driver.listen(folder / "t.sock"));

    std::vector<UniqueFd> clients;
    // Goes eight past the cap: the clients within it raise the count one by one and the last eight
    // are closed at once. The loop must finish before the first clients reach the 1500 ms
    // deadline, or the count checked below falls short.
    for (int i = 0; i < TestDriver::maxConnections + 8; ++i) {
        clients.push_back(connectTo(folder / "t.sock"));
        ASSERT_TRUE(clients.back());
        // Accepted before the next connect, which the backlog would block.
        ASSERT_TRUE(
            runLoopUntil([&] { return driver.openConnections() == i + 1 || closedByDriver(clients.back().get()); }));
    }
    ASSERT_TRUE(closedByDriver(clients.back().get()));
    EXPECT_EQ(driver.openConnections(), TestDriver::maxConnections);
    EXPECT_FALSE(closedByDriver(clients.front().get())) << "a connection within the cap was closed";

    // One byte every 300 ms, well within the idle limit, never a whole
    // request: closed at the overall deadline while bytes still come.
    UniqueFd& trickler = clients.front();
    const std::string request = R"({"cmd":"panes"})";
    std::size_t sent = 0;
    QElapsedTimer pace;
    pace.start();
    ASSERT_TRUE(runLoopUntil([&] {
        // The last byte of the 15 is held back, so the request can't complete. At one byte per 300
        // ms, 14 bytes would take 4.2 s, far beyond the 1.5 s deadline.
        if (sent + 1 < request.size() && pace.elapsed() >= 300) {
            // The driver may close between the check and this send; without MSG_NOSIGNAL the
            // resulting SIGPIPE would end the test process.
            if (::send(trickler.get(), &request[sent], 1, MSG_NOSIGNAL) == 1) ++sent;
            pace.restart();
        }
        return closedByDriver(trickler.get());
    }));
    // Bytes were still left to send at the close, so it was the overall deadline that ended the
    // connection and not the idle limit.
    EXPECT_LT(sent + 1, request.size()) << "closed only once the client fell silent";

    // Closes all client ends, and the driver notices once the loop runs. The trickler reference
    // points into this vector and can't be used from here on.
    clients.clear();
    ASSERT_TRUE(runLoopUntil([&] { return driver.openConnections() == 0; }));
    // Room again: a whole request is answered.
    UniqueFd client = connectTo(folder / "t.sock");
    ASSERT_TRUE(client);
    // The 16 bytes are the 15 of the JSON text and the newline that ends the request; the
    // literal's closing null isn't sent.
    ASSERT_EQ(::send(client.get(), "{\"cmd\":\"panes\"}\n", 16, MSG_NOSIGNAL), 16);
    const std::optional<std::string> reply = readReply(client.get());
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "{\"panes\":[]}\n");
}

// A command may run the main loop for longer than a silent client is
// given (typed keys, waits for the view): its client still gets the reply.
TEST(TestDriverTest, ACommandRunningPastTheIdleLimitIsAnswered) {
    test::TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    TestDriver driver;
    driver.registerCommand("slow", [](const json&) {
        // A condition that is never true turns the helper into a timed wait that still handles
        // events, so the driver's idle timer gets its chance to fire during the command. The wait
        // has to stay below the 10 s that readReply allows.
        runLoopUntil([] { return false; }, TestDriver::idleDeadline + 300ms);
        return json{{"ok", true}};
    });
    ASSERT_TRUE(driver.listen(folder / "t.sock"));
    UniqueFd client = connectTo(folder / "t.sock");
    ASSERT_TRUE(client);
    ASSERT_EQ(::send(client.get(), "{\"cmd\":\"slow\"}\n", 15, MSG_NOSIGNAL), 15);
    const std::optional<std::string> reply = readReply(client.get());
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "{\"ok\":true}\n");
    ASSERT_TRUE(runLoopUntil([&] { return driver.openConnections() == 0; }));
}

TEST(TestDriverTest, DispatchesOnExactNamesAndRefusesBadRequests) {
    TestDriver driver;
    driver.registerCommand("panes", [](const json&) { return json{{"panes", json::array()}}; });
    driver.registerCommand("echo", [](const json& r) { return json{{"text", driverfield::string(r, "text").value_or("-")}}; });
    struct Case {
        const char* request;
        json expected;
    };
    // Text that isn't a JSON object with a string "cmd" is a bad request; a well-formed request
    // with an unregistered name is reported with that name. Names are case-sensitive, so "Panes"
    // doesn't reach "panes". A field of the wrong type counts as absent, so echo answers "-" for
    // the number 5.
    const Case cases[] = {
        {R"({"cmd":"panes"})", {{"panes", json::array()}}},
        {R"({"cmd":"echo","text":"hi"})", {{"text", "hi"}}},
        {R"({"cmd":"echo","text":5})", {{"text", "-"}}},
        {R"({"cmd":5})", {{"error", "bad request"}}},
        {R"(["panes"])", {{"error", "bad request"}}},
        {R"("panes")", {{"error", "bad request"}}},
        {R"({"id":"x"})", {{"error", "bad request"}}},
        {"", {{"error", "bad request"}}},
        {"{\"cmd\":\"panes\"", {{"error", "bad request"}}},
        {R"({"cmd":"Panes"})", {{"error", "unknown cmd Panes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(driver.handle(c.request), c.expected);
    }
}

// A loader runs once, at the first name nobody registered, and only then.
TEST(TestDriverTest, LoadersRegisterTheirCommandsAtTheFirstUnknownName) {
    TestDriver driver;
    int loads = 0;
    driver.registerCommand("panes", [](const json&) { return json{{"panes", json::array()}}; });
    driver.registerLoader([&](TestDriver& d) {
        ++loads;
        d.registerCommand("late", [](const json&) { return json{{"late", true}}; });
        // A loader's own loader waits for the next unknown name.
        d.registerLoader([&](TestDriver& inner) {
            ++loads;
            inner.registerCommand("later", [](const json&) { return json{{"later", true}}; });
        });
    });
    struct Case {
        const char* request;
        json expected;
        int loadsAfter;
    };
    // The rows share one driver and the load counts are running totals, so their order matters.
    // "late" runs the first loader, which adds the second without running it: the count is 1, not
    // 2. "later" then runs the second. A bad request has no name to look up and loads nothing, and
    // "nobody" finds no loader left, so the count stays at 2.
    const Case cases[] = {
        {R"({"cmd":"panes"})", {{"panes", json::array()}}, 0},
        {"not json", {{"error", "bad request"}}, 0},
        {R"({"cmd":"late"})", {{"late", true}}, 1},
        {R"({"cmd":"late"})", {{"late", true}}, 1},
        {R"({"cmd":"later"})", {{"later", true}}, 2},
        {R"({"cmd":"nobody"})", {{"error", "unknown cmd nobody"}}, 2},
        {R"({"cmd":"nobody"})", {{"error", "unknown cmd nobody"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(driver.handle(c.request), c.expected);
        EXPECT_EQ(loads, c.loadsAfter);
    }
}

// The newline ends the reply, so one inside a string must leave as the two characters \n. By
// default the JSON library throws on invalid UTF-8 when writing; here the byte 0xff becomes the
// replacement character U+FFFD and the other fields survive.
TEST(TestDriverTest, RepliesAreOneLineAndNeverFail) {
    EXPECT_EQ(TestDriver::encodeReply({{"ok", true}}), "{\"ok\":true}\n");
    EXPECT_EQ(TestDriver::encodeReply({{"text", "a\nb"}}), "{\"text\":\"a\\nb\"}\n");
    // A folder or title that is not UTF-8 keeps the reply, repaired.
    EXPECT_EQ(TestDriver::encodeReply({{"cwd", std::string("/a\xff")}, {"ok", true}}),
              "{\"cwd\":\"/a\xEF\xBF\xBD\",\"ok\":true}\n");
}

// A number counts as an integer if it has no fraction and fits 64 bits: 5.0 gives 5, while 5.5 and
// 1e300 give nothing. Types aren't converted into each other, so 5 is neither a string nor true. A
// null or missing field gives an empty result, not an error.
TEST(TestDriverTest, FieldsCountOnlyWithTheirType) {
    const json r = json::parse(R"({"i":5,"f":5.0,"h":5.5,"s":"x","b":true,"a":[1],"n":null,"big":1e300})");
    EXPECT_EQ(driverfield::integer(r, "i"), 5);
    EXPECT_EQ(driverfield::integer(r, "f"), 5);
    EXPECT_EQ(driverfield::integer(r, "h"), std::nullopt);
    EXPECT_EQ(driverfield::integer(r, "big"), std::nullopt);
    EXPECT_EQ(driverfield::integer(r, "s"), std::nullopt);
    EXPECT_EQ(driverfield::number(r, "h"), 5.5);
    EXPECT_EQ(driverfield::string(r, "s"), "x");
    EXPECT_EQ(driverfield::string(r, "i"), std::nullopt);
    EXPECT_EQ(driverfield::boolean(r, "b"), true);
    EXPECT_EQ(driverfield::boolean(r, "i"), std::nullopt);
    EXPECT_NE(driverfield::array(r, "a"), nullptr);
    EXPECT_EQ(driverfield::array(r, "n"), nullptr);
    EXPECT_EQ(driverfield::string(r, "missing"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
