// Title reports type text the program chose back into its input.
#include <gtest/gtest.h>

#include <string>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {
namespace {

class ReplyDelegate : public TerminalDelegate {
public:
    bool trusted = false;
    std::string replies;
    void handle(Terminal&, TerminalEvent&& event) override {
        if (auto* e = std::get_if<events::Send>(&event)) replies.append(e->data.begin(), e->data.end());
    }
    bool isProcessTrusted(Terminal&) override { return trusted; }
};

TEST(TitleReportTrustTest, OnlyATrustedProcessGetsItsTitlesBack) {
    struct Case {
        const char* name;
        bool trusted;
        const char* reply;
    };
    const Case cases[] = {
        {"trusted", true, "\x1b]Licon\x1b\\\x1b]lrm -rf ~\x1b\\"},
        {"untrusted", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyDelegate d;
        d.trusted = c.trusted;
        Terminal t(&d, TerminalOptions{});
        t.feed("\x1b]1;icon\x07\x1b]2;rm -rf ~\x07\x1b[20t\x1b[21t");
        EXPECT_EQ(d.replies, c.reply);
        // The stack operations of the same family are not reports.
        t.feed("\x1b[22;0t\x1b]2;other\x07\x1b[23;0t");
        EXPECT_EQ(t.terminalTitle, "rm -rf ~");
    }
}

}  // namespace
}  // namespace ansiloom
