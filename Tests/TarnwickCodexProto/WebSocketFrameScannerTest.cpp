/*
 * Drives a frame scanner with hand-built byte streams and checks which text messages it returns,
 * when it gives up on a stream, and when it reports that a message could be inserted. A stream is
 * a block of HTTP headers ended by a blank line, then frames. The scanner keeps state from one
 * feed to the next, so pieces must arrive in stream order, and each table row that feeds one
 * starts with a new scanner. feed returns the texts of complete messages only, while feedMessages
 * also returns the start of an oversize one, marked incomplete.
 */
#include "TarnwickCodexProto/WebSocketFrameScanner.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WebSocketTestSupport.h"

using tarnwick::codexproto::WebSocketFrameScanner;
using namespace codextest;
using Strings = std::vector<std::string>;

namespace {

// Gives a scanner that has read a plain 101 reply and stands just before its first frame. The
// reply names no compression, so the scanner stays enabled. The checks do not stop a test, so a
// broken handshake shows up here first and then in the caller.
WebSocketFrameScanner afterHandshake() {
    WebSocketFrameScanner scanner;
    EXPECT_TRUE(scanner.feed(serverHandshake).empty());
    EXPECT_TRUE(scanner.canInsertMessage());
    return scanner;
}

// Feeds `stream` in pieces cut at the given offsets and gathers every message.
std::vector<WebSocketFrameScanner::Message> feedCut(WebSocketFrameScanner& scanner, std::string_view stream,
                                                    const std::vector<std::size_t>& cuts) {
    std::vector<WebSocketFrameScanner::Message> out;
    std::size_t at = 0;
    // Offsets must be in rising order. A repeated cut, or one behind the current position, is
    // skipped without losing bytes: cuts 3, 3, 5 on an 8-byte stream feed bytes 0-2, 3-4 and,
    // after the loop, 5-7.
    for (std::size_t cut : cuts) {
        if (cut <= at || cut > stream.size()) continue;
        for (auto& m : scanner.feedMessages(stream.substr(at, cut - at))) out.push_back(std::move(m));
        at = cut;
    }
    // The tail after the last cut is what completes the stream. It is empty when that cut equals
    // the stream's size, and then this is a feed of no bytes.
    for (auto& m : scanner.feedMessages(stream.substr(at))) out.push_back(std::move(m));
    return out;
}

}  // namespace

TEST(WebSocketFrameScanner, HandshakeAndFirstFrameInOneReadOrByteByByte) {
    const std::string stream = std::string(clientHandshake) + maskedText(R"({"method":"initialize"})");
    WebSocketFrameScanner whole;
    EXPECT_EQ(whole.feed(stream), Strings{R"({"method":"initialize"})"});

    WebSocketFrameScanner bytes;
    // Stops one byte short, so that the byte completing the frame is fed by itself below and must
    // release the message.
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(bytes.feed(stream.substr(i, 1)).empty());
        // True at a single step, the one that feeds the last handshake byte. The next byte already
        // opens a frame, and inserting there would split it.
        EXPECT_EQ(bytes.canInsertMessage(), i + 1 == clientHandshake.size());
    }
    EXPECT_EQ(bytes.feed(stream.substr(stream.size() - 1)), Strings{R"({"method":"initialize"})"});
    EXPECT_TRUE(bytes.canInsertMessage());
}

