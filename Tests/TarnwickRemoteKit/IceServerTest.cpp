// The relay's ICE server list and the retry back-off.
#include <gtest/gtest.h>

#include "TarnwickRemoteKit/Backoff.h"
#include "TarnwickRemoteKit/IceServer.h"

using namespace tarnwick::remotekit;

TEST(IceServerTest, ResponseReadsUrlsAsListOrSingleString) {
    struct Case {
        const char* json;
        std::optional<std::vector<IceServer>> servers;
    };
    const Case cases[] = {
        {R"({"iceServers":[{"urls":"turn:t:3478","username":"u","credential":"c"}]})",
         std::vector<IceServer>{{.urls = {"turn:t:3478"}, .username = "u", .credential = "c"}}},
        {R"({"iceServers":[{"urls":["stun:a","turn:b"]}],"stunOnly":true})",
         std::vector<IceServer>{{.urls = {"stun:a", "turn:b"}}}},
        {R"({"iceServers":[]})", std::vector<IceServer>{}},
        {R"({"iceServers":[{"username":"u"}]})", std::nullopt},
        {R"({"iceServers":[{"urls":3}]})", std::nullopt},
        {R"({"iceServers":[{"urls":["a",3]}]})", std::nullopt},
        {R"({"iceServers":[{"urls":"a","username":5}]})", std::nullopt},
        {R"({"stunOnly":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = IceServersResponse::decode(c.json);
        ASSERT_EQ(r.hasValue(), c.servers.has_value());
        if (r) {
            EXPECT_EQ(r->iceServers, *c.servers);
        }
    }
}

TEST(IceServerTest, WritesOnlyPresentCredentials) {
    IceServer s{.urls = {"stun:s:1"}};
    EXPECT_EQ(s.toJson().dump(), R"({"urls":["stun:s:1"]})");
    EXPECT_EQ(*IceServer::fromJson(nlohmann::json::parse(s.toJson().dump())), s);
    ASSERT_EQ(IceDefaults::stunOnly().size(), 1u);
    EXPECT_TRUE(IceDefaults::stunOnly()[0].urls.at(0).starts_with("stun:"));
    EXPECT_FALSE(IceDefaults::stunOnly()[0].username);
}

TEST(BackoffTest, DoublesUpToTheCapUntilReset) {
    struct Case {
        double initial, cap;
        std::vector<double> delays;
    };
    const Case cases[] = {
        {1, 30, {1, 2, 4, 8, 16, 30, 30}},
        {5, 5, {5, 5, 5}},
        {0, 30, {0, 0, 0}},
        {50, 30, {50, 30, 30}},  // the first delay is the initial one even above the cap
    };
    for (const auto& c : cases) {
        Backoff b(c.initial, c.cap);
        for (int round = 0; round < 2; ++round) {
            for (double expected : c.delays) EXPECT_EQ(b.next(), expected) << c.initial << "/" << c.cap;
            b.reset();
        }
    }
}
