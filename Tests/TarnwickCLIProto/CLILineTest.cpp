/*
 * Covers the line protocol of the CLI socket, one JSON object per line, from raw bytes to structs
 * and back. Decoding checks the framing first and parses JSON only when that passes, and the two
 * kinds of failure are told apart in the error. Encoding is compared with literal lines, and the
 * server's entry point is tested on top, where a failure becomes a refusal that can itself be
 * sent. The socket's path is checked last.
 */
#include "TarnwickCLIProto/CLIProto.h"

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"

using namespace tarnwick::cliproto;

namespace {

// A valid request line of exactly `size` bytes, line feed included.
std::string requestOfSize(std::size_t size) {
    // The fixed parts take 30 and 3 bytes, so a size of 65536 is filled with 65503 times 'x'. The
    // size must be at least 33, as the unsigned subtraction below would wrap around otherwise.
    std::string head = R"({"v":1,"cmd":"run","command":")";
    std::string tail = "\"}\n";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// A failed encoding is reported here and gives an empty string, so the caller's comparison or
// decoding goes on without reading a missing value.
std::string line(const CLIResponse& r) {
    auto text = encodeLine(r);
    EXPECT_TRUE(text) << text.error().detail;
    return text ? *text : std::string();
}

}  // namespace

TEST(CLILine, FramingChecksComeBeforeJson) {
    // The limit counts the line feed: 65536 bytes pass and 65537 do not. Size is judged before the
    // line feed, so input that breaks both rules is reported as oversize. A line feed anywhere but
    // at the end means extra lines, even when the first line is blank. A carriage return or spaces
    // around the object pass, being whitespace to JSON.
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<CodecError> codec;  // none: framing passes
        bool decodes;
    } cases[] = {
        {"exactly the limit", requestOfSize(65536), std::nullopt, true},
        {"one byte over", requestOfSize(65537), CodecError::oversize, false},
        {"over and without line feed", std::string(65537, 'x'), CodecError::oversize, false},
        {"no bytes", "", CodecError::missingNewline, false},
        {"no line feed", R"({"v":1,"cmd":"list"})", CodecError::missingNewline, false},
        {"only a line feed", "\n", std::nullopt, false},
        {"two requests", "{\"v\":1,\"cmd\":\"list\"}\n{\"v\":1,\"cmd\":\"list\"}\n", CodecError::extraLines, false},
        {"blank line first", "\n{\"v\":1,\"cmd\":\"list\"}\n", CodecError::extraLines, false},
        {"carriage return", "{\"v\":1,\"cmd\":\"list\"}\r\n", std::nullopt, true},
        {"spaces around", "  {\"v\":1,\"cmd\":\"list\"}  \n", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decodeLine<CLIRequest>(c.bytes, maxRequestBytes);
        EXPECT_EQ(got.hasValue(), c.decodes);
        if (!got) {
            // For a line that passes framing but is not valid JSON, such as a lone line feed,
            // codecErrorOf gives nothing, so this one comparison covers both kinds of failure.
            EXPECT_EQ(codecErrorOf(got.error()), c.codec) << got.error().detail;
            if (c.codec) {
                EXPECT_EQ(got.error().detail, codecErrorName(*c.codec));
            }
        }
    }
}

