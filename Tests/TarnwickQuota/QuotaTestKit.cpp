#include "QuotaTestKit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include "Support/ProgramFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/ClaudeQuotaSource.h"

namespace tarnwick::test {

// A fake app-server: answers each request from $CODEX_HOME/answers.json once
// the input has been quiet for a moment, as the mode in $CODEX_HOME/mode says
// ("together": all answers in one write; "split": every answer cut in two
// writes), after a notification and a line that is not JSON; then it stays
// until it is ended. Its arguments go to $CODEX_HOME/calls.
const char* const fakeCodex = R"(#!/usr/bin/env python3
import json, os, select, sys, time
home = os.environ["CODEX_HOME"]
with open(home + "/calls", "a") as calls:
    calls.write(" ".join(sys.argv[1:]) + "\n")
mode = open(home + "/mode").read().strip()
answers = json.load(open(home + "/answers.json"))
out = sys.stdout.buffer
out.write(b'{"method":"note"}\nnot json\n'); out.flush()
pending, data = [], b""
while True:
    ready, _, _ = select.select([sys.stdin], [], [], 0.3)
    if not ready:
        break
    chunk = os.read(sys.stdin.fileno(), 65536)
    if not chunk:
        break
    data += chunk
for line in data.split(b"\n"):
    if not line.strip():
        continue
    msg = json.loads(line)
    if msg.get("id", 0) < 2 or msg["method"] not in answers:
        continue
    answer = dict(answers[msg["method"]], id=msg["id"], jsonrpc="2.0")
    pending.append(json.dumps(answer).encode() + b"\n")
if mode == "together":
    out.write(b"".join(pending)); out.flush()
else:
    for text in pending:
        half = len(text) // 2
        out.write(text[:half]); out.flush(); time.sleep(0.2)
        out.write(text[half:]); out.flush()
time.sleep(60)
)";

QuotaHome::QuotaHome() {
    folder_.mkdir("home");
    linkPrograms(folder_, "tools", {"sh", "cat", "mv", "sleep", "touch", "env", "date", "python3"});
    folder_.mkdir("items");
    env_.set("HOME", home());
    env_.set("CLAUDE_CONFIG_DIR", std::nullopt);
    env_.set("CODEX_HOME", std::nullopt);
    // No agent program unless a test puts its fake on PATH.
    env_.set("PATH", toolsDir());
    env_.set("TARNWICK_PATH_ONLY", "1");
    env_.set("XDG_CONFIG_HOME", folder_ / "config");
    env_.set("XDG_DATA_HOME", folder_ / "data");
    env_.set("XDG_STATE_HOME", folder_ / "state");
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus"));
    env_.set("TARNWICK_ENDPOINT_CLAUDE_USAGE", std::nullopt);
    env_.set("TARNWICK_ENDPOINT_CLOUD", std::nullopt);
    const std::string items = folder_ / "items";
    env_.set("TARNWICK_SECRET_TOOL",
             folder_.write("bin/secret-tool",
                           "#!/bin/sh\n"
                           "[ \"$1 $2\" = \"lookup service\" ] || exit 64\n"
                           "echo run >> '" +
                               items +
                               "/runs'\n"
                               "[ -f '" +
                               items +
                               "/'\"$3\".hang ] && exec sleep 30\n"
                               "[ -f '" +
                               items +
                               "/'\"$3\" ] || exit 1\n"
                               "cat '" +
                               items +
                               "/'\"$3\"\n"
                               "[ -f '" +
                               items + "/'\"$3\".next ] && mv '" + items + "/'\"$3\".next '" + items +
                               "/'\"$3\"\n"
                               "exit 0\n",
                           0755));
    ClaudeQuotaSource::resetForTesting();
}

QuotaHome::~QuotaHome() { ClaudeQuotaSource::resetForTesting(); }

void QuotaHome::setItem(const std::string& service, const std::string& data) const {
    folder_.write("items/" + service, data);
}

void QuotaHome::setNextItem(const std::string& service, const std::string& data) const {
    folder_.write("items/" + service + ".next", data);
}

void QuotaHome::removeItem(const std::string& service) const {
    std::filesystem::remove(folder_ / ("items/" + service));
}

void QuotaHome::hangItem(const std::string& service) const { folder_.write("items/" + service + ".hang", ""); }

int QuotaHome::secretToolRuns() const {
    const std::string runs = folder_.read("items/runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
}

std::string QuotaHome::writeCredentialsFile(const std::string& content) const {
    return folder_.write("home/.claude/.credentials.json", content);
}

FakeHttpServer::FakeHttpServer(const QHostAddress& address) {
    server_.listen(address);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The head may come in pieces; it is kept on the socket until whole.
                const QByteArray buffer = socket->property("head").toByteArray() + socket->readAll();
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    socket->setProperty("head", buffer);
                    return;
                }
                RecordedRequest request;
                const QList<QByteArray> lines = buffer.left(end).split('\n');
                const QList<QByteArray> first = lines.front().trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const qsizetype colon = line.indexOf(':');
                    if (colon < 0) continue;
                    const QByteArray name = line.left(colon).trimmed().toLower();
                    if (name == "authorization") request.authorization = line.mid(colon + 1).trimmed();
                    if (name == "anthropic-beta") request.beta = line.mid(colon + 1).trimmed();
                }
                requests_.push_back(request);
                Reply r = replies_.empty() ? Reply{.status = 500} : replies_.front();
                if (replies_.size() > 1) replies_.pop_front();
                QByteArray answer = "HTTP/1.1 " + QByteArray::number(r.status) +
                                    " X\r\nContent-Length: " + QByteArray::number(r.body.size()) +
                                    "\r\nContent-Type: application/json\r\nConnection: close\r\n" + r.extraHeaders +
                                    "\r\n" + r.body;
                socket->write(answer);
                socket->disconnectFromHost();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            });
        }
    });
}

std::string FakeHttpServer::baseURL() const {
    QString host = server_.serverAddress().toString();
    if (server_.serverAddress().protocol() == QAbstractSocket::IPv6Protocol) host = "[" + host + "]";
    return "http://" + host.toStdString() + ":" + std::to_string(server_.serverPort());
}

bool SignalCount::waitFor(int n, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (count_ < n && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return count_ >= n;
}

LogLines::LogLines() {
    TWDebugLog::setCaptureForTesting([this](std::string_view line) {
        std::lock_guard lock(lock_);
        lines_.emplace_back(line);
    });
}

LogLines::~LogLines() { TWDebugLog::setCaptureForTesting(nullptr); }

bool LogLines::contains(const std::string& fragment) const { return count(fragment) > 0; }

int LogLines::count(const std::string& fragment) const {
    std::lock_guard lock(lock_);
    int n = 0;
    for (const auto& line : lines_)
        if (line.find(fragment) != std::string::npos) ++n;
    return n;
}

std::string LogLines::all() const {
    std::lock_guard lock(lock_);
    std::string out;
    for (const auto& line : lines_) out += line + "\n";
    return out;
}

}  // namespace tarnwick::test
