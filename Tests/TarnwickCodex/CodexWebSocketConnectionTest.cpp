/*
 * Checks the WebSocket client's receiving, sending and refusals against a scripted server on a
 * unix socket. Server tests share one pattern: a handler, run on the server's own thread, answers
 * the handshake and plays a script while the test body drives the client. A server is declared
 * before its client, so the client is destroyed first; that matters because the server's
 * destructor joins a thread that may still be waiting for the client to close. The last test needs
 * no socket, since it hands raw bytes straight to the header parser.
 */
#include "Tarnwick/Core/Codex/Client/CodexWebSocketConnection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "FakeWebSocketServer.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using test::FakePeer;
using test::FakeWebSocketServer;
using test::serverFrame;
using test::TempFolder;

// A message of this size must still arrive, while one byte more must be dropped, so the size tests
// build their payloads around it.
constexpr std::uint64_t bigMessage = CodexWebSocketConnection::maxMessageBytes;

// Every text message the client receives until the connection gives nothing,
// each as its text or "<nil>" for the first nothing.
std::vector<std::string> receiveAll(CodexWebSocketConnection& connection, std::size_t expected) {
    std::vector<std::string> out;
    // The first nothing ends the list early, so a connection that ends too soon shows up as
    // "<nil>" where a text was expected.
    while (out.size() < expected) {
        auto text = connection.receiveText();
        if (!text) {
            out.push_back("<nil>");
            break;
        }
        // Long texts are compared by size only, which keeps failure output short: 300 letters
        // become "<300 bytes>".
        out.push_back(text->size() > 64 ? "<" + std::to_string(text->size()) + " bytes>" : *text);
    }
    return out;
}

