/*
 * Checks how AgentTreeModel groups messages from other agents into peer sessions, and when those
 * sessions end, close, reopen or pulse. Messages enter either directly through notePeerMessage or
 * as JSON lines in a transcript that refresh reads. The tests look at the session list after
 * publishPeerSessions or refresh, which rebuild it from the noted messages. Ages are measured
 * against the fixture's clock, and closed cards are remembered in the pane under "peer-" plus the
 * session id.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

using Time = AgentTreeModel::Time;

struct PeerTree {
    TreeFixture f;
    std::unique_ptr<AgentTreeModel> model;
    std::string transcript;

    // sessionDir has to be set before the model is made. Passing false delays the model, so a test
    // can fill the transcript before it is seen for the first time.
    explicit PeerTree(bool startNow = true) {
        f.sessionDir = f.home.path().toStdString() + "/s1";
        transcript = *f.sessionDir + ".jsonl";
        if (startNow) start();
    }
    void start() { model = f.makeModel(); }
    // Notes an incoming message. The test must still publish or refresh before it looks for the
    // session in the list.
    void in(const std::string& peer, const std::string& text, Time at,
            std::optional<std::string> address = std::nullopt) {
        model->notePeerMessage(peer, false, text, at, address);
    }
    // The pointer leads into the model's own list, so look the peer up again after a publish or
    // refresh instead of keeping it.
    const AgentTreeModel::PeerSession* peer(const std::string& id) const {
        for (const auto& p : model->peerSessions()) {
            if (p.id == id) return &p;
        }
        return nullptr;
    }
    // Cuts the time to whole milliseconds and writes it as UTC, so the local time zone of the
    // machine has no influence on the ages.
    std::string stamp(Time at) const {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    }
    void append(const std::string& text) const {
        std::ofstream out(transcript, std::ios::binary | std::ios::app);
        out << text;
    }
    // The tag sits inside a JSON string, and dump escapes its quotes. The newline matters because
    // the transcript is read as one record per line.
    std::string teammate(const std::string& id, const std::string& body, Time at) const {
        nlohmann::json record = {{"type", "user"},
                                 {"timestamp", stamp(at)},
                                 {"message", {{"content", "<teammate-message teammate_id=\"" + id + "\">" + body +
                                                              "</teammate-message>"}}}};
        return record.dump() + "\n";
    }
    // Here content is an array holding one tool_use object, while teammate writes content as a
    // plain string, so the two helpers cover both shapes.
    std::string sendMessage(const std::string& to, const std::string& text, Time at) const {
        nlohmann::json record = {
            {"type", "assistant"},
            {"timestamp", stamp(at)},
            {"message",
             {{"content",
               {{{"type", "tool_use"}, {"name", "SendMessage"}, {"id", "t1"}, {"input", {{"to", to}, {"message", text}}}}}}}}};
        return record.dump() + "\n";
    }
};

// Both names reduce to "builder": the bracketed suffix goes, and so do the spaces in front. lastAt
// is the newer of the two message times.
TEST(PeerSessions, NamesWithABracketedSuffixShareOneSession) {
    PeerTree t;
    t.in("builder [team alpha]", "one", t.f.clock - 20s);
    t.in("  builder", "two", t.f.clock - 10s);
    t.model->publishPeerSessions();
    ASSERT_EQ(t.model->peerSessions().size(), 1u);
    const auto* p = t.peer("builder");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->messages.size(), 2u);
    EXPECT_EQ(p->lastAt, t.f.clock - 10s);
}

TEST(PeerSessions, AddressOnlyPeerFoldsIntoItsNamedSession) {
    PeerTree t;
    const std::string address = "uds:/tmp/peers/777.sock";
    // 777 is the pid in the socket's file name. Marking it alive keeps the session from counting
    // as that of an exited process.
    t.f.alive.insert(777);
    t.in(address, "early", t.f.clock - 30s);
    t.model->publishPeerSessions();
    // With no name known yet, the address itself serves as the session id.
    ASSERT_TRUE(t.peer(address));
    EXPECT_EQ(t.peer(address)->address, address);

    // This message carries both name and address, which ties the two together. The earlier
    // address-only history moves under "reviewer", and the next message with the bare address
    // lands there too.
    t.in("reviewer", "named", t.f.clock - 20s, address);
    t.in(address, "later", t.f.clock - 5s);
    t.model->publishPeerSessions();
    ASSERT_EQ(t.model->peerSessions().size(), 1u);
    const auto* p = t.peer("reviewer");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->messages.size(), 3u);
    EXPECT_EQ(p->messages[0].text, "early");
    EXPECT_EQ(p->messages[1].text, "named");
    EXPECT_EQ(p->messages[2].text, "later");
    EXPECT_EQ(p->address, address);
    EXPECT_EQ(p->lastAt, t.f.clock - 5s);
}

TEST(PeerSessions, HistoryAndTextAreBounded) {
    PeerTree t;
    // Sends 31 messages, m0 to m30. The history holds 30, so the oldest, m0, falls out and m1
    // comes first.
    for (int i = 0; i < 31; ++i) t.in("p", "m" + std::to_string(i), t.f.clock - 100s + std::chrono::seconds(i));
    t.in("q", std::string(5000, 'x'), t.f.clock - 100s);
    t.model->publishPeerSessions();
    ASSERT_EQ(t.peer("p")->messages.size(), 30u);
    EXPECT_EQ(t.peer("p")->messages.front().text, "m1");
    EXPECT_EQ(t.peer("q")->messages[0].text.size(), 4000u);
}

TEST(PeerSessions, Liveness) {
    struct Case {
        const char* name;
        std::optional<std::string> address;
        std::chrono::seconds lastMessage;
        bool processAlive;
        bool ended;
    };
    // A pid in the socket name decides by process alone: an hour of silence is fine while 777
    // runs, and one minute does not help once it is gone. Without such a pid the age decides, and
    // the limit is inclusive: 1799 s lives, 1800 s ends.
    const Case cases[] = {
        {"socket peer whose process exited", "uds:/tmp/peers/claude-777.sock", 60s, false, true},
        {"socket peer still running", "uds:/tmp/peers/claude-777.sock", 3600s, true, false},
        {"no socket: 29 minutes quiet lives", std::nullopt, 1799s, false, false},
        {"no socket: 30 minutes quiet ends", std::nullopt, 1800s, false, true},
        {"socket name without a pid counts by age", "uds:/tmp/peers/x.sock", 60s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerTree t;
        if (c.processAlive) t.f.alive.insert(777);
        t.in("p", "hello", t.f.clock - c.lastMessage, c.address);
        t.model->refresh();
        ASSERT_TRUE(t.peer("p"));
        // The end time is the clock at the refresh that noticed the end, not the time of the last
        // message.
        EXPECT_EQ(t.peer("p")->endedAt, c.ended ? std::optional<Time>(t.f.clock) : std::nullopt);
        EXPECT_EQ(AgentTreeModel::spriteState(*t.peer("p")).key, c.ended ? "done" : "logo");
    }
}

TEST(PeerSessions, LivePeerShowsThePresentationOfItsPane) {
    PeerTree t;
    // The pane is found by comparing its presentationPid with the pid in the socket name. The
    // other pane comes first in the sidebar, so taking the first entry would fail here.
    FakePane other, peerPane;
    other.presentationPid = 10;
    peerPane.presentationPid = 777;
    peerPane.presentation = "editing files";
    peerPane.sprite = "running";
    // A half second is exact in a double, so the converted time can be compared for equality
    // below.
    peerPane.observedAt = 1'800'000'000.5;
    t.f.sidebar = {&other, &peerPane};
    t.f.alive.insert(777);
    t.in("p", "hi", t.f.clock - 60s, "uds:/run/777.sock");
    t.model->publishPeerSessions();
    const auto* p = t.peer("p");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->activity, "editing files");
    EXPECT_EQ(p->sprite, "running");
    EXPECT_EQ(p->observedAt, AgentTreeRecords::timeFromSeconds(1'800'000'000.5));
    EXPECT_EQ(AgentTreeModel::spriteState(*p), (AgentTreeModel::AgentSpriteState{"running", p->observedAt}));

    // The presentation is looked up anew on each publish: once the pane is gone, the old activity
    // must not linger on the card.
    t.f.sidebar.clear();
    t.model->publishPeerSessions();
    EXPECT_FALSE(t.peer("p")->activity);
}

TEST(PeerSessions, AutoCloseAndReopenOnAFreshMessage) {
    PeerTree t;
    t.f.autoClose = true;
    // Exactly 1800 s of silence ends the session at the first publish, and the closing delay
    // counts from that moment: the card is still there after 60 s and gone after 61 s.
    t.in("p", "hi", t.f.clock - 1800s);
    t.model->publishPeerSessions();
    ASSERT_TRUE(t.peer("p")->endedAt);
    t.f.advance(60s);
    t.model->publishPeerSessions();
    EXPECT_TRUE(t.peer("p"));
    t.f.advance(1s);
    t.model->publishPeerSessions();
    EXPECT_FALSE(t.peer("p"));
    EXPECT_TRUE(t.f.pane.dismissedCards.contains("peer-p"));

    // A message may be a little older than the close and still reopen the card: 11 s before it is
    // too old, 9 s before it is enough. Reopening also removes the key from the pane's dismissed
    // cards.
    t.in("p", "stale", t.f.clock - 11s);
    t.model->publishPeerSessions();
    EXPECT_FALSE(t.peer("p"));
    t.in("p", "back", t.f.clock - 9s);
    t.model->publishPeerSessions();
    ASSERT_TRUE(t.peer("p"));
    EXPECT_FALSE(t.f.pane.dismissedCards.contains("peer-p"));
    EXPECT_EQ(t.peer("p")->messages.size(), 1u);  // the closed card's history went with it
}

TEST(PeerSessions, OnlyFreshIncomingMessagesPulse) {
    struct Case {
        const char* name;
        bool outgoing;
        std::chrono::seconds age;
        bool pulse;
    };
    // The limit is exclusive: 4 s pulses, 5 s does not. The pulse is set when the message is
    // noted, so no publish is needed before the check.
    const Case cases[] = {
        {"incoming 4 s old", false, 4s, true},
        {"incoming 5 s old", false, 5s, false},
        {"outgoing now", true, 0s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerTree t;
        t.model->notePeerMessage("p", c.outgoing, "x", t.f.clock - c.age, std::nullopt);
        EXPECT_EQ(t.model->returnPulses().contains("peer-p"), c.pulse);
    }
}

TEST(PeerSessions, DismissDropsTheSessionUntilTheNextMessage) {
    PeerTree t;
    t.in("p", "hi", t.f.clock - 100s);
    t.model->publishPeerSessions();
    t.model->dismissPeer("p");
    EXPECT_TRUE(t.model->peerSessions().empty());
    // A dismissal by hand leaves no "peer-p" key behind. That is why a message 100 s old brings
    // the session back below, whereas an automatically closed card needs a recent one.
    EXPECT_FALSE(t.model->dismissed().contains("peer-p"));
    t.in("p", "again", t.f.clock - 100s);
    t.model->publishPeerSessions();
    EXPECT_TRUE(t.peer("p"));
}

TEST(PeerSessions, TranscriptLinesMakePeers) {
    PeerTree t;
    // Appending nothing still creates the file. The model then first sees an empty transcript, and
    // what is added later counts as new instead of as backfill, so it may pulse.
    t.append("");
    t.model->refresh();  // first sight
    // Of these four records two become messages: one sent to "main" makes no peer, and the idle
    // notification from "lead" is dropped although its sender is a known peer.
    t.append(t.teammate("lead", "please review", t.f.clock - 1s) + t.sendMessage("lead", "on it", t.f.clock) +
             t.sendMessage("main", "not a peer", t.f.clock) +
             t.teammate("lead", R"({"type":"idle_notification"})", t.f.clock));
    t.model->refresh();
    ASSERT_EQ(t.model->peerSessions().size(), 1u);
    const auto* p = t.peer("lead");
    ASSERT_EQ(p->messages.size(), 2u);
    EXPECT_FALSE(p->messages[0].outgoing);
    EXPECT_EQ(p->messages[0].text, "please review");
    EXPECT_TRUE(p->messages[1].outgoing);
    EXPECT_TRUE(t.model->returnPulses().contains("peer-lead"));
}

TEST(PeerSessions, FirstSightBackfillsTheTailWithoutPulses) {
    PeerTree t(false);
    // The window starts right at a whole record that follows junk on the
    // same line: only dropping the window's first line keeps it out.
    const std::string cut = t.teammate("cutoff", "lost", t.f.clock);
    const std::string records =
        t.teammate("kept", "found", t.f.clock - 60s) + t.sendMessage("kept", "reply", t.f.clock - 60s);
    // The window must hold cut, filler, a newline and records exactly. The JSON around the
    // filler's x's takes 40 bytes and the newline one, hence the 41. That leaves the 4 bytes of
    // "junk" just outside, which the assertion below confirms.
    const std::size_t padding = AgentTreeModel::peerBackfillWindow - cut.size() - records.size();
    const std::string filler = R"({"type":"user","message":{"content":")" + std::string(padding - 41, 'x') + R"("}})";
    const std::string file = "junk" + cut + filler + "\n" + records;
    ASSERT_EQ(file.size() - AgentTreeModel::peerBackfillWindow, 4u);
    t.append(file);
    t.start();
    ASSERT_EQ(t.model->peerSessions().size(), 1u);
    EXPECT_EQ(t.peer("kept")->messages.size(), 2u);
    EXPECT_TRUE(t.model->returnPulses().empty());
}

TEST(PeerSessions, ScanSkipsLinesWithoutAMessageObject) {
    // The first line has a string where the message object should be, and the second is no JSON
    // although it contains a tool name the scan looks for. The third has an unreadable timestamp,
    // which costs the message its time but does not discard it. Its from-name becomes the peer and
    // from the address.
    auto found = AgentTreeModel::scanPeerMessages(
        "{\"type\":\"user\",\"message\":\"<teammate-message teammate_id=\\\"a\\\">x</teammate-message>\"}\n"
        "not json SendMessage\n"
        "{\"type\":\"user\",\"timestamp\":\"bad\",\"message\":{\"content\":\"<cross-session-message from=\\\"uds:/s/9.sock\\\" "
        "from-name=\\\"peer\\\">hi</cross-session-message>\"}}\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (AgentTreeModel::ScannedPeerMessage{"peer", false, "hi", std::nullopt, "uds:/s/9.sock"}));
}

TEST(PeerSessions, ResetForgetsPeers) {
    PeerTree t;
    t.in("p", "hi", t.f.clock);
    t.model->publishPeerSessions();
    t.model->resetSessionState("test");
    // Publishing again after the reset shows that the noted messages are gone too, not just the
    // list built from them.
    t.model->publishPeerSessions();
    EXPECT_TRUE(t.model->peerSessions().empty());
}

}  // namespace
}  // namespace tarnwick::test