TEST(CLILine, RequestDecoding) {
    CLIRequest list{.v = 1, .cmd = "list"};
    CLIRequest v2{.v = 2, .cmd = "list"};
    // `done` is set to false rather than left out: the two are different values, and decoding must
    // keep them apart.
    CLIRequest wait{.v = 1, .cmd = "wait", .pane = "self", .match = "ready", .done = false, .timeoutMs = 1500};
    // A number written as 2.0 counts as the integer 2, whereas 1.5 is refused rather than rounded.
    CLIRequest integral{.v = 1, .cmd = "wait", .timeoutMs = 2};
    // Optional keys may be missing or null and unknown keys are ignored, but `v` and `cmd` are
    // required and types are not converted: "1500" is no number and 1 is no boolean. The value
    // used for `lines` is 2^63, one more than a signed 64-bit integer holds.
    struct Case {
        const char* name;
        std::string json;
        std::optional<CLIRequest> expected;
    } cases[] = {
        {"smallest", R"({"v":1,"cmd":"list"})", list},
        {"v 2 decodes; the receiver checks it", R"({"v":2,"cmd":"list"})", v2},
        {"token null", R"({"v":1,"cmd":"list","token":null})", list},
        {"unknown key", R"({"v":1,"cmd":"list","colour":"red"})", list},
        {"done false is kept", R"({"v":1,"cmd":"wait","pane":"self","match":"ready","done":false,"timeoutMs":1500})", wait},
        {"integral float", R"({"v":1,"cmd":"wait","timeoutMs":2.0})", integral},
        {"v missing", R"({"cmd":"list"})", std::nullopt},
        {"cmd missing", R"({"v":1})", std::nullopt},
        {"cmd null", R"({"v":1,"cmd":null})", std::nullopt},
        {"Cmd in another case", R"({"v":1,"Cmd":"list"})", std::nullopt},
        {"timeoutMs fractional", R"({"v":1,"cmd":"wait","timeoutMs":1.5})", std::nullopt},
        {"timeoutMs as string", R"({"v":1,"cmd":"wait","timeoutMs":"1500"})", std::nullopt},
        {"lines above Int64", R"({"v":1,"cmd":"read","lines":9223372036854775808})", std::nullopt},
        {"done as 1", R"({"v":1,"cmd":"wait","done":1})", std::nullopt},
        {"not an object", R"(["v",1])", std::nullopt},
        {"cut off", R"({"v":1,"cmd":"li)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The line feed is added here so that framing passes for each case and a failure can only
        // come from the JSON or its fields.
        auto got = decodeLine<CLIRequest>(c.json + "\n", maxRequestBytes);
        ASSERT_EQ(got.hasValue(), c.expected.has_value()) << (got ? "" : got.error().detail);
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        } else {
            // Separates these failures from framing errors, which codecErrorOf recognises.
            EXPECT_EQ(got.error().code, jsonErrorCode);
            EXPECT_FALSE(got.error().detail.empty());
        }
    }
}

TEST(CLILine, EncodingWritesOnlyPresentKeysOnOneLine) {
    // Fields without a value leave no key at all, not a null. A line feed inside a value is
    // written as an escape, so the only raw one is the end of the line, which the framing rule for
    // extra lines depends on.
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    } cases[] = {
        {"bare success", line(CLIResponse{.v = 1, .ok = true}), "{\"v\":1,\"ok\":true}\n"},
        {"slashes escaped", line(CLIResponse{.v = 1, .ok = true, .url = "https://x.test/a"}),
         "{\"v\":1,\"ok\":true,\"url\":\"https:\\/\\/x.test\\/a\"}\n"},
        {"control characters escaped", line(CLIResponse{.v = 1, .ok = true, .text = "a\nb\r"}),
         "{\"v\":1,\"ok\":true,\"text\":\"a\\nb\\r\"}\n"},
        {"non-ASCII as UTF-8", line(CLIResponse{.v = 1, .ok = true, .title = "\u00e9t\u00e9"}),
         "{\"v\":1,\"ok\":true,\"title\":\"\u00e9t\u00e9\"}\n"},
        {"failure", line(failureResponse(CLIErrorToken::notFound, "no pane w3")),
         "{\"v\":1,\"ok\":false,\"error\":\"not-found\",\"message\":\"no pane w3\"}\n"},
        {"request", *encodeLine(CLIRequest{.v = 1, .cmd = "browser.open", .url = "/x", .device = "iphone-15"}),
         "{\"v\":1,\"cmd\":\"browser.open\",\"url\":\"\\/x\",\"device\":\"iphone-15\"}\n"},
    };
    // The lines were already encoded while the table was built, so a failure to encode is reported
    // without the case name that the trace adds here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, c.expected);
    }
    // Text that is not UTF-8 (a pane's screen, a folder) arrives exactly.
    const CLIResponse bytes{.v = 1, .ok = true, .text = "\xff", .path = "/tmp/bad\xff"};
    EXPECT_EQ(decodeLine<CLIResponse>(*encodeLine(bytes), maxResponseBytes).value(), bytes);
}

