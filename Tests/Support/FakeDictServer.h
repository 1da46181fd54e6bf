#pragma once
// A DICT server (RFC 2229) on loopback for Look Up's tests: a banner, then
// for each DEFINE the reply the test set for its word ("552 no match" for
// others). Records the commands it was sent.

#include <map>
#include <string>
#include <vector>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarnwick::test {

class FakeDictServer {
public:
    std::string banner = "220 fake dictd <auth.mime> <1.2@fake>\r\n";
    // The reply to "DEFINE ! \"word\"", by word, sent as it is.
    std::map<std::string, std::string> replies;
    std::vector<std::string> commands;
    // Nothing at all is said: the client's time-out has to end it.
    bool silent = false;

    FakeDictServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            if (silent) return;
            s->write(banner.c_str());
            auto* pending = new QByteArray;
            QObject::connect(s, &QObject::destroyed, [pending] { delete pending; });
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, pending] {
                *pending += s->readAll();
                for (qsizetype end; (end = pending->indexOf("\r\n")) >= 0;) {
                    const std::string command = pending->left(end).toStdString();
                    pending->remove(0, end + 2);
                    commands.push_back(command);
                    s->write(answer(command).c_str());
                }
            });
        });
    }
    quint16 port() const { return server_.serverPort(); }

    // A found word's reply: one definition of `text` (lines with CR LF) from "wn".
    static std::string definition(const std::string& word, const std::string& text) {
        return "150 1 definitions retrieved\r\n151 \"" + word + "\" wn \"WordNet (r) 3.0 (2006)\"\r\n" + text +
               ".\r\n250 ok [d/m/c = 1/0/30; 0.000r 0.000u 0.000s]\r\n";
    }

private:
    std::string answer(const std::string& command) {
        const std::string prefix = "DEFINE ! \"";
        if (command.rfind(prefix, 0) != 0 || command.back() != '"') return "500 unknown command\r\n";
        const auto it = replies.find(command.substr(prefix.size(), command.size() - prefix.size() - 1));
        return it == replies.end() ? "552 no match [d/m/c = 0/0/0; 0.000r 0.000u 0.000s]\r\n" : it->second;
    }

    QTcpServer server_;
};

}  // namespace tarnwick::test
