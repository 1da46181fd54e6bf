// Relay messages: exact types, the ICE optionals written as null, the
// 32-bit line index.
#include <gtest/gtest.h>

#include "TarnwickRemoteKit/SignalMessage.h"

using namespace tarnwick::remotekit;

TEST(SignalMessageTest, ReadsOrFails) {
    using M = SignalMessage;
    // An empty expected value means decode has to fail. Otherwise the decoded message must compare
    // equal, optionals included.
    struct Case {
        const char* json;
        std::optional<SignalMessage> expected;
    };
    // The line index must fit a signed 32-bit integer: -1 is accepted, while 2147483648, one above
    // the maximum 2147483647, fails the whole message instead of wrapping. Extra keys, such as the
    // role on reset, are ignored. Type names are case-sensitive, so "Offer" fails even with its
    // sdp present.
    const Case cases[] = {
        {R"({"type":"waiting"})", M{M::Waiting{}}},
        {R"({"type":"reset","role":"x"})", M{M::Reset{}}},
        {R"({"type":"ice","candidate":"c"})", M{M::Ice{.candidate = "c"}}},
        {R"({"type":"ice","candidate":"c","sdpMid":"0","sdpMLineIndex":0})",
         M{M::Ice{.candidate = "c", .sdpMid = "0", .sdpMLineIndex = 0}}},
        {R"({"type":"ice","candidate":"c","sdpMLineIndex":-1})", M{M::Ice{.candidate = "c", .sdpMLineIndex = -1}}},
        {R"({"type":"ice","candidate":"c","sdpMLineIndex":2147483648})", std::nullopt},
        {R"({"type":"ice","candidate":"c","sdpMLineIndex":"0"})", std::nullopt},
        {R"({"type":"ice","candidate":"c","sdpMid":0})", std::nullopt},
        {R"({"type":"ice"})", std::nullopt},
        {R"({"type":"offer"})", std::nullopt},
        {R"({"type":"peer-left"})", std::nullopt},
        {R"({"type":"peer-joined","role":"viewer"})", M{M::PeerJoined{.role = "viewer"}}},
        {R"({"role":"viewer"})", std::nullopt},
        {R"({"type":"Offer","sdp":"s"})", std::nullopt},
        {R"({"type":"bye"})", std::nullopt},
        {R"({"type":1})", std::nullopt},
        {R"("waiting")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto m = SignalMessage::decode(c.json);
        // Stops the test on a mismatch, so that neither side is dereferenced while empty below.
        ASSERT_EQ(m.hasValue(), c.expected.has_value());
        if (m) {
            EXPECT_EQ(*m, *c.expected);
        }
    }
}

TEST(SignalMessageTest, WritesIceOptionalsAsNullAndReadsBackEqual) {
    using M = SignalMessage;
    // Compared as exact text, so the order of the keys counts as well as the explicit nulls.
    EXPECT_EQ(*M{M::Ice{.candidate = "c"}}.encode(),
              R"({"type":"ice","candidate":"c","sdpMid":null,"sdpMLineIndex":null})");
    EXPECT_EQ(*M{M::Waiting{}}.encode(), R"({"type":"waiting"})");
    // The empty sdp and the empty sdpMid have to come back as present values, and the line break
    // in the offer has to survive JSON escaping.
    for (const M& m : {M{M::Offer{.sdp = "v=0\r\n"}}, M{M::Answer{.sdp = ""}}, M{M::PeerLeft{.role = "viewer"}},
                       M{M::Ice{.candidate = "c", .sdpMid = "", .sdpMLineIndex = std::nullopt}}, M{M::Reset{}}})
        EXPECT_EQ(*M::decode(*m.encode()), m);
    // An absent optional differs from an empty or zero one.
    EXPECT_NE((M{M::Ice{.candidate = "c", .sdpMid = ""}}), (M{M::Ice{.candidate = "c"}}));
}
