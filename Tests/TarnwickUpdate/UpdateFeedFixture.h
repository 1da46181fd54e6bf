/*
 * Runs a small HTTP server and an updater against it in one process, with no outside network.
 * publish() writes the feed and its signature into the server's map, controller() builds an
 * updater that knows the server's address and the matching public key, and settle() turns the
 * event loop until the updater has finished. Server and updater share that loop, so no answer
 * arrives unless the loop runs. A test publishes first, then checks, then settles.
 */
#pragma once
// A signed update feed on loopback: a server of fixed answers by path and a
// release whose feed is signed with a key made for the test.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "TestSigningKey.h"

namespace tarnwick::test {

// Serves fixed answers by path; anything else is a 404. Counts requests.
struct FeedServer {
    FeedServer() {
        // No port is given, so the system picks a free one; url() reads it back from the server.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            // Each connection has its own buffer, since a request may arrive in several pieces. It
            // lives until the socket disconnects, where it is deleted along with the socket.
            auto* buffer = new QByteArray;
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                delete buffer;
                s->deleteLater();
            });
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                *buffer += s->readAll();
                // The answer waits for the blank line that ends the request's headers.
                if (!buffer->contains("\r\n\r\n")) return;
                // "GET /feed.json HTTP/1.1" split at spaces has the path at index 1; value() gives
                // an empty path if there is none, which ends as a 404.
                const QByteArray path = buffer->split(' ').value(1);
                requests.push_back(path.toStdString());
                const auto it = files.find(path.toStdString());
                const QByteArray body = it == files.end() ? QByteArray() : QByteArray::fromStdString(it->second);
                const QByteArray status = it == files.end() ? "404 Not Found" : "200 OK";
                s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
                // Closes after the pending bytes are written, so the body is not cut short.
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
struct UpdateFeedFixture {
    UpdateFeedFixture() {
        payload = "#!/bin/sh\ntouch '" + (std::filesystem::path(folder.path()) / "ran").string() + "'\n";
        server.files["/pkg/tarnwick_9.0.0.sh"] = payload;
    }
    // An argument left at its default means the truth: size 0 becomes the payload's size and an
    // empty digest its SHA-256. The signature covers the generated text even when feedOverride is
    // served in its place, so an override that differs comes with a signature that does not match.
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
        return std::make_unique<UpdaterController>(
            UpdaterController::Config{server.url("/feed.json"), key.publicKeyBase64(), "0.1.0",
                                      (std::filesystem::path(folder.path()) / "dl").string()});
    }
    static bool settle(UpdaterController& c) {
        // Waits by running the event loop, up to 20 seconds, and returns false if the updater is
        // still busy then.
        return QTest::qWaitFor(
            [&] {
                return c.state() != UpdaterController::State::checking &&
                       c.state() != UpdaterController::State::downloading;
            },
            20'000);
    }
    std::vector<std::filesystem::path> downloads() const {
        std::vector<std::filesystem::path> out;
        // directory_iterator throws on a missing folder, and "dl" need not exist when nothing was
        // downloaded.
        if (std::filesystem::exists(std::filesystem::path(folder.path()) / "dl"))
            for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(folder.path()) / "dl"))
                out.push_back(e.path());
        return out;
    }
    // Declared before env, which reads its path while being constructed; members are built in this
    // order and destroyed in reverse.
    TempFolder folder;
    ScopedEnv env{"XDG_CONFIG_HOME", folder.path()};
    TestSigningKey key;
    FeedServer server;
    std::string payload;
};

}  // namespace tarnwick::test
