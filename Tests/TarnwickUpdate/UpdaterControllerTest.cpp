// The updater against a feed served on loopback and signed with a key the
// test makes: a newer version is offered with its notes, a feed that is not
// exactly what was signed is refused before anything is downloaded, and a
// download is kept (never executable) only at the feed's size and digest.
#include "Tarnwick/Core/Update/UpdaterController.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "TestSigningKey.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using State = UpdaterController::State;

// Serves fixed answers by path; anything else is a 404. Counts requests.
struct FeedServer {
    FeedServer() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            auto* buffer = new QByteArray;
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                delete buffer;
                s->deleteLater();
            });
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                *buffer += s->readAll();
                if (!buffer->contains("\r\n\r\n")) return;
                const QByteArray path = buffer->split(' ').value(1);
                requests.push_back(path.toStdString());
                const auto it = files.find(path.toStdString());
                const QByteArray body = it == files.end() ? QByteArray() : QByteArray::fromStdString(it->second);
                const QByteArray status = it == files.end() ? "404 Not Found" : "200 OK";
                s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        });
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server.serverPort()) + path;
    }
    QTcpServer server;
    std::map<std::string, std::string> files;
    std::vector<std::string> requests;
};

// A release that would leave a marker if anything ever ran it.
struct Fixture {
    Fixture() {
        payload = "#!/bin/sh\ntouch '" + (fs::path(folder.path()) / "ran").string() + "'\n";
        server.files["/pkg/tarnwick_9.0.0.sh"] = payload;
    }
    void publish(const std::string& version, std::string feedOverride = {}, std::uint64_t size = 0,
                 std::string digest = {}) {
        const nlohmann::json feed = {
            {"version", version},
            {"url", server.url("/pkg/tarnwick_9.0.0.sh")},
            {"size", size ? size : payload.size()},
            {"sha256", digest.empty()
                           ? QCryptographicHash::hash(QByteArray::fromStdString(payload), QCryptographicHash::Sha256)
                                 .toHex()
                                 .toStdString()
                           : digest},
            {"notes", "Faster scrolling."}};
        const std::string text = feed.dump();
        server.files["/feed.json"] = feedOverride.empty() ? text : feedOverride;
        server.files["/feed.json.sig"] = key.sign(text);
    }
    std::unique_ptr<UpdaterController> controller() {
        return std::make_unique<UpdaterController>(UpdaterController::Config{
            server.url("/feed.json"), key.publicKeyBase64(), "0.1.0", (fs::path(folder.path()) / "dl").string()});
    }
    static bool settle(UpdaterController& c) {
        return QTest::qWaitFor([&] { return c.state() != State::checking && c.state() != State::downloading; }, 20'000);
    }
    std::vector<fs::path> downloads() const {
        std::vector<fs::path> out;
        if (fs::exists(fs::path(folder.path()) / "dl"))
            for (const auto& e : fs::directory_iterator(fs::path(folder.path()) / "dl")) out.push_back(e.path());
        return out;
    }
    test::TempFolder folder;
    test::ScopedEnv env{"XDG_CONFIG_HOME", folder.path()};
    test::TestSigningKey key;
    FeedServer server;
    std::string payload;
};

TEST(UpdaterControllerTest, ANewerSignedVersionIsOfferedAndKeptNeverRun) {
    Fixture f;
    f.publish("9.0.0");
    auto updater = f.controller();
    ASSERT_TRUE(updater->isConfigured());
    updater->checkForUpdates();
    ASSERT_TRUE(Fixture::settle(*updater));
    EXPECT_STREQ(UpdaterController::stateName(updater->state()), "available");
    EXPECT_EQ(updater->version(), "9.0.0");
    EXPECT_EQ(updater->detail(), "Faster scrolling.");

    updater->download();
    ASSERT_TRUE(Fixture::settle(*updater));
    ASSERT_EQ(updater->state(), State::downloaded) << updater->detail();
    const fs::path kept = updater->path();
    EXPECT_EQ(kept.filename(), "tarnwick_9.0.0.sh");
    EXPECT_EQ(f.downloads(), std::vector<fs::path>{kept});  // no partial file left
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(f.payload.size()));
    EXPECT_FALSE(fs::exists(fs::path(f.folder.path()) / "ran"));
}

TEST(UpdaterControllerTest, AFeedOtherThanTheSignedOneIsRefusedBeforeAnyDownload) {
    Fixture f;
    f.publish("9.0.0");
    std::string flipped = f.server.files["/feed.json"];
    flipped[flipped.find("Faster")] ^= 0x01;
    f.server.files["/feed.json"] = flipped;
    auto updater = f.controller();
    updater->checkForUpdates();
    ASSERT_TRUE(Fixture::settle(*updater));
    EXPECT_EQ(updater->state(), State::refused);
    EXPECT_EQ(updater->version(), std::nullopt);
    updater->download();
    EXPECT_EQ(updater->state(), State::refused);
    EXPECT_TRUE(f.downloads().empty());
    for (const auto& request : f.server.requests) EXPECT_EQ(request.rfind("/feed.json", 0), 0u) << request;

    // Unsigned: the same.
    f.publish("9.0.0");
    f.server.files.erase("/feed.json.sig");
    updater->checkForUpdates();
    ASSERT_TRUE(Fixture::settle(*updater));
    EXPECT_EQ(updater->state(), State::refused);
    EXPECT_EQ(updater->detail(), "the feed is not signed");
}

TEST(UpdaterControllerTest, ADownloadOfAnotherSizeOrDigestIsRemoved) {
    struct Case {
        const char* name;
        std::uint64_t size;
        std::string digest;
    };
    const Case cases[] = {
        {"wrong digest", 0, std::string(64, 'a')},
        {"shorter than the feed says", 1000, {}},
        {"longer than the feed says", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.publish("9.0.0", {}, c.size, c.digest);
        auto updater = f.controller();
        updater->checkForUpdates();
        ASSERT_TRUE(Fixture::settle(*updater));
        ASSERT_EQ(updater->state(), State::available);
        updater->download();
        ASSERT_TRUE(Fixture::settle(*updater));
        EXPECT_EQ(updater->state(), State::refused) << updater->detail();
        EXPECT_EQ(updater->path(), "");
        EXPECT_TRUE(f.downloads().empty());
    }
}

TEST(UpdaterControllerTest, TheSameVersionIsUpToDateAndNoFeedMeansNoUpdater) {
    Fixture f;
    f.publish("0.1.0");
    auto updater = f.controller();
    updater->checkForUpdates();
    ASSERT_TRUE(Fixture::settle(*updater));
    EXPECT_EQ(updater->state(), State::upToDate);

    UpdaterController none({"", "", "0.1.0", f.folder.path()});
    EXPECT_FALSE(none.isConfigured());
    none.checkForUpdates();
    EXPECT_EQ(none.state(), State::idle);
}

}  // namespace
}  // namespace tarnwick
