// The UI's folder given to its folderless "thread/start", every other byte
// of the stream passed as it came, however the stream is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TarnwickCodexProto/WebSocketFrameScanner.h"
#include "TarnwickCodexRelay/ThreadStartFolder.h"
#include "WebSocketTestSupport.h"

using tarnwick::codexproto::WebSocketFrameScanner;
using tarnwick::codexrelay::ThreadStartFolder;

namespace {

constexpr const char* folder = "/w/pane one";
// A second request placed behind every case's frame. If the filter lost its place while handling
// the first frame, this one would come out damaged.
const std::string after = codextest::maskedText(R"({"id":9,"method":"turn/start","params":{}})");

// Feeds the stream in pieces of cut bytes and joins what comes out; substr shortens the last
// piece. A cut of zero would loop forever.
std::string feedCut(ThreadStartFolder& filter, const std::string& stream, std::size_t cut) {
    std::string out;
    for (std::size_t at = 0; at < stream.size(); at += cut)
        out += filter.feed(std::string_view(stream).substr(at, cut));
    return out;
}

// The text messages a server reads from these client bytes.
std::vector<std::string> messages(const std::string& bytes) {
    // The scanner gets a server handshake in place of the client's, which is cut off by its
    // length. The bytes must therefore begin with the client handshake, and the test asserts that
    // before calling here.
    WebSocketFrameScanner scanner;
    return scanner.feed(std::string(codextest::serverHandshake) + bytes.substr(codextest::clientHandshake.size()));
}

struct Case {
    const char* name;
    std::string frame;
    // The request the server gets instead, or empty when the bytes pass
    // unchanged.
    std::string filled;
};

}  // namespace

TEST(ThreadStartFolder, FillsOnlyAFolderlessThreadStart) {
    using codextest::frame;
    using codextest::maskedText;
    // WebSocket puts a payload length above 125 into an extra field, so the filter has to read and
    // write the longer header here.
    const std::string padded(300, 'p');  // a 16-bit length
    // A null cwd is replaced where it stands, and a missing one is added as the last key of
    // params. Each row that passes unchanged breaks one condition: the folder is already set, the
    // method differs, the JSON or params is wrong, or the frame is fragmented, has RSV1 set or is
    // not text.
    const std::vector<Case> cases = {
        {"null folder, keys kept in order",
         maskedText(R"({"id":"s-1","method":"thread/start","params":{"model":null,"cwd":null,"sandbox":"read-only"}})"),
         R"({"id":"s-1","method":"thread/start","params":{"model":null,"cwd":"/w/pane one","sandbox":"read-only"}})"},
        {"no folder key", maskedText(R"({"id":2,"method":"thread/start","params":{"x":")" + padded + R"("}})"),
         R"({"id":2,"method":"thread/start","params":{"x":")" + padded + R"(","cwd":"/w/pane one"}})"},
        {"folder given", maskedText(R"({"id":3,"method":"thread/start","params":{"cwd":"/elsewhere"}})"), ""},
        {"another method", maskedText(R"({"id":4,"method":"thread/resume","params":{"cwd":null}})"), ""},
        {"not JSON", maskedText(R"({"id":5,"method":"thread/start",)"), ""},
        {"params not an object", maskedText(R"({"id":6,"method":"thread/start","params":[]})"), ""},
        {"fragmented",
         frame(R"({"id":7,"method":"thread/)", {.fin = false, .key = {{9, 8, 7, 6}}}) +
             frame(R"(start","params":{}})", {.opcode = 0, .key = {{9, 8, 7, 6}}}),
         ""},
        {"compressed (RSV1)",
         frame(R"({"id":8,"method":"thread/start","params":{}})", {.key = {{1, 1, 1, 1}}, .extraBits = 0x40}), ""},
        {"binary", frame(R"({"id":9,"method":"thread/start","params":{}})", {.opcode = 2, .key = {{1, 2, 3, 4}}}), ""},
    };
    for (const Case& c : cases) {
        const std::string stream = std::string(codextest::clientHandshake) + c.frame + after;
        // Whole stream, single bytes, then sevens: the handshake and frame headers get split at
        // different places, and the result must be the same.
        for (const std::size_t cut : {stream.size(), std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + " cut " + std::to_string(cut));
            std::vector<std::string> filledIds;
            ThreadStartFolder filter(folder, [&](const std::string& id) { filledIds.push_back(id); });
            const std::string out = feedCut(filter, stream, cut);
            if (c.filled.empty()) {
                EXPECT_EQ(out, stream);
                EXPECT_TRUE(filledIds.empty());
                continue;
            }
            ASSERT_EQ(out.substr(0, codextest::clientHandshake.size()), codextest::clientHandshake);
            const auto got = messages(out);
            // Exactly two messages means nothing was lost or sent twice. The first is compared as
            // text, so key order counts too.
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0], c.filled);
            EXPECT_EQ(got[1], R"({"id":9,"method":"turn/start","params":{}})");
            EXPECT_EQ(out.substr(out.size() - after.size()), after);  // what follows passes as it came
            // One report per filled request, even when its frame arrived byte by byte.
            EXPECT_EQ(filledIds.size(), 1u);
        }
    }
}

TEST(ThreadStartFolder, WithoutAFolderOrPastTheLimitsBytesPassAtOnce) {
    const std::string request = codextest::maskedText(R"({"id":1,"method":"thread/start","params":{"cwd":null}})");
    const std::string stream = std::string(codextest::clientHandshake) + request;
    // Neither value turns filling on, although the request has the null cwd that a filter with a
    // folder would replace.
    for (std::optional<std::string> none : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ThreadStartFolder filter(none);
        EXPECT_EQ(feedCut(filter, stream, 5), stream);
    }

    // A frame over the hold limit is not held back: all but its last byte
    // is out before the last one is read.
    const std::string big = codextest::maskedText(R"({"id":1,"method":"thread/start","params":{"x":")" +
                                                  std::string(ThreadStartFolder::holdLimit, 'x') + R"("}})");
    const std::string bigStream = std::string(codextest::clientHandshake) + big;
    ThreadStartFolder filter(folder);
    // The run of x alone is holdLimit long, so the JSON around it takes the payload over the
    // limit. A filter still waiting for the whole frame would return less here.
    EXPECT_EQ(filter.feed(std::string_view(bigStream).substr(0, bigStream.size() - 1)),
              bigStream.substr(0, bigStream.size() - 1));
    EXPECT_EQ(filter.feed(std::string_view(bigStream).substr(bigStream.size() - 1)),
              bigStream.substr(bigStream.size() - 1));

    // No handshake end within its limit: the stream is not WebSocket.
    const std::string noise(ThreadStartFolder::handshakeLimit + 10, 'h');
    ThreadStartFolder unframed(folder);
    EXPECT_EQ(unframed.feed(noise) + unframed.feed(request), noise + request);
}