TEST(CodexWebSocketConnection, ReceivesServerFramesInEveryShape) {
    // Being longer than 65535 bytes, this makes serverFrame choose the 64-bit length field.
    const std::string big(70000, 'x');
    struct Case {
        const char* name;
        std::string inHandshake;  // sent with the 101 reply
        std::string after;
        // One byte per send, so the client can meet a header cut at any position.
        bool byteByByte;
        std::vector<std::string> expected;
    };
    // Cases that end in "<nil>" despite a later "late" or "after" frame show that nothing behind a
    // close frame or a broken header is delivered. Dropped fragments must also leave the stream in
    // step: after "stray", the next whole message still arrives.
    const Case cases[] = {
        {"first frame in the handshake read", serverFrame(1, true, "hi"), "", false, {"hi", "<nil>"}},
        {"byte by byte, 16-bit length split", "", serverFrame(1, true, std::string(300, 'a')) + serverFrame(1, true, "z"),
         true, {"<300 bytes>", "z"}},
        {"byte by byte, 64-bit length split", "", serverFrame(1, true, big), true, {"<70000 bytes>"}},
        {"masked server frame", "", serverFrame(1, true, "masked", true), false, {"masked"}},
        {"first frame and two continuations", "",
         serverFrame(1, false, "one ") + serverFrame(0, false, "two ") + serverFrame(0, true, "three"), false,
         {"one two three"}},
        {"continuation without a start is dropped", "", serverFrame(0, true, "stray") + serverFrame(1, true, "next"),
         false, {"next"}},
        {"ping, pong and binary between fragments", "",
         serverFrame(1, false, "a") + serverFrame(9, true, "ping") + serverFrame(10, true, "") +
             serverFrame(2, true, "bin") + serverFrame(0, true, "b"),
         false, {"ab"}},
        {"a new first frame replaces an unfinished one", "",
         serverFrame(1, false, "lost") + serverFrame(1, false, "kept ") + serverFrame(0, true, "whole"), false,
         {"kept whole"}},
        {"close frame ends", "", serverFrame(8, true, "") + serverFrame(1, true, "late"), false, {"<nil>"}},
        {"text that is not UTF-8", "", serverFrame(1, true, "\xff\xfe"), false, {"<nil>"}},
        {"top-bit 64-bit length breaks the connection", "",
         test::frameHeader64(1, 0x8000000000000000ull) + serverFrame(1, true, "after"), false, {"<nil>"}},
        {"empty text message", "", serverFrame(1, true, ""), false, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        FakeWebSocketServer server(dir.path() + "/s.sock", [&](FakePeer& peer) {
            if (!peer.handshake(FakePeer::upgradeReply, c.inHandshake))
                return;
            // The server closes the socket once the handler returns, so the client sees these
            // bytes and then the end of the stream. In the first case there is nothing to write
            // here, and that close is what gives its "<nil>".
            peer.write(c.after, c.byteByByte);
        });
        auto connection = CodexWebSocketConnection::open(server.path(), 3);
        ASSERT_TRUE(connection);
        EXPECT_EQ(receiveAll(*connection, c.expected.size()), c.expected);
        // The end must be lasting: another call may not pick up frames that were already on their
        // way, such as "late" behind the close frame.
        if (c.expected.back() == "<nil>") {
            EXPECT_FALSE(connection->receiveText());
        }
    }
}

TEST(CodexWebSocketConnection, DropsOverLargeMessagesAndKeepsReading) {
    // Two halves come to exactly the limit, so the single "+" is the byte that takes the
    // fragmented message over it.
    const std::string half(bigMessage / 2, 'h');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        // 32 MiB + 1 assembled from fragments: the message is dropped, the
        // rest of it frame by frame.
        {"fragmented", serverFrame(1, false, half) + serverFrame(0, false, half) + serverFrame(0, false, "+") +
                           serverFrame(0, true, "tail") + serverFrame(1, true, "normal")},
        // One frame of 32 MiB + 1 is passed over as it streams in, never held.
        {"one frame", serverFrame(1, true, std::string(bigMessage + 1, 'o')) + serverFrame(1, true, "normal")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        FakeWebSocketServer server(dir.path() + "/s.sock", [&](FakePeer& peer) {
            if (!peer.handshake())
                return;
            peer.write(c.bytes);
        });
        auto connection = CodexWebSocketConnection::open(server.path(), 30);
        ASSERT_TRUE(connection);
        // The first result must already be "normal": a dropped message shows neither as a text nor
        // as an end of the connection, and its "tail" does not leak out as a message of its own.
        EXPECT_EQ(connection->receiveText(), "normal");
    }
}

TEST(CodexWebSocketConnection, KeepsAMessageOfExactlyTheLimit) {
    TempFolder dir;
    // Sent as 10 bytes plus the rest, so the limit is tested on the assembled total and not on one
    // frame's length.
    const std::string exact(bigMessage, 'e');
    // Built before the client waits: a slow build must not pass for silence.
    const std::string bytes = serverFrame(1, false, exact.substr(0, 10)) + serverFrame(0, true, exact.substr(10));
    FakeWebSocketServer server(dir.path() + "/s.sock", [&](FakePeer& peer) {
        if (!peer.handshake())
            return;
        peer.write(bytes);
        // Keeps the socket open until the client is done, so the message is not followed by an
        // early end of stream.
        peer.waitForClose();
    });
    auto connection = CodexWebSocketConnection::open(server.path(), 30);
    ASSERT_TRUE(connection);
    auto text = connection->receiveText();
    ASSERT_TRUE(text);
    // Comparing the sizes avoids printing megabytes of text when the check fails.
    EXPECT_EQ(text->size(), exact.size());
}

TEST(CodexWebSocketConnection, RefusesFailedHandshakes) {
    struct Case {
        const char* name;
        std::string reply;
    };
    const Case cases[] = {
        {"no 101", "HTTP/1.1 400 Bad Request\r\n\r\n"},
        {"head not UTF-8", "HTTP/1.1 101 \xff\r\n\r\n"},
        {"no blank line within the limit", "HTTP/1.1 101 " + std::string(20000, 'x')},
        {"closed before the blank line", "HTTP/1.1 101 Switching"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        // The handler returns right after the reply and the socket is closed, so a head that lacks
        // its blank line is followed by the end of the stream, not by silence.
        FakeWebSocketServer server(dir.path() + "/s.sock", [&](FakePeer& peer) { peer.handshake(c.reply); });
        EXPECT_FALSE(CodexWebSocketConnection::open(server.path(), 3));
    }
}

TEST(CodexWebSocketConnection, SendsTheUpgradeRequest) {
    TempFolder dir;
    std::string head;
    FakeWebSocketServer server(dir.path() + "/s.sock", [&](FakePeer& peer) {
        peer.handshake();
        head = peer.requestHead();
        peer.waitForClose();
    });
    { ASSERT_TRUE(CodexWebSocketConnection::open(server.path(), 3)); }
    while (server.connections() == 0 || head.empty())
        std::this_thread::yield();
    EXPECT_TRUE(head.starts_with("GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: "));
    EXPECT_TRUE(head.ends_with("\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    // The added 5 is the length of "Key: ", which puts the position on the first character of the
    // key itself.
    auto keyAt = head.find("Key: ") + 5;
    // The key's value is left open and only its length is checked: 16 bytes fill six Base64 groups
    // of four characters, the last one padded, which makes 24.
    EXPECT_EQ(head.find("\r\n", keyAt) - keyAt, 24u);  // 16 bytes in Base64
}

TEST(CodexWebSocketConnection, RefusesAPeerOfAnotherUser) {
    TempFolder dir;
    FakeWebSocketServer server(dir.path() + "/s.sock", [](FakePeer& peer) {
        // The server handles one connection at a time, so the second client is served only after
        // waitForClose has seen the refused one go.
        peer.handshake();
        peer.waitForClose();
    });
    // The server runs inside this test process and so under its own user id; asking for the next
    // id must make the same server unacceptable.
    EXPECT_FALSE(CodexWebSocketConnection::open(server.path(), 3, ::getuid() + 1));
    EXPECT_TRUE(CodexWebSocketConnection::open(server.path(), 3));
}

TEST(CodexWebSocketConnection, PathLengthLimit) {
    TempFolder dir;
    // A folder that makes dir/…/s.sock exactly 103 bytes.
    std::string base = dir.path() + "/";
    // The 7 is the length of "/s.sock". With a base of 20 bytes the folder name gets 76 letters,
    // and 20 + 76 + 7 = 103.
    std::string folder = base + std::string(103 - base.size() - 7, 'd');
    std::filesystem::create_directory(folder);
    std::string path = folder + "/s.sock";
    ASSERT_EQ(path.size(), 103u);
    FakeWebSocketServer server(path, [](FakePeer& peer) {
        peer.handshake();
        peer.waitForClose();
    });
    EXPECT_TRUE(CodexWebSocketConnection::open(path, 3));
    EXPECT_FALSE(CodexWebSocketConnection::open(path + "x", 3));
}

TEST(CodexWebSocketConnection, SendsMaskedFramesInEveryLengthForm) {
    struct Case {
        std::size_t length;
        std::string header;  // the bytes before the mask key
    };
    // The first byte 0x81 marks a final text frame; the second is the mask bit 0x80 plus the
    // length code, so 125 gives 0xfd. The lengths sit on both sides of each change of form: 126 is
    // the first to need 16 bits and 65536 the first to need 64. Headers with zero bytes are given
    // an explicit size, because a plain literal would end at the first zero.
    const Case cases[] = {
        {125, "\x81\xfd"},
        {126, std::string("\x81\xfe\x00\x7e", 4)},
        {65535, "\x81\xfe\xff\xff"},
        {65536, std::string("\x81\xff\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TempFolder dir;
        std::string raw;
        std::optional<std::string> unmasked;
        const std::string text(c.length, 'q');
        FakeWebSocketServer server(dir.path() + "/s.sock", [&](FakePeer& peer) {
            peer.handshake();
            raw = peer.readFrameBytes().value_or("");
            peer.waitForClose();
        });
        {
            auto connection = CodexWebSocketConnection::open(server.path(), 3);
            ASSERT_TRUE(connection);
            ASSERT_TRUE(connection->sendText(text));
        }
        while (raw.empty())
            std::this_thread::yield();
        // The 4 is the mask key between header and payload: for 126 bytes of text the frame has 4
        // + 4 + 126 = 134 bytes.
        ASSERT_EQ(raw.size(), c.header.size() + 4 + c.length);
        EXPECT_EQ(raw.substr(0, c.header.size()), c.header);
        std::string payload;
        // Undoes the masking by hand, so the check does not rest on the server's own decoding:
        // payload byte i was XORed with key byte i modulo 4.
        for (std::size_t i = 0; i < c.length; ++i)
            payload += static_cast<char>(raw[c.header.size() + 4 + i] ^ raw[c.header.size() + i % 4]);
        EXPECT_EQ(payload, text);
    }
}

TEST(CodexWebSocketConnection, ReceiveTimeoutAndNoLimit) {
    TempFolder dir;
    FakeWebSocketServer server(dir.path() + "/s.sock", [](FakePeer& peer) {
        peer.handshake();
        // Stays silent until the client's second read, then answers.
        peer.readText();
        peer.sendText("late");
        peer.waitForClose();
    });
    auto connection = CodexWebSocketConnection::open(server.path(), 0.2);
    ASSERT_TRUE(connection);
    // Running into the limit must not end the connection, as the same one is used again below.
    EXPECT_FALSE(connection->receiveText());  // idle past the limit
    // Zero lifts the limit, so the last read waits for "late" however long the server takes.
    connection->setReadTimeout(0);
    ASSERT_TRUE(connection->sendText("go"));
    EXPECT_EQ(connection->receiveText(), "late");
}

TEST(CodexWebSocketConnection, PeekFrameWaitsForWholeHeaders) {
    struct Case {
        const char* name;
        std::string bytes;
        CodexWebSocketConnection::PeekStatus status;
        std::uint64_t length;
    };
    using S = CodexWebSocketConnection::PeekStatus;
    // A header counts as incomplete until its length field and, if the mask bit is set, all four
    // key bytes are there: 0x85 already tells a length of 5, yet two key bytes are not enough. The
    // payload is not needed, since the 16-bit case is a frame of 256 bytes (0x01 0x00) with none
    // of them present.
    const Case cases[] = {
        {"one byte", "\x81", S::incomplete, 0},
        {"16-bit length cut", "\x81\x7e\x01", S::incomplete, 0},
        {"64-bit length cut", std::string("\x81\x7f\x00\x00\x00", 5), S::incomplete, 0},
        {"mask key cut", "\x81\x85\x01\x02", S::incomplete, 0},
        {"16-bit", std::string("\x81\x7e\x01\x00", 4), S::frame, 256},
        {"top bit", test::frameHeader64(1, 1ull << 63), S::broken, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peek = CodexWebSocketConnection::peekFrame(
            std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
        EXPECT_EQ(peek.status, c.status);
        // The length is compared only for a whole header; the zeros in the other rows are fillers.
        if (c.status == S::frame) {
            EXPECT_EQ(peek.frame.payloadLength, c.length);
        }
    }
}

}  // namespace
}  // namespace tarnwick