TEST(CLILine, ResponsesRoundTripWithPanes) {
    // Optional fields set to false must come back as false, not as absent. The second pane has no
    // `fgProcess` and no `kind`, which shows that both may be missing from an entry.
    CLIResponse full{.v = 1,
                     .ok = true,
                     .error = "some-future-token",
                     .message = "m",
                     .pane = "p1",
                     .panes =
                         std::vector<CLIPaneInfo>{
                             {.id = "p1",
                              .title = "zsh",
                              .cwd = "~/src",
                              .agent = true,
                              .recovered = false,
                              .busy = true,
                              .fgProcess = "claude",
                              .kind = "terminal"},
                             {.id = "-", .title = "", .cwd = "/", .agent = false, .recovered = true, .busy = false}},
                     .text = "out",
                     .truncated = false,
                     .matched = "ok",
                     .done = true,
                     .exit = -2,
                     .method = "marks",
                     .url = "u",
                     .title = "t",
                     .path = "/tmp/s.png",
                     .handoff = false};
    auto back = decodeLine<CLIResponse>(line(full), maxResponseBytes);
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_EQ(*back, full);
    // `error` travels as plain text: a response with a token this build does not know still
    // decodes, and only the lookup of the token finds nothing. Decoding also accepts an error
    // beside `ok` true.
    EXPECT_EQ(errorTokenFromRaw(*back->error), std::nullopt);

    // One bad pane entry fails the whole response; it is not dropped from the list.
    struct Case {
        const char* name;
        std::string json;
    } broken[] = {
        {"pane entry missing busy", R"({"v":1,"ok":true,"panes":[{"id":"a","title":"","cwd":"","agent":false,"recovered":false}]})"},
        {"panes not an array", R"({"v":1,"ok":true,"panes":{}})"},
        {"pane entry not an object", R"({"v":1,"ok":true,"panes":["a"]})"},
        {"ok missing", R"({"v":1})"},
        {"exit fractional", R"({"v":1,"ok":true,"exit":0.5})"},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeLine<CLIResponse>(c.json + "\n", maxResponseBytes));
    }
}

TEST(CLILine, ServerRefusesMalformedAndOtherVersions) {
    // Decoding alone lets any version through, so the version is checked in acceptRequestLine: 0
    // is refused just like 2. Framing and JSON failures share the one token "malformed".
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> token;  // none: accepted
    } cases[] = {
        {"good", "{\"v\":1,\"cmd\":\"list\"}\n", std::nullopt},
        {"version 2", "{\"v\":2,\"cmd\":\"list\"}\n", "version-mismatch"},
        {"version 0", "{\"v\":0,\"cmd\":\"list\"}\n", "version-mismatch"},
        {"no line feed", "{\"v\":1,\"cmd\":\"list\"}", "malformed"},
        {"oversize", requestOfSize(65537), "malformed"},
        {"cmd missing", "{\"v\":1}\n", "malformed"},
        // The parser's message quotes the bad bytes; the answer must still encode.
        {"not UTF-8", "\xff\xfe\x80\n", "malformed"},
        {"not UTF-8 inside a string", "{\"v\":1,\"cmd\":\"\xc3\x28\"}\n", "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = acceptRequestLine(c.bytes);
        // A request is present exactly when the line was accepted; otherwise the refusal is filled
        // in and ready to send.
        EXPECT_EQ(got.request.has_value(), !c.token.has_value());
        if (c.token) {
            EXPECT_FALSE(got.refusal.ok);
            // The refusal carries version 1 whatever version the client sent.
            EXPECT_EQ(got.refusal.v, 1);
            EXPECT_EQ(got.refusal.error, c.token);
            EXPECT_TRUE(got.refusal.message && !got.refusal.message->empty());
            EXPECT_TRUE(encodeLine(got.refusal)) << "the refusal cannot be sent";
        }
    }
}

TEST(CLILine, SocketPath) {
    // An empty setting counts as unset. Any other value is returned as it stands, so "~" is not
    // expanded.
    struct Case {
        const char* name;
        std::optional<std::string> configured;
        std::string expected;
    } cases[] = {
        {"unset", std::nullopt, "/data/tarnwick/cli.sock"},
        {"empty", "", "/data/tarnwick/cli.sock"},
        {"set", "/run/user/1000/tw.sock", "/run/user/1000/tw.sock"},
        {"relative, unchanged", "~/tw.sock", "~/tw.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarnwick::test::ScopedEnv env;
        // Fixes the base of the default path, so the expected "/data/tarnwick/cli.sock" does not
        // depend on the environment the tests run in.
        env.set("XDG_DATA_HOME", "/data");
        env.set("TARNWICK_CLI_SOCKET", c.configured);
        EXPECT_EQ(socketPath(), c.expected);
    }
}
