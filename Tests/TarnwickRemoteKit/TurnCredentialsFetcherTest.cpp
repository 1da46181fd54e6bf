// The TURN fetch against a loopback HTTP stand-in: the request it makes,
// the STUN-only fallback, and the cache on a clock moved by hand.
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "TarnwickRemoteKit/Net/TurnCredentialsFetcher.h"

using namespace tarnwick::remotekit;
using net::TurnCredentialsFetcher;
using remotetest::httpResponse;
using remotetest::ManualClock;
using remotetest::RawHttpServer;
using remotetest::waitFor;

namespace {

const std::string secret = "0123456789abcdef0123456789abcdef";

// The pairing URL has the ws scheme, yet the fetcher has to turn it into a plain HTTP request to
// the same host and port.
PairingPayload payloadFor(quint16 port) {
    return PairingPayload{.v = 1, .u = "ws://127.0.0.1:" + std::to_string(port), .s = secret, .n = {}, .k = {}};
}

// Makes the asynchronous fetch look like a plain call by running the event loop until the callback
// has delivered. If it never does, the expectation fails and the result is an empty list.
std::vector<IceServer> fetchNow(TurnCredentialsFetcher& fetcher, const PairingPayload& payload, bool useCache,
                                double timeout = 5) {
    std::optional<std::vector<IceServer>> result;
    fetcher.fetch(payload, useCache, timeout, [&](std::vector<IceServer> s) { result = std::move(s); });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    return result.value_or(std::vector<IceServer>{});
}

// What turnBody has to parse to: a single string under urls becomes a list of one.
const IceServer turnServer{.urls = {"turn:t:3478"}, .username = "u", .credential = "c"};
const std::string turnBody = R"({"iceServers":[{"urls":"turn:t:3478","username":"u","credential":"c"}]})";

}  // namespace

TEST(TurnCredentialsFetcherTest, AnswersOrFallsBackToStunOnly) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::vector<IceServer> expected;
    };
    const auto& stun = IceDefaults::stunOnly();
    // Whatever goes wrong, the caller gets the same usable list. The 401 and 500 cases carry a
    // valid body, which shows that the status decides before the content does. A stunOnly flag
    // does not override the servers listed beside it.
    const Case cases[] = {
        {"urls as one string", 200, turnBody, {turnServer}},
        {"stunOnly flag beside a list",
         200,
         R"({"iceServers":[{"urls":["stun:a"]}],"stunOnly":true})",
         {IceServer{.urls = {"stun:a"}}}},
        {"empty list", 200, R"({"iceServers":[]})", stun},
        {"401", 401, turnBody, stun},
        {"500", 500, turnBody, stun},
        {"not JSON", 200, "<html>", stun},
        {"server without urls", 200, R"({"iceServers":[{"username":"u"}]})", stun},
        {"urls a number", 200, R"({"iceServers":[{"urls":7}]})", stun},
        {"oversized body", 200, R"({"iceServers":[{"urls":")" + std::string(100000, 'x') + R"("}]})", stun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([&](const auto&) { return httpResponse(c.status, c.body); });
        // A new fetcher for each case, so no list from an earlier one can be reused.
        TurnCredentialsFetcher fetcher;
        EXPECT_EQ(fetchNow(fetcher, payloadFor(server.port()), false), c.expected);
        // One request even where the answer is an error: a failed fetch is not repeated.
        ASSERT_EQ(server.requests.size(), 1u);
        const auto& request = server.requests[0];
        // The path names the session by an ID derived from the secret, while the secret itself
        // travels in the Authorization header.
        EXPECT_TRUE(request.head.starts_with("POST /v1/term/" + Pairing::deriveSessionId(secret) +
                                             "/turn-credentials HTTP/1.1\r\n"))
            << request.head;
        EXPECT_EQ(request.header("Authorization"), "Bearer " + secret);
    }
}

TEST(TurnCredentialsFetcherTest, NoUrlOrNoAnswerGivesStunOnly) {
    TurnCredentialsFetcher fetcher;
    PairingPayload noUrl = payloadFor(1);
    // The space in the host makes the URL invalid. It replaces the whole URL, so the port given
    // above plays no part.
    noUrl.u = "ws://bad host";
    EXPECT_EQ(fetchNow(fetcher, noUrl, false), IceDefaults::stunOnly());

    RawHttpServer mute([](const auto&) { return std::string(); });
    // The short limit of 0.3 s ends the wait for a server that took the request but does not
    // answer.
    EXPECT_EQ(fetchNow(fetcher, payloadFor(mute.port()), false, 0.3), IceDefaults::stunOnly());
    EXPECT_EQ(mute.requests.size(), 1u);
}

TEST(TurnCredentialsFetcherTest, CacheHoldsFor300Seconds) {
    // The server's handler refers to this variable, so each assignment below changes the next
    // answer.
    std::string body = turnBody;
    RawHttpServer server([&](const auto&) { return httpResponse(200, body); });
    ManualClock clock;
    TurnCredentialsFetcher fetcher(&clock);
    const auto payload = payloadFor(server.port());

    EXPECT_EQ(fetchNow(fetcher, payload, true), std::vector<IceServer>{turnServer});
    // At 299 s the stored list still serves and the request count stays at 1. One second later, at
    // exactly 300 s, it has expired and a second request goes out.
    clock.advance(299);
    EXPECT_EQ(fetchNow(fetcher, payload, true), std::vector<IceServer>{turnServer});
    EXPECT_EQ(server.requests.size(), 1u);
    clock.advance(1);
    fetchNow(fetcher, payload, true);
    EXPECT_EQ(server.requests.size(), 2u);

    // An empty answer leaves the cached list; without the cache a request is
    // always made.
    body = R"({"iceServers":[]})";
    EXPECT_EQ(fetchNow(fetcher, payload, false), IceDefaults::stunOnly());
    EXPECT_EQ(fetchNow(fetcher, payload, true), std::vector<IceServer>{turnServer});
    // Only the fetch without the cache reached the server; the one after it was answered from the
    // list stored by the second request.
    EXPECT_EQ(server.requests.size(), 3u);

    // Drops the stored list, so the next fetch must ask, although the 300 s are not over, and gets
    // the empty answer that the cache had hidden.
    fetcher.invalidate();
    EXPECT_EQ(fetchNow(fetcher, payload, true), IceDefaults::stunOnly());
    EXPECT_EQ(server.requests.size(), 4u);

    // Expired and failing to refresh: the STUN-only list, not the old one.
    body = R"({"iceServers":[{"urls":"turn:new"}]})";
    EXPECT_EQ(fetchNow(fetcher, payload, false), std::vector<IceServer>{IceServer{.urls = {"turn:new"}}});
    clock.advance(300);
    body = "oops";
    EXPECT_EQ(fetchNow(fetcher, payload, true), IceDefaults::stunOnly());
}
