#pragma once
// A clock moved by hand, and loopback stand-ins of the relay for the Qt
// tests of the relay client and the TURN fetch.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TarnwickRemoteKit/Clock.h"

namespace remotetest {

class ManualClock : public tarnwick::remotekit::Clock {
public:
    double now() const override { return now_; }

    std::unique_ptr<Timer> schedule(double seconds, bool repeat, std::function<void()> tick) override {
        auto entry = std::make_shared<Entry>(Entry{now_ + seconds, repeat ? seconds : 0, std::move(tick), true});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves time to now + seconds, firing every due tick in time order.
    void advance(double seconds) {
        const double target = now_ + seconds;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (auto& e : entries_)
                if (e->alive && e->due <= target && (!next || e->due < next->due)) next = e;
            if (!next) break;
            now_ = next->due;
            if (next->interval > 0)
                next->due += next->interval;
            else
                next->alive = false;
            auto tick = next->tick;
            tick();
        }
        now_ = target;
    }

private:
    struct Entry {
        double due;
        double interval;
        std::function<void()> tick;
        bool alive;
    };
    struct Handle : Timer {
        explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
        ~Handle() override { entry->alive = false; }
        std::shared_ptr<Entry> entry;
    };
    double now_ = 1000;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// Spins the event loop until `done` or the limit.
inline bool waitFor(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// An HTTP server on 127.0.0.1 that answers each request with `respond`
// (a whole raw response; empty: never answer) and keeps what it was sent.
class RawHttpServer {
public:
    struct Request {
        std::string head;  // request line and headers
        std::string header(const std::string& name) const {
            auto at = head.find("\r\n" + name + ": ");
            if (at == std::string::npos) return {};
            at += name.size() + 4;
            return head.substr(at, head.find("\r\n", at) - at);
        }
    };

    explicit RawHttpServer(std::function<std::string(const Request&)> respond) : respond_(std::move(respond)) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<std::string>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll().toStdString();
                    auto end = buffer->find("\r\n\r\n");
                    if (end == std::string::npos || buffer->empty()) return;
                    Request request{buffer->substr(0, end + 2)};
                    buffer->clear();
                    requests.push_back(request);
                    std::string reply = respond_(request);
                    if (!reply.empty()) socket->write(reply.data(), static_cast<qint64>(reply.size()));
                });
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }

    std::vector<Request> requests;

private:
    QTcpServer server_;
    std::function<std::string(const Request&)> respond_;
};

inline std::string httpResponse(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace remotetest
