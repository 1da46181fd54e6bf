// What a program may do without the host's trust: report its folder and
// document. What it may not: read back text it did not write (its titles,
// typed back as input, screen checksums, the clipboard).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal&) override {
        return std::vector<std::uint8_t>{'h', 'i'};
    }
};

TEST(TrustDecisionsTest, OnlyReadsBackNeedTrust) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view untrustedReply, trustedReply;
        std::optional<std::string> directory = std::nullopt, document = std::nullopt;  // either way
    };
    const Case cases[] = {
        {"folder report", "\x1b]7;file://host/tmp\x07", "", "", "file://host/tmp"},
        {"document report", "\x1b]6;file://host/tmp/a.txt\x07", "", "", std::nullopt, "file://host/tmp/a.txt"},
        {"icon title report", "\x1b]1;icon\x07\x1b[20t", "", "\x1b]Licon\x1b\\"},
        {"window title report", "\x1b]2;rm -rf ~\x07\x1b[21t", "", "\x1b]lrm -rf ~\x1b\\"},
        {"rectangle checksum", "A\x1b[4;1;1;1;1;1*y", "\x1bP4!~0000\x1b\\", "\x1bP4!~0041\x1b\\"},
        {"clipboard read", "\x1b]52;c;?\x07", "", "\x1b]52;c;aGk=\x1b\\"},
        // The stack operations of the title family report nothing.
        {"title stack", "\x1b]2;a\x07\x1b[22;0t\x1b]2;b\x07\x1b[23;0t", "", ""},
    };
    for (const auto& c : cases) {
        for (const bool trusted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (trusted ? ", trusted" : ", untrusted"));
            ReplyDelegate d;
            d.trusted = trusted;
            Terminal t(&d, TerminalOptions{});
            t.feed(c.input);
            EXPECT_EQ(d.replies, trusted ? c.trustedReply : c.untrustedReply);
            EXPECT_EQ(t.hostCurrentDirectory, c.directory);
            EXPECT_EQ(t.hostCurrentDocument, c.document);
        }
    }
}

}  // namespace
}  // namespace ansiloom