// The header's name decides, not its value: an empty extensions header still disables, and the
// compression name inside another header's value does not. An extensions header counts in the
// request as well as in the reply, the app-server's own compression header only in the reply.
TEST(WebSocketFrameScanner, HeadsThatMeanCompressionDisable) {
    struct Case {
        std::string_view name;
        std::string head;
        bool disables;
    };
    const Case cases[] = {
        {"offer in the request", "GET / HTTP/1.1\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n", true},
        {"acceptance in the reply", "HTTP/1.1 101 OK\r\nsec-websocket-extensions: x-anything\r\n\r\n", true},
        {"any letter case", "HTTP/1.1 101 OK\r\nSEC-WEBSOCKET-EXTENSIONS:\r\n\r\n", true},
        {"own compression accepted by the reply",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nX-Codex-App-Server-Compression: zstd-stream-v1\r\n\r\n",
         true},
        {"own compression header with space before the colon",
         "HTTP/1.1 101 OK\r\nx-codex-app-server-compression : zstd-stream-v1\r\n\r\n", true},
        // The UI asking is not enough: a server that does not answer with it
        // sends plain frames.
        {"own compression only asked for",
         "GET /rpc HTTP/1.1\r\nx-codex-app-server-compression: zstd-stream-v1\r\n\r\n", false},
        {"own compression named in another header's value",
         "HTTP/1.1 101 OK\r\nX-Note: x-codex-app-server-compression\r\n\r\n", false},
        {"plain reply", std::string(serverHandshake), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketFrameScanner scanner;
        // The frame arrives in the same read as the head, so the decision has to be made before
        // the bytes behind the blank line are parsed. A plain head yields one message here, a
        // disabling one none.
        EXPECT_TRUE(scanner.feed(c.head + text("after")).empty() == c.disables);
        EXPECT_EQ(scanner.disabled(), c.disables);
        EXPECT_EQ(scanner.canInsertMessage(), !c.disables);
        if (c.disables) {
            // Disabling is final for the stream: a well-formed frame in a later read brings
            // nothing back.
            EXPECT_TRUE(scanner.feed(text("later")).empty());
            EXPECT_TRUE(scanner.disabled());
        }
    }
}

TEST(WebSocketFrameScanner, ReservedBitsAndUnreadableLengths) {
    struct Case {
        std::string_view name;
        std::string bytes;
        Strings messages;
        bool disabled;
    };
    // Ten header bytes, 0x81 0x7F 0x80 and seven zeros, then three payload bytes. WebSocket
    // requires the top bit of a 64-bit length to be zero, so no frame end can be worked out from
    // this one.
    std::string topBit = frameHeader({}, 0x8000000000000000ull) + "xyz";
    // The extra bits join 0x81, the first byte of a final text frame: 0x40 gives 0xC1, 0x20 gives
    // 0xA1 and 0x10 gives 0x91. Only the first of these disables. Where the scanner is disabled,
    // the good frame behind the bad one is lost too, since its messages are expected empty.
    const Case cases[] = {
        {"RSV1 (0xC1) is compression", frame("abc", {.extraBits = 0x40}) + text("next"), {}, true},
        {"RSV2 alone is parsed", frame("abc", {.extraBits = 0x20}) + text("next"), {"abc", "next"}, false},
        {"RSV3 alone is parsed", frame("abc", {.extraBits = 0x10}), {"abc"}, false},
        {"64-bit length with its top bit set", topBit + text("next"), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketFrameScanner scanner = afterHandshake();
        EXPECT_EQ(scanner.feed(c.bytes), c.messages);
        EXPECT_EQ(scanner.disabled(), c.disabled);
        if (c.disabled) {
            EXPECT_TRUE(scanner.feed(text("again")).empty());
        }
    }
}

TEST(WebSocketFrameScanner, PayloadLengthsAndMasks) {
    const std::string p300(300, 'm');
    const std::string p70000(70000, 'l');
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string expected;
    };
    // Rows sit on both sides of the length forms: 125 is the largest short length, 300 is sent as
    // 0x01 0x2C, and 70,000 is past the 65,535 that 16 bits can hold. Under key 1 2 3 4 the text
    // abc travels as three 0x60 bytes, so a missed unmasking cannot pass. A length in a longer
    // form than it needs is accepted.
    const Case cases[] = {
        {"masked abc under 1 2 3 4", frame("abc", {.key = {{1, 2, 3, 4}}}), "abc"},
        {"empty text", text(""), ""},
        {"125 bytes in the short form", text(std::string(125, 's')), std::string(125, 's')},
        {"300 bytes in the 16-bit form", frame(p300, {.key = {{9, 8, 7, 6}}}), p300},
        {"70,000 bytes in the 64-bit form", frame(p70000, {.key = {{0xFF, 0, 0x55, 0xAA}}}), p70000},
        {"short payload in a longer form", frame("hi", {.lengthForm = 64}), "hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketFrameScanner scanner = afterHandshake();
        // The braces make a list of one text, so the empty frame must yield one empty message and
        // not an empty list.
        EXPECT_EQ(scanner.feed(c.bytes), Strings{c.expected});
        EXPECT_TRUE(scanner.canInsertMessage());
    }
}

TEST(WebSocketFrameScanner, FrameOverTheLimitIsPassedInStepAndItsStartHandedOver) {
    WebSocketFrameScanner scanner = afterHandshake();
    // 67,108,865 bytes: one over the frame limit. Sent in 1 MiB pieces, as a
    // relay's reads would bring it; none of it may be held.
    constexpr std::uint64_t size = WebSocketFrameScanner::frameLimit + 1;
    // The header declares the full size, but only 38 payload bytes come with it. They hold the id
    // and the thread, which a reader of the prefix needs to find.
    const std::string head = frameHeader({}, size) + "{\"id\":3,\"result\":{\"thread\":{\"id\":\"t-1\"";
    auto messages = scanner.feedMessages(head);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(scanner.disabled());
    EXPECT_FALSE(scanner.canInsertMessage());
    // Counts payload only: the unmasked header with a 64-bit length takes 10 bytes, so the count
    // starts at 38.
    std::uint64_t sent = head.size() - 10;
    const std::string piece(1 << 20, 'x');
    // Runs 63 times and leaves 1,048,539 bytes. The strict comparison means the frame's last byte
    // is never sent inside the loop, where no message may appear yet.
    while (size - sent > piece.size()) {
        ASSERT_TRUE(scanner.feedMessages(piece).empty());
        ASSERT_FALSE(scanner.canInsertMessage());
        sent += piece.size();
    }
    // The end of the big frame and a whole small one share a read. If the scanner lost count by
    // even one byte while skipping, the small frame would not be found.
    const std::string rest = piece.substr(0, static_cast<std::size_t>(size - sent)) + text("next");
    messages = scanner.feedMessages(rest);
    ASSERT_EQ(messages.size(), 2u);
    // The prefix comes out only once the frame has ended, ahead of the message behind it, so
    // stream order is kept. An oversize frame does not disable the scanner.
    EXPECT_FALSE(messages[0].complete);
    EXPECT_EQ(messages[0].text.size(), WebSocketFrameScanner::prefixBytes);
    EXPECT_TRUE(messages[0].text.starts_with("{\"id\":3,\"result\":{\"thread\":{\"id\":\"t-1\""));
    EXPECT_EQ(messages[1], (WebSocketFrameScanner::Message{"next", true}));
    EXPECT_TRUE(scanner.canInsertMessage());
}

TEST(WebSocketFrameScanner, PlainFeedNeverReturnsAPrefix) {
    WebSocketFrameScanner scanner = afterHandshake();
    const std::string big(WebSocketFrameScanner::maxMessageBytes, 'b');
    // One byte from the first fragment and a full maxMessageBytes from the second make the message
    // one byte too long. feedMessages would return its start, but feed has no way to mark a text
    // as cut and leaves it out.
    const std::string stream = frame("a", {.fin = false}) + frame(big, {.opcode = 0}) + text("after");
    EXPECT_EQ(scanner.feed(stream), Strings{"after"});
}

TEST(WebSocketFrameScanner, FragmentedMessages) {
    const std::string oneMiB(WebSocketFrameScanner::maxMessageBytes, 'f');
    const std::string half = oneMiB.substr(0, oneMiB.size() / 2);
    struct Case {
        std::string_view name;
        std::string bytes;
        std::vector<WebSocketFrameScanner::Message> expected;
    };
    // Control frames (opcodes 9 and 10) may come between fragments without ending the message. A
    // continuation belongs to whatever was opened last, so the fragments of a binary message are
    // dropped with it. A text frame without fin starts over and loses the open text, whereas a
    // final text frame is returned at once and leaves the open message to finish later.
    const Case cases[] = {
        {"three frames with pings between",
         frame("he", {.fin = false}) + frame("", {.opcode = 9}) + frame("ll", {.opcode = 0, .fin = false}) +
             frame("p", {.opcode = 10}) + frame("o", {.opcode = 0}),
         {{"hello", true}}},
        {"exactly 1 MiB", frame(half, {.fin = false}) + frame(half, {.opcode = 0}), {{oneMiB, true}}},
        {"1 MiB + 1 gives its first 64 KiB, then the next message",
         frame(half, {.fin = false}) + frame(half + "g", {.opcode = 0}) + text("next"),
         {{oneMiB.substr(0, WebSocketFrameScanner::prefixBytes), false}, {"next", true}}},
        {"binary fragments are never returned",
         frame("b1", {.opcode = 2, .fin = false}) + frame("b2", {.opcode = 0, .fin = false}) +
             frame("b3", {.opcode = 0}) + text("after"),
         {{"after", true}}},
        {"a new text start replaces an open message",
         frame("a", {.fin = false}) + frame("b", {.fin = false}) + frame("c", {.opcode = 0}), {{"bc", true}}},
        {"a whole text frame inside a fragmented message",
         frame("fr", {.fin = false}) + text("whole") + frame("ag", {.opcode = 0}), {{"whole", true}, {"frag", true}}},
        {"a continuation with nothing open is dropped", frame("lost", {.opcode = 0}) + text("kept"), {{"kept", true}}},
        {"binary single frame is dropped", frame("bin", {.opcode = 2}) + text("kept"), {{"kept", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketFrameScanner scanner = afterHandshake();
        EXPECT_EQ(scanner.feedMessages(c.bytes), c.expected);
        EXPECT_TRUE(scanner.canInsertMessage());
    }
}

TEST(WebSocketFrameScanner, PrefixOfAnOversizeMessageEndsOnAWholeCharacter) {
    WebSocketFrameScanner scanner = afterHandshake();
    std::string accents;
    // The text is 1,200,001 bytes with the leading 'a', enough to be oversize. That one byte also
    // puts each accent at an odd offset, so a cut at 65,536 would fall between the two bytes of a
    // character. Without it the cut would land on a boundary and the test would prove nothing.
    for (int i = 0; i < 600'000; ++i) accents += "\xC3\xA9";  // é, two bytes each
    auto messages = scanner.feedMessages(frame("a", {.fin = false}) + frame(accents, {.opcode = 0}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].complete);
    // 'a' and 32,767 whole characters; the next one would be cut.
    EXPECT_EQ(messages[0].text.size(), WebSocketFrameScanner::prefixBytes - 1);
    // The last byte is the second half of an accent, so the prefix ends with a finished character.
    EXPECT_EQ(messages[0].text.back(), '\xA9');
}

TEST(WebSocketFrameScanner, InvalidUtf8IsDroppedAlone) {
    WebSocketFrameScanner scanner = afterHandshake();
    // 0xC3 opens a two-byte character, but '(' cannot continue it. The bad message is dropped, and
    // the frame behind it still comes out.
    EXPECT_EQ(scanner.feed(text("\xC3(") + text("ok")), Strings{"ok"});
    // The first fragment stops inside a three-byte character, and only the joined bytes show that
    // it is broken.
    EXPECT_EQ(scanner.feed(frame("\xE2\x82", {.fin = false}) + frame("(", {.opcode = 0}) + text("ok2")), Strings{"ok2"});
}

TEST(WebSocketFrameScanner, CanInsertMessageOnlyBetweenWholeMessages) {
    // 13 bytes: two of header, four of mask key, seven of payload. The five-byte row below
    // therefore stops inside the key.
    const std::string frameBytes = maskedText("payload");
    struct Case {
        std::string_view name;
        std::string fed;
        bool expected;
    };
    // A frame boundary is not enough: while a text or binary message is open, the protocol allows
    // no other data message in between, so the answer stays false even after a ping. It is false
    // before the handshake ends as well.
    const Case cases[] = {
        {"before any byte", "", false},
        {"inside the handshake", std::string(clientHandshake.substr(0, 20)), false},
        {"right after the handshake", std::string(clientHandshake), true},
        {"half a frame", std::string(clientHandshake) + frameBytes.substr(0, 5), false},
        {"one header byte", std::string(clientHandshake) + frameBytes.substr(0, 1), false},
        {"after a whole frame", std::string(clientHandshake) + frameBytes, true},
        {"between fragments", std::string(clientHandshake) + frame("a", {.fin = false}), false},
        {"between fragments with a ping", std::string(clientHandshake) + frame("a", {.fin = false}) + frame("", {.opcode = 9}),
         false},
        {"after the final fragment",
         std::string(clientHandshake) + frame("a", {.fin = false}) + frame("b", {.opcode = 0}), true},
        {"inside a binary message", std::string(clientHandshake) + frame("a", {.opcode = 2, .fin = false}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketFrameScanner scanner;
        (void)scanner.feed(c.fed);
        EXPECT_EQ(scanner.canInsertMessage(), c.expected);
    }
}

TEST(WebSocketFrameScanner, FindCRLFCRLF) {
    struct Case {
        std::string_view name;
        std::string_view bytes;
        std::optional<std::size_t> expected;
    };
    // The result is the offset just past the blank line, where the first frame would start: two
    // letters and four line-end bytes give 6.
    const Case cases[] = {
        {"inside", "ab\r\n\r\ncd", 6},
        {"at the start", "\r\n\r\n", 4},
        {"three bytes", "abc", std::nullopt},
        {"CR LF CR", "\r\n\r", std::nullopt},
        {"empty", "", std::nullopt},
        {"first of two", "\r\n\r\n\r\n\r\n", 4},
        {"LF LF only", "a\n\nb", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebSocketFrameScanner::findCRLFCRLF(c.bytes), c.expected);
    }
}

TEST(WebSocketFrameScanner, OverlongHeadersAreDroppedAndALaterHandshakeStillCounts) {
    WebSocketFrameScanner scanner;
    // One byte over the limit and no blank line. The bytes are given up without disabling the
    // scanner, so the handshake below is still recognised.
    EXPECT_TRUE(scanner.feed(std::string(WebSocketFrameScanner::handshakeLimit + 1, 'h')).empty());
    EXPECT_FALSE(scanner.canInsertMessage());
    EXPECT_FALSE(scanner.disabled());
    EXPECT_EQ(scanner.feed(std::string(serverHandshake) + text("hi")), Strings{"hi"});
}

TEST(WebSocketFrameScanner, HandshakeRunCutBetweenReads) {
    WebSocketFrameScanner scanner;
    const std::string stream = std::string(serverHandshake) + text("cut");
    const std::size_t end = serverHandshake.size();
    // The cut falls in the middle of the closing CR LF CR LF, so neither read holds the whole run
    // and the scanner must join them.
    EXPECT_TRUE(scanner.feed(stream.substr(0, end - 2)).empty());
    EXPECT_EQ(scanner.feed(stream.substr(end - 2)), Strings{"cut"});
}

// However a stream is cut, the same messages come out in the same order.
TEST(WebSocketFrameScanner, AnyCutGivesTheSameMessages) {
    // Masked and unmasked frames are mixed behind a client handshake, since the scanner takes
    // either from any side. Each masked frame with a payload has its own key, so a key or key
    // position carried over would spoil the next text.
    std::string stream(clientHandshake);
    stream += maskedText("one") + frame(std::string(300, 'x'), {.key = {{5, 6, 7, 8}}});
    stream += frame("fr", {.fin = false, .key = {{1, 1, 1, 1}}}) + frame("", {.opcode = 9, .key = {{2, 2, 2, 2}}});
    stream += frame("ag", {.opcode = 0, .key = {{3, 3, 3, 3}}}) + frame("bin", {.opcode = 2});
    stream += frame(std::string(70000, 'y'), {.key = {{9, 9, 9, 9}}}) + text("last");
    WebSocketFrameScanner reference;
    const auto expected = reference.feedMessages(stream);
    // one, 300 x, frag, 70,000 y and last. The ping and the binary frame give nothing. Fixing the
    // count keeps the rounds from comparing two equally wrong results.
    ASSERT_EQ(expected.size(), 5u);
    // A fixed seed, so a failing round can be run again with the same cuts.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::size_t> cuts;
        std::uniform_int_distribution<std::size_t> at(1, stream.size() - 1);
        // Counts cuts, from 1 to 20, which make at most 21 pieces.
        const int pieces = 1 + round % 20;
        for (int i = 0; i < pieces; ++i) cuts.push_back(at(random));
        // feedCut skips a cut that lies behind its position, so unsorted offsets would quietly
        // test fewer cuts.
        std::sort(cuts.begin(), cuts.end());
        WebSocketFrameScanner scanner;
        ASSERT_EQ(feedCut(scanner, stream, cuts), expected);
        ASSERT_TRUE(scanner.canInsertMessage());
    }
}
