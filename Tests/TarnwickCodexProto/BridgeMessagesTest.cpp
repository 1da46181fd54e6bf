#include "TarnwickCodexProto/BridgeMessages.h"

#include <gtest/gtest.h>

#include "WebSocketTestSupport.h"

using namespace tarnwick::codexproto;
using nlohmann::json;

TEST(BridgeIdKey, NumbersAndStringsNeverCollide) {
    struct Case {
        std::string_view name;
        json id;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"integer", 5, "n:5"},
        {"integral float", 5.0, "n:5"},
        {"negative", -3, "n:-3"},
        {"large unsigned", 18446744073709551615ull, "n:18446744073709551615"},
        {"string that looks like a number", "5", "s:5"},
        {"empty string", "", "s:"},
        {"fraction", 5.5, std::nullopt},
        {"boolean", true, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"object", json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idKey(c.id), c.expected);
    }
}

TEST(BridgeValidQuestions, RequestMode) {
    auto records = validQuestions(json::parse(R"([
        {"id":"q1","header":"Pick","question":"Which?","options":[{"label":"A","description":"first"},{"label":"B","description":7}]},
        {"id":"q2","question":"  Free text  ","options":null}])"),
                                  QuestionMode::request);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0], json::parse(R"({"id":"q1","question":"Which?","header":"Pick",
        "options":[{"label":"A","description":"first"},{"label":"B"}]})"));
    EXPECT_EQ((*records)[1], json::parse(R"({"id":"q2","question":"  Free text  ","options":[]})"));
}

TEST(BridgeValidQuestions, MessageModeNumbersTheRecords) {
    auto records = validQuestions(json::parse(R"([{"title":"One?","options":["x","y"]},{"title":"Two?"}])"),
                                  QuestionMode::message);
    ASSERT_TRUE(records);
    EXPECT_EQ((*records)[0], json::parse(R"({"id":"0","question":"One?","options":[{"label":"x"},{"label":"y"}]})"));
    EXPECT_EQ((*records)[1], json::parse(R"({"id":"1","question":"Two?","options":[]})"));
}

TEST(BridgeValidQuestions, WholeListRejected) {
    json many = json::array();
    for (int i = 0; i < 33; ++i) many.push_back({{"id", "q" + std::to_string(i)}, {"question", "?"}});
    json thirtyTwo = many;
    thirtyTwo.erase(thirtyTwo.end() - 1);
    json manyOptions = json::array();
    for (int i = 0; i < 33; ++i) manyOptions.push_back({{"label", std::to_string(i)}});
    struct Case {
        std::string_view name;
        json value;
        QuestionMode mode;
        bool valid;
    };
    const Case cases[] = {
        {"33 items", many, QuestionMode::request, false},
        {"32 items", thirtyTwo, QuestionMode::request, true},
        {"empty list", json::array(), QuestionMode::request, false},
        {"not a list", json::object(), QuestionMode::request, false},
        {"secret", json::parse(R"([{"id":"a","question":"pw?","isSecret":true}])"), QuestionMode::request, false},
        {"isSecret false", json::parse(R"([{"id":"a","question":"q?","isSecret":false}])"), QuestionMode::request, true},
        {"blank question", json::parse(R"([{"id":"a","question":" \n "}])"), QuestionMode::request, false},
        {"duplicate ids", json::parse(R"([{"id":"a","question":"1"},{"id":"a","question":"2"}])"), QuestionMode::request,
         false},
        {"missing id", json::parse(R"([{"question":"1"}])"), QuestionMode::request, false},
        {"option without label", json::parse(R"([{"id":"a","question":"1","options":[{"description":"d"}]}])"),
         QuestionMode::request, false},
        {"empty option object", json::parse(R"([{"id":"a","question":"1","options":[{}]}])"), QuestionMode::request,
         false},
        {"empty label", json::parse(R"([{"id":"a","question":"1","options":[{"label":""}]}])"), QuestionMode::request,
         false},
        {"33 options", json{{{"id", "a"}, {"question", "1"}, {"options", manyOptions}}}, QuestionMode::request, false},
        {"string options in request mode", json::parse(R"([{"id":"a","question":"1","options":["x"]}])"),
         QuestionMode::request, false},
        {"object options in message mode", json::parse(R"([{"title":"1","options":[{"label":"x"}]}])"),
         QuestionMode::message, false},
        {"question key in message mode", json::parse(R"([{"question":"1"}])"), QuestionMode::message, false},
        {"32,768-byte question", json{{{"id", "a"}, {"question", std::string(0x8000, 'q')}}}, QuestionMode::request,
         true},
        {"32,769-byte question", json{{{"id", "a"}, {"question", std::string(0x8001, 'q')}}}, QuestionMode::request,
         false},
        {"records of 60,000 bytes of JSON",
         json{{{"id", "a"}, {"question", std::string(30000, 'q')}}, {{"id", "b"}, {"question", std::string(29950, 'q')}}},
         QuestionMode::request, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validQuestions(c.value, c.mode).has_value(), c.valid);
    }
}

