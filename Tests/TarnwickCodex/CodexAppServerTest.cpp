/*
 * Feeds raw JSON messages to CodexAppServer::observe and compares the outcome with the one-line
 * text from describe(), so a single string covers the kind, the ids and the optional fields at
 * once. An empty optional means that the message yields no observation. The id rules that show up
 * there through approvals are then tested directly on idString, and the method names on
 * methodFromRaw and rawValue. The tests share no state.
 */
#include "Tarnwick/Core/Codex/Client/CodexAppServer.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(CodexAppServer, Observe) {
    struct Case {
        const char* name;
        std::string message;
        std::optional<std::string> expected;  // describe() of the observation
    };
    // A dash in the expected text marks a field that is absent or unusable. A startedAtMs of 1.5
    // gives at=- but keeps the approval, whereas an id of 7.5 drops the whole message, because an
    // approval is reported only with a usable id. A command list keeps just its strings, so
    // ["git","push",3] becomes target=git push.
    const Case cases[] = {
        {"no quoted method word", R"({"methodx":"thread/started","params":{"threadId":"t"}})", std::nullopt},
        {"response", R"({"id":1,"result":{"thread":{"id":"t"}}})", std::nullopt},
        {"not JSON", R"({"method": )", std::nullopt},
        {"unknown method", R"({"method":"thread/archived","params":{"threadId":"t"}})", std::nullopt},
        {"started from the thread object", R"({"method":"thread/started","params":{"thread":{"id":"t1"}}})",
         "started t1"},
        {"threadId wins", R"({"method":"thread/started","params":{"threadId":"t2","thread":{"id":"t1"}}})",
         "started t2"},
        {"started without id", R"({"method":"thread/started","params":{}})", std::nullopt},
        {"closed", R"({"method":"thread/closed","params":{"threadId":"t"}})", "closed t"},
        {"status with flags", R"({"method":"thread/status/changed","params":{"threadId":"t","status":)"
                              R"({"type":"active","activeFlags":["waitingOnApproval",3]}}})",
         "status t active +waitingOnApproval"},
        {"status of an unknown type", R"({"method":"thread/status/changed","params":{"threadId":"t","status":)"
                                      R"({"type":"paused"}}})",
         "status t unknown(paused)"},
        {"status without type", R"({"method":"thread/status/changed","params":{"threadId":"t","status":{}}})",
         std::nullopt},
        {"status not an object", R"({"method":"thread/status/changed","params":{"threadId":"t","status":"idle"}})",
         std::nullopt},
        {"turn started", R"({"method":"turn/started","params":{"threadId":"t"}})", std::nullopt},
        {"approval, integer id", R"({"id":7,"method":"item/commandExecution/requestApproval","params":)"
                                 R"({"threadId":"t","command":["git","push",3],"cwd":"/w","startedAtMs":12}})",
         "approval t id=7 kind=item/commandExecution/requestApproval target=git push cwd=/w at=12"},
        {"approval, string id", R"({"id":"7","method":"item/fileChange/requestApproval","params":{}})",
         "approval - id=7 kind=item/fileChange/requestApproval target=- cwd=- at=-"},
        {"approval, 7.0", R"({"id":7.0,"method":"item/permissions/requestApproval","params":{"command":"ls"}})",
         "approval - id=7 kind=item/permissions/requestApproval target=ls cwd=- at=-"},
        {"approval, 7.5", R"({"id":7.5,"method":"item/applyPatch/requestApproval","params":{}})", std::nullopt},
        {"approval, no id", R"({"method":"item/applyPatch/requestApproval","params":{}})", std::nullopt},
        {"approval, fractional start", R"({"id":1,"method":"item/fileChange/requestApproval","params":)"
                                       R"({"startedAtMs":1.5}})",
         "approval - id=1 kind=item/fileChange/requestApproval target=- cwd=- at=-"},
        {"resolved without thread", R"({"method":"serverRequest/resolved","params":{"requestId":9}})",
         "resolved - id=9"},
        {"resolved without request id", R"({"method":"serverRequest/resolved","params":{"threadId":"t"}})",
         std::nullopt},
        {"params not an object", R"({"method":"thread/started","params":[1]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto observation = CodexAppServer::observe(c.message);
        // describe() is reached only when there is an observation to dereference. Wrapping its
        // text in std::optional gives both branches one type, so a missing observation and an
        // unwanted one fail through the same comparison.
        EXPECT_EQ(observation ? std::optional(describe(*observation)) : std::nullopt, c.expected);
    }
}

// The integer 7, the string "7" and the double 7.0 all give the text 7, so ids compare equal
// however the JSON spelled them.
TEST(CodexAppServer, IdString) {
    using json = nlohmann::json;
    struct Case {
        const char* name;
        json id;
        std::optional<std::string> expected;
    };
    // 1e19 is a whole number but lies above the int64 maximum of about 9.2e18, so it is refused
    // rather than converted. 7.5 is refused rather than rounded.
    const Case cases[] = {
        {"integer", 7, "7"},
        {"negative", -3, "-3"},
        {"string", "7", "7"},
        {"integral double", 7.0, "7"},
        {"fraction", 7.5, std::nullopt},
        {"beyond int64", 1e19, std::nullopt},
        {"object", json::object(), std::nullopt},
        {"null", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexAppServer::idString(&c.id), c.expected);
    }
    // A null pointer is a separate case from the JSON null in the table; both give no id.
    EXPECT_EQ(CodexAppServer::idString(nullptr), std::nullopt);
}

TEST(CodexAppServer, MethodRawValuesRoundTrip) {
    for (auto raw : {"thread/started", "thread/status/changed", "item/applyPatch/requestApproval"}) {
        auto method = CodexAppServer::methodFromRaw(raw);
        // Ends the test here for an unknown name, before the next line dereferences an empty
        // optional.
        ASSERT_TRUE(method);
        EXPECT_EQ(CodexAppServer::rawValue(*method), raw);
    }
    // This is a proper prefix of thread/started, so it shows that the whole name has to match.
    EXPECT_FALSE(CodexAppServer::methodFromRaw("thread/start"));
}

}  // namespace
}  // namespace tarnwick
