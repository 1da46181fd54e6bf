// Host and viewer control messages: what reads, what fails as a whole, and
// that what is written reads back equal.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "TarnwickRemoteKit/ControlMessage.h"
#include "TarnwickRemoteKit/InputMessage.h"

using namespace tarnwick::remotekit;

namespace {

struct DecodeCase {
    const char* name;
    const char* json;
    bool reads;
};

}  // namespace

TEST(ControlMessageTest, HostMessagesReadOrFailWhole) {
    const DecodeCase cases[] = {
        {"ghost-clear alone", R"({"kind":"ghost-clear"})", true},
        {"attached without cwd", R"({"kind":"attached","paneId":"p","cols":80,"rows":24,"title":"t"})", true},
        {"attached with null cwd", R"({"kind":"attached","paneId":"p","cols":80,"rows":24,"title":"t","cwd":null})",
         true},
        {"attached cwd of wrong type", R"({"kind":"attached","paneId":"p","cols":80,"rows":24,"title":"t","cwd":1})",
         false},
        {"cols as text", R"({"kind":"resize","cols":"80","rows":24})", false},
        {"cols past 64 bits", R"({"kind":"resize","cols":9223372036854775808,"rows":24})", false},
        {"cols as 80.0", R"({"kind":"resize","cols":80.0,"rows":24})", true},
        {"cols as 80.5", R"({"kind":"resize","cols":80.5,"rows":24})", false},
        {"detached unknown reason", R"({"kind":"detached","reason":"gone"})", false},
        {"detached known reason", R"({"kind":"detached","reason":"paneClosed"})", true},
        {"kind in another case", R"({"kind":"Hello","version":1,"hostName":"h","panes":[]})", false},
        {"no kind", R"({"version":1,"hostName":"h","panes":[]})", false},
        {"null kind", R"({"kind":null})", false},
        {"viewer kind to host", R"({"kind":"attach","paneId":"p","cols":1,"rows":1})", false},
        {"required key null", R"({"kind":"advice","text":null,"why":"w"})", false},
        {"secret-mode", R"({"kind":"secret-mode","on":true})", true},
        {"secret-mode on as 1", R"({"kind":"secret-mode","on":1})", false},
        {"chips", R"({"kind":"chips","chips":[{"id":"a","label":"A"}]})", true},
        {"chip without label", R"({"kind":"chips","chips":[{"id":"a"}]})", false},
        {"pane without unread fails hello",
         R"({"kind":"hello","version":1,"hostName":"h","panes":[{"id":"a","title":"t"}]})", false},
        {"pane icon of wrong type", R"({"kind":"panes","panes":[{"id":"a","title":"t","unread":false,"icon":3}]})",
         false},
        {"not an object", R"(["kind","hello"])", false},
        {"not JSON", R"({"kind":)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostMessage::decode(c.json).hasValue(), c.reads);
    }
}

TEST(ControlMessageTest, ViewerMessagesReadOrFailWhole) {
    const DecodeCase cases[] = {
        {"detach with a stray paneId", R"({"kind":"detach","paneId":"p"})", true},
        {"resize with a stray paneId", R"({"kind":"resize","paneId":"p","cols":3,"rows":4})", true},
        {"accept-ghost without mode", R"({"kind":"accept-ghost"})", false},
        {"accept-ghost word", R"({"kind":"accept-ghost","mode":"word"})", true},
        {"new-tab", R"({"kind":"new-tab"})", true},
        {"new_tab", R"({"kind":"new_tab"})", false},
        {"an input kind", R"({"kind":"text","text":"x"})", false},
        {"host-only kind", R"({"kind":"ghost-clear"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ViewerMessage::decode(c.json).hasValue(), c.reads);
    }
    auto resize = ViewerMessage::decode(R"({"kind":"resize","paneId":"p","cols":3,"rows":4})");
    ASSERT_TRUE(resize);
    EXPECT_EQ(resize->value, ViewerMessage::Value(ViewerMessage::Resize{.cols = 3, .rows = 4}));
}

TEST(ControlMessageTest, PaneObjectFillsDefaultsFromTheAgent) {
    auto plain = HostMessage::decode(R"({"kind":"panes","panes":[{"id":"a","title":"t","unread":true}]})");
    ASSERT_TRUE(plain);
    const auto& pane = std::get<HostMessage::Panes>(plain->value).panes.at(0);
    EXPECT_EQ(pane, (RemotePaneInfo{
                        .id = "a", .title = "t", .icon = "terminal", .agentActivity = "inactive", .unread = true}));

    struct Case {
        const char* agent;
        const char* icon;
        const char* activity;
    };
    for (const Case& c :
         {Case{R"("codex")", "agent", "logo"}, Case{R"("")", "agent", "logo"}, Case{"null", "terminal", "inactive"}}) {
        SCOPED_TRACE(c.agent);
        auto m = HostMessage::decode(std::string(R"({"kind":"panes","panes":[{"id":"a","title":"t","unread":false,)") +
                                     R"("agent":)" + c.agent + "}]}");
        ASSERT_TRUE(m);
        const auto& p = std::get<HostMessage::Panes>(m->value).panes.at(0);
        EXPECT_EQ(p.icon, c.icon);
        EXPECT_EQ(p.agentActivity, c.activity);
        EXPECT_EQ(p.agentPresentationRevision, 0);
    }
}

TEST(ControlMessageTest, WritingLeavesAbsentValuesOutAndReadsBackEqual) {
    EXPECT_EQ(*HostMessage{HostMessage::GhostClear{}}.encode(), R"({"kind":"ghost-clear"})");
    EXPECT_EQ(*ViewerMessage{ViewerMessage::Dismiss{}}.encode(), R"({"kind":"dismiss"})");
    const HostMessage attached{HostMessage::Attached{.paneId = "p", .cols = 80, .rows = 24, .title = "t"}};
    EXPECT_EQ(*attached.encode(), R"({"kind":"attached","paneId":"p","cols":80,"rows":24,"title":"t"})");

    RemotePaneInfo full{.id = "id",
                        .title = "title",
                        .cwd = "/w",
                        .branch = "main",
                        .agent = "claude",
                        .icon = "agent",
                        .agentActivity = "busy",
                        .agentSprite = "run",
                        .agentPresentationRevision = -7,
                        .agentPresentationObservedAt = 1.5e9 + 0.25,
                        .unread = true};
    const HostMessage hosts[] = {
        {HostMessage::Hello{.version = 1, .hostName = "Mäc", .panes = {full, RemotePaneInfo{.id = "b"}}}},
        {HostMessage::Title{.paneId = "p", .title = "t", .cwd = std::nullopt, .branch = "b"}},
        {HostMessage::Ghost{.text = "ls -la", .row = 3, .col = 4, .source = RemoteGhostSource::failureAdvice}},
        {HostMessage::Chips{.chips = {{.id = "1", .label = "one"}}}},
        {HostMessage::Detached{.reason = RemoteDetachReason::hostRequested}},
    };
    for (const auto& m : hosts) {
        auto text = m.encode();
        ASSERT_TRUE(text);
        auto back = HostMessage::decode(*text);
        ASSERT_TRUE(back) << *text;
        EXPECT_EQ(*back, m) << *text;
    }
    const ViewerMessage viewers[] = {
        {ViewerMessage::Attach{.paneId = "p", .cols = 1, .rows = 2}},
        {ViewerMessage::AcceptGhost{.mode = RemoteAcceptMode::word}},
        {ViewerMessage::Paste{.text = "a\nb"}},
        {ViewerMessage::ChipSelect{.id = "c"}},
    };
    for (const auto& m : viewers) EXPECT_EQ(*ViewerMessage::decode(*m.encode()), m);
}

TEST(ControlMessageTest, NonFiniteObservationTimeFailsTheWholeMessage) {
    for (double t : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        HostMessage m{HostMessage::Panes{.panes = {RemotePaneInfo{.id = "a", .agentPresentationObservedAt = t}}}};
        EXPECT_FALSE(m.encode());
    }
}

TEST(ControlMessageTest, EnumerationsConvertOnlyTheirExactStrings) {
    EXPECT_EQ(ghostSourceFromRaw("agentReply"), RemoteGhostSource::agentReply);
    EXPECT_EQ(ghostSourceFromRaw("AgentReply"), std::nullopt);
    EXPECT_EQ(detachReasonFromRaw("disconnected"), RemoteDetachReason::disconnected);
    EXPECT_EQ(acceptModeFromRaw(""), std::nullopt);
    EXPECT_EQ(rawValue(RemoteDetachReason::viewerRequested), "viewerRequested");
}

TEST(ControlMessageTest, EqualPanesHashAlike) {
    RemotePaneInfo a{.id = "a", .title = "t", .agentPresentationObservedAt = 0.0};
    RemotePaneInfo b = a;
    b.agentPresentationObservedAt = -0.0;
    ASSERT_EQ(a, b);
    EXPECT_EQ(std::hash<RemotePaneInfo>{}(a), std::hash<RemotePaneInfo>{}(b));
    b.cwd = "";
    EXPECT_NE(a, b);
}
