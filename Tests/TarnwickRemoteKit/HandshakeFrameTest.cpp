// Handshake frames: exact kinds, every value required, extra keys ignored.
#include <gtest/gtest.h>

#include "TarnwickRemoteKit/HandshakeFrame.h"

using namespace tarnwick::remotekit;

TEST(HandshakeFrameTest, ReadsOrFails) {
    const std::string device = R"({"deviceId":"d","publicKey":"AQID","name":"n","model":"m"})";
    struct Case {
        std::string json;
        bool reads;
    };
    const Case cases[] = {
        {R"({"kind":"challenge","hostNonce":"h","reason":"revoked"})", true},
        {R"({"kind":"Challenge","hostNonce":"h"})", false},
        {R"({"kind":"register_request","device":)" + device + R"(,"viewerNonce":"v","secretProof":"p"})", false},
        {R"({"kind":"register-request","device":)" + device + R"(,"viewerNonce":"v","secretProof":"p"})", true},
        {R"({"kind":"register-request","device":)" + device + R"(,"viewerNonce":"v"})", false},
        {R"({"kind":"register-request","device":{"deviceId":"d","publicKey":"AQID","name":"n"},)"
         R"("viewerNonce":"v","secretProof":"p"})",
         false},
        {R"({"kind":"auth-request","deviceId":"d","viewerNonce":"v","signature":"AQID"})", true},
        {R"({"kind":"auth-request","deviceId":"d","viewerNonce":"v","signature":"not base64!"})", false},
        {R"({"kind":"auth-request","deviceId":"d","viewerNonce":"v","signature":null})", false},
        {R"({"kind":"denied","reason":"unavailable"})", true},
        {R"({"kind":"denied","reason":"Revoked"})", false},
        {R"({"kind":"pending-approval","hostNonce":"x","reason":1})", true},
        {R"({"hostNonce":"h"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(HandshakeFrame::decode(c.json).hasValue(), c.reads);
    }
}

TEST(HandshakeFrameTest, WritesInOrderAndReadsBackEqual) {
    EXPECT_EQ(*HandshakeFrame{HandshakeFrame::PendingApproval{}}.encode(), R"({"kind":"pending-approval"})");
    Bytes signature(64);
    for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<std::uint8_t>(i * 7);
    HandshakeFrame accepted{HandshakeFrame::Accepted{.hostSignature = signature, .hostName = "Mac"}};
    auto text = accepted.encode();
    ASSERT_TRUE(text);
    auto object = nlohmann::json::parse(*text);
    EXPECT_EQ(object["hostSignature"].get<std::string>().size(), 88u);
    EXPECT_EQ(*HandshakeFrame::decode(*text), accepted);

    HandshakeFrame reg{
        HandshakeFrame::RegisterRequest{.device = {.deviceId = "d", .publicKey = {4, 5}, .name = "n", .model = "m"},
                                        .viewerNonce = "v",
                                        .secretProof = "p"}};
    EXPECT_EQ(*reg.encode(),
              R"({"kind":"register-request","device":{"deviceId":"d","publicKey":"BAU=","name":"n","model":"m"},)"
              R"("viewerNonce":"v","secretProof":"p"})");
    EXPECT_EQ(*HandshakeFrame::decode(*reg.encode()), reg);
}
