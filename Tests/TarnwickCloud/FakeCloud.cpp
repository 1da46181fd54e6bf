#include "FakeCloud.h"

#include <cstdlib>
#include <stdexcept>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

#include "Support/FixtureFiles.h"

namespace tarnwick::test {

namespace {

std::string rootURL;
QProcess* standIn = nullptr;

// Sends one request and returns the body, whatever the status. A path is put behind the root,
// while a full URL is used as it is. Other pending Qt events also run during the wait.
std::string http(const QByteArray& method, const std::string& path, const std::string& body = {},
                 std::string* location = nullptr) {
    static QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromStdString(path.rfind("http", 0) == 0 ? path : rootURL + path)));
    // Redirects are not followed, because `connect` needs the Location header of the redirect
    // itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = manager.sendCustomRequest(request, method, QByteArray::fromStdString(body));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Qt numbers network and proxy failures below ContentAccessDenied and HTTP error statuses from
    // there on. A 4xx or 5xx is thus a normal answer here and just a failed connection is printed.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        fprintf(stderr, "stand-in: %s\n", qPrintable(reply->errorString()));
    if (location) *location = reply->rawHeader("Location").toStdString();
    const std::string out = reply->readAll().toStdString();
    reply->deleteLater();
    return out;
}

// The state each reset starts from: no tokens, no failures, no delay and an empty request log.
nlohmann::json initialState() {
    return {{"tokens", nlohmann::json::object()},
            {"sync", {{"version", 0}, {"blob", nullptr}}},
            {"fail", 0},
            {"nonJSON", false},
            {"delayMs", 0},
            {"conflictAlways", false},
            {"hideStored", false},
            {"tokenReply", {{"email", "user@example.test"}, {"tier", "pro"}}},
            {"omit", nlohmann::json::array()},
            {"suggest", nlohmann::json::object()},
            {"improveStatus", 200},
            {"log", nlohmann::json::array()}};
}

}  // namespace

void FakeCloud::startShared() {
    auto* process = standIn = new QProcess(qApp);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("python3"),
                   {QString::fromStdString(fixturePath("cloud/fake_maker_cloud.py").string())});
    QByteArray line;
    // Skips output until the line that names the port. Ten seconds without a full line ends the
    // start with an exception.
    while (!line.startsWith("port ")) {
        while (!process->canReadLine())
            if (!process->waitForReadyRead(10000)) throw std::runtime_error("the cloud stand-in did not start");
        line = process->readLine().trimmed();
    }
    // Cuts off the five characters of "port ", so "port 8123" leaves "8123".
    rootURL = "http://127.0.0.1:" + line.mid(5).toStdString();
    ::setenv("TARNWICK_DEBUG", "1", 1);
    ::setenv("TARNWICK_CLOUD_URL", rootURL.c_str(), 1);
}

void FakeCloud::stopShared() {
    if (!standIn) return;
    standIn->kill();
    standIn->waitForFinished(5000);
}

std::string FakeCloud::root() { return rootURL; }

void FakeCloud::control(const nlohmann::json& state) { http("POST", "/control", state.dump()); }

void FakeCloud::reset(const nlohmann::json& state) {
    nlohmann::json merged = initialState();
    // The merge replaces whole top-level keys: a test that passes "sync" must give all of its
    // fields, as the defaults inside it are lost.
    merged.update(state);
    control(merged);
}

nlohmann::json FakeCloud::requests() { return nlohmann::json::parse(http("GET", "/control"))["log"]; }

nlohmann::json FakeCloud::requests(const std::string& method, const std::string& path) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : requests())
        if (r["method"] == method && r["path"] == path) out.push_back(r);
    return out;
}

std::string FakeCloud::connect(const std::string& pageURL) {
    std::string location;
    http("GET", pageURL, {}, &location);
    return location;
}

// The condition is tested before the deadline, so one that already holds gives true at once.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadline.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Keeps going for the full time whatever happens, for tests that need something to be still in
// flight.
void spin(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace tarnwick::test