TEST(BridgeAnswerPrefix, QuotesAtMost512BytesOfWholeCharacters) {
    EXPECT_EQ(answerPrefix("Which\nfile?\r"), "> Which file? \n\n");
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // 600 bytes
    const std::string prefix = answerPrefix("a" + accents);
    // "a" and 255 whole characters = 511 bytes; the 512th byte would cut one.
    EXPECT_EQ(prefix.size(), 2 + 511 + 2);
    EXPECT_EQ(answerPrefix(std::string(600, 'x')), "> " + std::string(512, 'x') + "\n\n");
}

TEST(BridgeRepliedQuestions, ReplyBlocks) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::optional<std::vector<std::string>> expected;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {"block", R"(hi <send_user_message_question_reply>[{"question":"Q1","answer":"a"},{"question":"Q2"}]</send_user_message_question_reply>)",
         V{"Q1", "Q2"}},
        {"no closing tag", R"(<send_user_message_question_reply>[{"question":"Q1"}])", std::nullopt},
        {"not JSON", "<send_user_message_question_reply>nope</send_user_message_question_reply>", std::nullopt},
        {"empty list", "<send_user_message_question_reply>[]</send_user_message_question_reply>", V{}},
        {"no block", "plain text", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repliedQuestions(c.text), c.expected);
    }
}

TEST(BridgeNotSteerable, AnyLetterCaseAnywhereInTheError) {
    EXPECT_TRUE(isNotSteerable(json::parse(R"({"code":-32600,"message":"x","data":{"kind":"NotSteerable"}})")));
    EXPECT_TRUE(isNotSteerable(json::parse(R"({"message":"Turn is NOT STEERABLE right now"})")));
    EXPECT_FALSE(isNotSteerable(json::parse(R"({"message":"expected turn mismatch"})")));
}

TEST(BridgeClientFrame, LengthFormsAndMask) {
    const std::array<std::uint8_t, 4> key{0x11, 0x22, 0x33, 0x44};
    struct Case {
        std::string_view name;
        std::size_t size;
        std::string head;
    };
    const Case cases[] = {
        {"125 bytes", 125, "\x81\xFD"},
        {"126 bytes", 126, std::string("\x81\xFE\x00\x7E", 4)},
        {"200 bytes", 200, std::string("\x81\xFE\x00\xC8", 4)},
        {"65,535 bytes", 65535, std::string("\x81\xFE\xFF\xFF", 4)},
        {"65,536 bytes", 65536, std::string("\x81\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string payload(c.size, 'j');
        const std::string frame = clientFrame(payload, key);
        EXPECT_EQ(frame.substr(0, c.head.size()), c.head);
        EXPECT_EQ(frame.substr(c.head.size(), 4), "\x11\x22\x33\x44");
        EXPECT_EQ(codextest::unmaskSingleFrame(frame), payload);
    }
    // Random keys: still one frame that unmasks to the payload.
    EXPECT_EQ(codextest::unmaskSingleFrame(clientFrame(R"({"id":1})")), R"({"id":1})");
}

TEST(BridgeUUID, UpperCaseVersion4) {
    const std::string a = newUUID();
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, newUUID());
    for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << a;
}
