/*
 * Checks the rule of one running instance per runtime folder and data folder, and the message a
 * second start sends to the first. Claims are made on real folders in a temporary place, with both
 * instances inside this one process. The primary answers from the Qt event loop of the test
 * thread, so a test that waits for it has to keep that loop running. Raw local sockets stand in
 * for badly behaved peers.
 */
#include "Tarnwick/Core/Launch/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTest>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` or 5 s.
template <typename F>
bool spinUntil(F done) {
    // qWaitFor handles events between its checks, which lets a primary on this thread accept, read
    // and answer while the test waits. It returns false if the time runs out first.
    return QTest::qWaitFor(done, 5000);
}

TEST(InstanceMessageTest, DecodesOnlyReopenObjects) {
    struct Case {
        const char* line;
        std::optional<InstanceMessage> expected;
    };
    // A missing "v" or "urls" is accepted, the latter as an empty list. Entries that aren't
    // strings are dropped singly, so [1,"x",null] leaves just "x", whereas another command or a
    // non-object rejects the whole line.
    const Case cases[] = {
        {R"({"v":1,"cmd":"reopen","urls":["tarnwick://a","b"]})", InstanceMessage{{"tarnwick://a", "b"}}},
        {R"({"cmd":"reopen"})", InstanceMessage{}},
        {R"({"cmd":"reopen","urls":[1,"x",null]})", InstanceMessage{{"x"}}},
        {R"({"cmd":"quit"})", std::nullopt},
        {R"(["reopen"])", std::nullopt},
        {"reopen", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(InstanceMessage::decode(c.line), c.expected);
    }
    // The newline marks the end of a message, so it may appear only as the last character. The
    // second URL takes text outside ASCII through the round trip.
    const InstanceMessage m{{"u1", "ü"}};
    const std::string line = m.encode();
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(InstanceMessage::decode(line), m);
}

TEST(SingleInstanceTest, ASecondClaimIsADuplicateThatHandsOverItsUrls) {
    test::TempFolder dir;
    SingleInstance first(dir / "tarnwick", dir / "data");
    ASSERT_EQ(first.claim(), SingleInstance::Claim::primary);
    struct stat st {};
    ASSERT_EQ(::stat(first.socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The mask 07777 also covers the set-id and sticky bits, so the folder's mode must be 0700
    // exactly.
    ASSERT_EQ(::stat((dir / "tarnwick").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    std::vector<InstanceMessage> received;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&](const InstanceMessage& m) { received.push_back(m); });

    SingleInstance second(dir / "tarnwick", dir / "data");
    ASSERT_EQ(second.claim(), SingleInstance::Claim::duplicate);
    // The duplicate waits synchronously; the primary answers on this loop.
    auto sent = std::async(std::launch::async, [&] { return second.sendToPrimary({{"tarnwick://x"}}, 2000ms); });
    // Polling with a zero wait keeps the loop turning. Calling get() straight away would block the
    // thread that has to answer, and the send would run into its 2000 ms limit. The 5 s allowed
    // here are longer than that limit, so a failed send is reported as such.
    ASSERT_TRUE(spinUntil([&] { return sent.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().urls, std::vector<std::string>{"tarnwick://x"});
}

TEST(SingleInstanceTest, ADeadHoldersLockIsTakenOver) {
    // A lock left by a process that is gone (the highest process id).
    const std::string deadLock = "4194303\n" + QCoreApplication::applicationName().toStdString() + "\n" +
                                 QSysInfo::machineHostName().toStdString() + "\n";
    // A claim needs the lock in both folders, so the stale file is planted in each in turn, with a
    // fresh folder for each round.
    for (const char* left : {"tarnwick/instance.lock", "data/instance.lock"}) {
        SCOPED_TRACE(left);
        test::TempFolder dir;
        dir.write(left, deadLock);
        SingleInstance instance(dir / "tarnwick", dir / "data");
        EXPECT_EQ(instance.claim(), SingleInstance::Claim::primary);
    }
}

// Two sessions (each its own runtime folder) on one data folder both ran, and
// each took the other's kept shells for lost tabs: the tabs multiplied at
// every launch. The second gives way, with no one to hand over to.
TEST(SingleInstanceTest, ASecondSessionOnTheSameDataFolderIsADuplicate) {
    test::TempFolder dir;
    SingleInstance first(dir / "run-a/tarnwick", dir / "data");
    ASSERT_EQ(first.claim(), SingleInstance::Claim::primary);
    // The holder is reported only to an instance that was refused the data folder; the one that
    // owns it gets no value.
    EXPECT_EQ(first.dataFolderHolder(), std::nullopt);

    SingleInstance second(dir / "run-b/tarnwick", dir / "data");
    EXPECT_EQ(second.claim(), SingleInstance::Claim::duplicate);
    // Both instances live in this process, so the holder named is the test's own process id and
    // host.
    EXPECT_EQ(second.dataFolderHolder(),
              "pid " + std::to_string(::getpid()) + " on " + QSysInfo::machineHostName().toStdString());
    // The primary listens under run-a while this instance looks under run-b, so nobody takes the
    // message and the call returns false.
    EXPECT_FALSE(second.sendToPrimary({}, 100ms));
    // A duplicate listens nowhere.
    struct stat st {};
    EXPECT_NE(::stat(second.socketPath().c_str(), &st), 0);

    // Another data folder in another session is an instance of its own.
    SingleInstance other(dir / "run-c/tarnwick", dir / "other-data");
    EXPECT_EQ(other.claim(), SingleInstance::Claim::primary);
}

TEST(SingleInstanceTest, AnOverlongOrBadLineIsDroppedAndTheNextPeerServed) {
    test::TempFolder dir;
    SingleInstance first(dir / "tarnwick", dir / "data");
    ASSERT_EQ(first.claim(), SingleInstance::Claim::primary);
    int received = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&](const InstanceMessage&) { ++received; });

    // The first text has no newline and exceeds the limit by 10 bytes, so it must be dropped for
    // its length alone. The second is a complete line that isn't JSON.
    for (const std::string& bad : {std::string(SingleInstance::maxMessageBytes + 10, 'x'), std::string("{]\n")}) {
        QLocalSocket peer;
        peer.connectToServer(QString::fromStdString(first.socketPath()));
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(bad.data(), static_cast<qint64>(bad.size()));
        // The peer doesn't hang up by itself; reaching the unconnected state means that the
        // primary closed the connection.
        EXPECT_TRUE(spinUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(received, 0);

    SingleInstance second(dir / "tarnwick", dir / "data");
    ASSERT_EQ(second.claim(), SingleInstance::Claim::duplicate);
    // A message without URLs is still a valid reopen request, so it raises the count to 1 and
    // proves that the primary survived both bad peers.
    auto sent = std::async(std::launch::async, [&] { return second.sendToPrimary({}, 2000ms); });
    ASSERT_TRUE(spinUntil([&] { return sent.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(received, 1);
}

TEST(SingleInstanceTest, ASilentPeerIsLetGoAfterTheDeadline) {
    test::TempFolder dir;
    SingleInstance first(dir / "tarnwick", dir / "data");
    ASSERT_EQ(first.claim(), SingleInstance::Claim::primary);
    QLocalSocket peer;
    peer.connectToServer(QString::fromStdString(first.socketPath()));
    ASSERT_TRUE(peer.waitForConnected(1000));
    // Without a newline the message stays incomplete, so only the primary's own deadline can end
    // the connection, and it must do so within the 5 s of spinUntil.
    peer.write("{\"cmd\":");  // never finished
    EXPECT_TRUE(spinUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
}

// Both folder paths are symbolic links to a real, private directory, so following them would work;
// it is the link itself that is refused. The result is neither primary nor duplicate, which lets a
// caller tell "no rule could be set up" from "another instance runs".
TEST(SingleInstanceTest, ARefusedFolderMeansNoRule) {
    test::TempFolder dir, target;
    ASSERT_EQ(::symlink(target.path().c_str(), (dir / "tarnwick").c_str()), 0);
    ASSERT_EQ(::symlink(target.path().c_str(), (dir / "data").c_str()), 0);
    SingleInstance instance(dir / "tarnwick", dir / "data");
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::unavailable);
}

}  // namespace
}  // namespace tarnwick
