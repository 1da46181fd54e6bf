// The DICT client against a fake server on loopback: definitions with their
// dot-stuffing undone, a word no database has, a server that refuses, says
// nothing or says too much, no server at all, and words made safe to send.
#include "Tarnwick/Core/Dictionary/DictClient.h"

#include <gtest/gtest.h>

#include "KeeperTestSupport.h"
#include "Support/FakeDictServer.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// The flag tells an answer with no definitions, which is how failures are reported, from no answer
// at all.
struct Answer {
    bool came = false;
    std::vector<DictDefinition> definitions;
};

// Turns the callback into a plain return value by running the event loop until the answer is in.
// The callback writes to a local variable by reference, so the wait has to come before the return.
Answer lookUp(DictClient& client, const std::string& word) {
    Answer answer;
    client.define(word, [&](std::vector<DictDefinition> d) {
        EXPECT_FALSE(answer.came) << "answered twice";
        answer.came = true;
        answer.definitions = std::move(d);
    });
    EXPECT_TRUE(keepertest::pumpUntil([&] { return answer.came; }));
    return answer;
}

TEST(DictClientTest, RepliesAndFailures) {
    // The text alone is as long as the limit, so the status lines around it push the reply over.
    // The reply is otherwise well formed, which leaves its size as the reason for getting no
    // definitions.
    const std::string huge = "150 1 definitions retrieved\r\n151 \"big\" wn \"WordNet\"\r\n" +
                             std::string(DictClient::maxReplyBytes, 'x') + "\r\n.\r\n250 ok\r\n";
    struct Case {
        const char* name;
        std::string banner;
        std::string word;
        std::string reply;  // empty: the server has none for the word
        std::vector<DictDefinition> expected;
    } cases[] = {
        {"a definition, its dot-stuffing undone",
         "",
         "hello",
         test::FakeDictServer::definition("hello", "hello\r\n    n 1: a greeting\r\n..dotted\r\n"),
         {{"wn", "hello\n    n 1: a greeting\n.dotted"}}},
        {"two databases",
         "",
         "tea",
         "150 2 definitions retrieved\r\n151 \"tea\" wn \"WordNet\"\r\ntea\r\n.\r\n151 \"tea\" gcide "
         "\"GCIDE\"\r\nTea\r\n"
         ".\r\n250 ok\r\n",
         {{"wn", "tea"}, {"gcide", "Tea"}}},
        {"no database knows the word", "", "zzyzx", "", {}},
        {"the server turns the client away", "530 access denied\r\n", "hello", "", {}},
        {"a reply past its bound", "", "big", huge, {}},
    };
    // In the first case the doubled dot of "..dotted" becomes a single one, since a line with a
    // lone dot ends the text. Line ends turn into plain "\n" and the last one is dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeDictServer server;
        // An empty banner in the table keeps the fake server's own greeting.
        if (!c.banner.empty()) server.banner = c.banner;
        if (!c.reply.empty()) server.replies[c.word] = c.reply;
        DictClient client({.port = server.port()});
        EXPECT_EQ(lookUp(client, c.word).definitions, c.expected);
    }
}

TEST(DictClientTest, NoServerOrASilentOneGivesNothing) {
    quint16 closedPort = 0;
    {
        test::FakeDictServer gone;
        // The port was in use a moment ago and its server is gone at the end of this block, so
        // connecting to it finds no listener.
        closedPort = gone.port();
    }
    DictClient none({.port = closedPort});
    EXPECT_TRUE(lookUp(none, "hello").definitions.empty());

    test::FakeDictServer silent;
    silent.silent = true;
    // The short timeout is what ends this lookup, as the server never replies.
    DictClient waiting({.port = silent.port(), .timeout = 200ms});
    EXPECT_TRUE(lookUp(waiting, "hello").definitions.empty());
}

// Line breaks must go because a command ends at one: the text "ice\r\nQUIT" would otherwise reach
// the server as two commands. Quotes and backslashes would end or alter the quoted argument. A
// word with nothing left gives no value instead of an empty pair of quotes.
TEST(DictClientTest, WordsAreSentAsOneQuotedArgument) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> quoted;
    } cases[] = {
        {"plain", "hello", "\"hello\""},
        {"spaces kept inside, trimmed outside", "  ice cream ", "\"ice cream\""},
        {"quotes, backslashes and line breaks dropped", "a\"b\\c\r\nDEFINE", "\"abcDEFINE\""},
        {"nothing left", " \r\n\"", std::nullopt},
        {"bounded", std::string(1000, 'w'), "\"" + std::string(DictClient::maxWordBytes, 'w') + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dictQuotedWord(c.text), c.quoted);
    }
    // The server sees the one command, and an empty word asks nothing.
    test::FakeDictServer server;
    DictClient client({.port = server.port()});
    lookUp(client, "ice\r\nQUIT");
    EXPECT_EQ(server.commands, std::vector<std::string>{"DEFINE ! \"iceQUIT\""});
    // lookUp still expects its callback here, so an empty word is answered without a command being
    // sent, and the count stays at one.
    lookUp(client, "\r\n");
    EXPECT_EQ(server.commands.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
