/*
 * Looks up one word per loopback connection and turns the server's lines into definitions.
 * DictClient::define quotes the word, opens the socket and cuts the arriving bytes into lines.
 * DictReplyReader does no I/O: it is a state machine that answers each line with the next step to
 * take. The socket's handlers and the timer share one Request, and the first of them to call its
 * finish delivers the result; later calls find the callback gone and do nothing.
 */
#include "Tarnwick/Core/Dictionary/DictClient.h"

#include <memory>

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

// The three-digit status at the start of a server line, or 0.
int dictStatus(std::string_view line) {
    if (line.size() < 3) return 0;
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    // The code must stand alone: "250 ok" and a bare "250" both give 250, while "2500" gives 0.
    return line.size() == 3 || line[3] == ' ' ? code : 0;
}

// The database name of a "151 word database description" line.
std::string databaseOf(std::string_view line) {
    // Index 4 is just past the code and its space. In 151 "cat" wn "WordNet" the word's quotes are
    // at 4 and 8, so the name search starts at 9 and yields wn. The quoted case is apart because a
    // quoted word may itself hold spaces.
    std::size_t at = 4;
    if (at < line.size() && line[at] == '"') {
        const std::size_t close = line.find('"', at + 1);
        at = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        at = line.find(' ', at);
    }
    if (at == std::string_view::npos || at >= line.size()) return {};
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) return {};
    const std::size_t end = line.find(' ', start);
    return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

// Only the banner and status states look at status codes. Inside a text block a line such as "250
// ok" is part of the definition, and just a lone "." leads back to the status state. Once done,
// each further line gives failed.
DictReplyReader::Step DictReplyReader::line(std::string_view line) {
    switch (state_) {
        case State::banner:
            if (dictStatus(line) != 220) {
                state_ = State::done;
                return Step::failed;
            }
            state_ = State::status;
            return Step::sendDefine;
        case State::text: {
            if (line == ".") {
                state_ = State::status;
                return Step::more;
            }
            // Dot-stuffed: a line of the text that starts with "." came with one more.
            if (line.size() > 1 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
            // There is an entry to append to, because the text state is entered only right after a
            // push_back.
            std::string& text = definitions_.back().text;
            // Past the limit, lines are still consumed but no longer stored, so that the closing
            // "." is found and the next definition can start. The line feed counts too: at one
            // byte below the limit it takes the last place and the substr adds nothing.
            if (text.size() < maxDefinitionBytes) {
                if (!text.empty()) text += '\n';
                text.append(line.substr(0, maxDefinitionBytes - text.size()));
            }
            return Step::more;
        }
        case State::status: break;
        case State::done: return Step::failed;
    }
    switch (dictStatus(line)) {
        case 150: return Step::more;  // n definitions follow
        case 151:
            // A ninth definition ends the lookup as a success with the eight already held, without
            // waiting for the closing 250.
            if (definitions_.size() >= maxDefinitions) {
                state_ = State::done;
                return Step::found;
            }
            definitions_.push_back({databaseOf(line), {}});
            state_ = State::text;
            return Step::more;
        case 250: state_ = State::done; return definitions_.empty() ? Step::notFound : Step::found;
        case 552: state_ = State::done; return Step::notFound;
        default: state_ = State::done; return Step::failed;
    }
}

// Drops control bytes, quotes and backslashes, then trims spaces: say "hi" becomes "say hi" in one
// pair of quotes. The byte limit applies before the trim and leaves out the two added quotes.
std::optional<std::string> dictQuotedWord(std::string_view text) {
    std::string word;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '"' || c == '\\') continue;
        word += c;
        if (word.size() >= DictClient::maxWordBytes) break;
    }
    const std::size_t start = word.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    word = word.substr(start, word.find_last_not_of(' ') - start + 1);
    return "\"" + word + "\"";
}

DictClient::DictClient(Config config, QObject* parent) : QObject(parent), config_(config) {}

void DictClient::define(const std::string& word, std::function<void(std::vector<DictDefinition>)> done) {
    // Kept alive by the shared pointers that the signal handlers capture. The socket is a plain
    // pointer because its Qt parent owns it.
    struct Request {
        QTcpSocket* socket = nullptr;
        QByteArray pending;
        std::size_t received = 0;
        DictReplyReader reader;
        std::function<void(std::vector<DictDefinition>)> done;
        void finish(std::vector<DictDefinition> definitions) {
            // The callback is taken out first, so a second call returns here. That matters for the
            // timer: socket->disconnect() drops the socket's own connections, but the timer's
            // stays until the socket is deleted.
            if (!done) return;
            auto callback = std::move(done);
            done = nullptr;
            // Disconnecting comes before abort, which could otherwise emit disconnected into these
            // handlers. deleteLater is needed because finish runs inside the socket's own signals.
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
            callback(std::move(definitions));
        }
    };
    const auto quoted = dictQuotedWord(word);
    if (!quoted) {
        // The zero timer makes the callback run later here too, never inside define itself.
        QTimer::singleShot(0, this, [done = std::move(done)] { done({}); });
        return;
    }
    auto request = std::make_shared<Request>();
    request->socket = new QTcpSocket(this);
    request->done = std::move(done);
    QTcpSocket* socket = request->socket;
    const std::string command = "DEFINE ! " + *quoted + "\r\n";
    // As a child of the socket, the timer is deleted along with it.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [request] {
        TWDebugLog::log("lookUp: the dictionary server did not answer in time");
        request->finish({});
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, [request](QAbstractSocket::SocketError) {
        // No server on this machine is the usual case: no dictionary installed.
        TWDebugLog::log("lookUp: no dictionary server: " + request->socket->errorString().toStdString());
        request->finish({});
    });
    connect(socket, &QTcpSocket::readyRead, socket, [request, command] {
        const QByteArray bytes = request->socket->readAll();
        // Counts the bytes of the whole connection, not just those pending, so a long run of short
        // lines also meets the limit.
        request->received += static_cast<std::size_t>(bytes.size());
        if (request->received > maxReplyBytes) {
            TWDebugLog::log("lookUp: the dictionary's reply is too large");
            return request->finish({});
        }
        request->pending += bytes;
        qsizetype end;
        // A chunk may hold several lines or part of one: "220 ok\r\n151" feeds "220 ok" and keeps
        // "151" for the next read. Testing done stops the loop once a line has finished the
        // request, and the rest of the chunk is ignored.
        while (request->done && (end = request->pending.indexOf('\n')) >= 0) {
            QByteArray line = request->pending.left(end);
            request->pending.remove(0, end + 1);
            if (line.endsWith('\r')) line.chop(1);
            switch (request->reader.line(std::string_view(line.constData(), static_cast<std::size_t>(line.size())))) {
                case DictReplyReader::Step::sendDefine: request->socket->write(command.c_str()); break;
                case DictReplyReader::Step::more: break;
                case DictReplyReader::Step::found: request->finish(request->reader.definitions()); break;
                case DictReplyReader::Step::notFound: request->finish({}); break;
                case DictReplyReader::Step::failed:
                    TWDebugLog::log("lookUp: the dictionary server refused: " + line.left(80).toStdString());
                    request->finish({});
                    break;
            }
        }
    });
    // A connection closed before the final status gives an empty result, even if some definitions
    // had already been read.
    connect(socket, &QTcpSocket::disconnected, socket, [request] { request->finish({}); });
    // Started before connecting and not restarted on data, so it bounds the whole lookup,
    // including the connection attempt.
    timer->start(config_.timeout);
    // Loopback only: a definition never leaves the machine.
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), config_.port);
}

}  // namespace tarnwick
