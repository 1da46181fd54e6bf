#include "Tarnwick/Core/TestDriver/TestDriver.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using nlohmann::json;

TEST(TestDriverTest, DispatchesOnExactNamesAndRefusesBadRequests) {
    TestDriver driver;
    driver.registerCommand("panes", [](const json&) { return json{{"panes", json::array()}}; });
    driver.registerCommand("echo", [](const json& r) { return json{{"text", driverfield::string(r, "text").value_or("-")}}; });
    struct Case {
        const char* request;
        json expected;
    };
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

TEST(TestDriverTest, RepliesAreOneLineAndNeverFail) {
    EXPECT_EQ(TestDriver::encodeReply({{"ok", true}}), "{\"ok\":true}\n");
    EXPECT_EQ(TestDriver::encodeReply({{"text", "a\nb"}}), "{\"text\":\"a\\nb\"}\n");
    // A string that is not UTF-8 cannot be serialised.
    EXPECT_EQ(TestDriver::encodeReply({{"text", std::string("\xff\xfe")}}), "{}\n");
}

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
