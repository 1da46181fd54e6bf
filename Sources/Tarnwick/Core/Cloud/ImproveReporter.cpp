/*
 * Collects events as JSON lines in a file and uploads them in batches. A record is cleaned and
 * serialised on the caller's thread, put in a locked list and appended to the file by a serial
 * queue, which also owns the in-memory copy of the lines. A flush rereads the file, discards
 * broken or expired lines, sends the oldest fresh ones and removes them once the service has
 * answered. At most one upload runs at a time. Flushes come from a repeating timer, a full batch
 * or an explicit call; the one at termination blocks the caller for a limited time.
 */
#include "Tarnwick/Core/Cloud/ImproveReporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QString>
#include <QSysInfo>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QUuid>

#include "Ansiloom/Host/SerialQueue.h"
#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Cloud/CloudClock.h"
#include "Tarnwick/Core/Cloud/CloudConfig.h"
#include "Tarnwick/Core/Cloud/CloudRequest.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

using nlohmann::json;

std::string ImproveConfig::endpoint() {
    return CloudConfig::apiURL(QStringLiteral("improve")).toString().toStdString();
}

bool ImproveConfig::enabled() { return AppSettings::improveDataSharing(); }

// An empty stored id counts as missing and is replaced; after that the same id is returned as long
// as the setting stays.
std::string ImproveConfig::installID() {
    if (auto id = AppSettings::readString("crashInstallID"); id && !id->empty()) return *id;
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    AppSettings::writeString("crashInstallID", id);
    return id;
}

namespace {

#ifdef TARNWICK_PROJECT_VERSION
constexpr const char* appVersion = TARNWICK_PROJECT_VERSION;
#else
constexpr const char* appVersion = "?";
#endif

// A queue file larger than this is not ours (1,000 short lines).
constexpr std::size_t maxFileBytes = 8 * 1024 * 1024;

double unixSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    const QString s = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype end = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return s.left(end).toStdString();
}

}  // namespace

json ImproveReporter::cleanProperties(const json& properties) {
    json out = json::object();
    if (!properties.is_object()) return out;
    for (const auto& [key, value] : properties.items()) {
        switch (value.type()) {
            case json::value_t::string:
                out[key] = firstCharacters(value.get_ref<const std::string&>(), maxPropertyCharacters);
                break;
            case json::value_t::boolean:
            case json::value_t::number_integer:
            case json::value_t::number_unsigned: out[key] = value; break;
            case json::value_t::number_float:
                // JSON has no infinity or NaN, and the library would write them as null.
                if (std::isfinite(value.get<double>())) out[key] = value;
                break;
            default: break;  // arrays, objects, null: left out
        }
    }
    return out;
}

// Queue tasks and request callbacks hold shared pointers to this state, so it outlives the
// reporter until the last of them has run.
struct ImproveReporter::Impl : std::enable_shared_from_this<Impl> {
    struct Line {
        std::uint64_t seq;
        std::string text;
    };

    explicit Impl(std::string p) : path(std::move(p)), queue("tarnwick.improve") {}

    // Set on any thread before requests are built.
    std::mutex providerLock;
    TokenProvider tokenProvider;

    std::string path;
    ansiloom::SerialQueue queue;

    // Records made on other threads, waiting for the queue to append them.
    std::mutex pendingLock;
    std::vector<std::string> pending;
    bool drainScheduled = false;

    // Queue only: the file's lines as last read or written, so appends
    // count lines without reading the file back.
    std::deque<Line> lines;
    bool loaded = false;
    // Never set back, not even by a reload, so a number from an older set cannot match a newer
    // line.
    std::uint64_t nextSeq = 0;
    bool inFlight = false;
    // After a failed upload, reaching 200 lines starts no upload of its
    // own: every append would otherwise start another one bound to fail.
    // The timer, an explicit flush and the termination flush still try.
    bool uploadsFailing = false;
    bool started = false;

    std::optional<std::string> token() {
        // Held during the provider's call as well, so a provider must not set a new one from
        // inside. It runs on whichever thread sends the request, which is not the main thread
        // during a blocking flush.
        std::lock_guard guard(providerLock);
        return tokenProvider ? tokenProvider() : std::nullopt;
    }

    void reload() {
        lines.clear();
        loaded = true;
        // A file far past the line bound is not ours: read as empty, it is
        // replaced at the next trim or accepted upload.
        const auto read = base::readWholeFile(path, maxFileBytes);
        if (!read) return;
        const std::string& text = *read;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) lines.push_back({nextSeq++, text.substr(at, end - at)});
            at = end + 1;
        }
    }

    void ensureLoaded() {
        if (!loaded) reload();
    }

    // Empty: the file is deleted.
    void rewrite() {
        if (lines.empty()) {
            ::unlink(path.c_str());
            return;
        }
        std::string text;
        for (const Line& l : lines) text += l.text + "\n";
        (void)base::writeFileAtomically(path, text);
    }

    void appendPending() {
        std::vector<std::string> batch;
        {
            // Held for the swap alone, so recording threads do not wait for the file.
            std::lock_guard guard(pendingLock);
            batch.swap(pending);
            drainScheduled = false;
        }
        if (batch.empty()) return;
        // Must come before the write: loading afterwards would read the new lines from the file
        // and then add them a second time below.
        ensureLoaded();
        std::string text;
        for (const std::string& line : batch) text += line + "\n";
        auto opened = base::openRegularForAppend(path, 0600);
        if (!opened) return;  // the events are lost, silently
        base::UniqueFd fd = std::move(*opened);
        const char* p = text.data();
        std::size_t left = text.size();
        // A write may take part of the text or be interrupted; the loop goes on from the first
        // unwritten byte.
        while (left > 0) {
            const ssize_t n = ::write(fd.get(), p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        fd.reset();
        for (std::string& line : batch) lines.push_back({nextSeq++, std::move(line)});
        if (lines.size() > maxLines) {
            while (lines.size() > maxLines) lines.pop_front();
            rewrite();
        }
        if (lines.size() >= batchSize && !uploadsFailing) flushOnQueue(false, nullptr);
    }

    // Runs on the queue.
    void flushOnQueue(bool callerHoldsMain, std::function<void()> completion) {
        auto complete = [&completion] {
            if (completion) completion();
        };
        // The completion also runs when nothing is sent, so it does not prove an upload. The check
        // for a running upload must come before the reload, which renumbers the lines: the numbers
        // that upload holds would no longer match, and its events would stay and be sent again.
        if (!ImproveConfig::enabled() || inFlight) return complete();
        reload();
        if (lines.empty()) return complete();
        const double cutoff = unixSeconds(CloudClock::now()) - static_cast<double>(maxAge.count());
        json events = json::array();
        std::set<std::uint64_t> consumed;  // sent or dropped
        for (const Line& line : lines) {
            // Parsing without exceptions gives a discarded value for bad text, which is no object,
            // so a torn line is removed instead of blocking the rest.
            const json event = json::parse(line.text, nullptr, false);
            if (!event.is_object()) {
                consumed.insert(line.seq);
                continue;
            }
            const auto t = event.find("t");
            // An event without a numeric time counts as 0, which is older than the cutoff, and is
            // dropped.
            const double time = t != event.end() && t->is_number() ? t->get<double>() : 0;
            if (time < cutoff) {
                consumed.insert(line.seq);
                continue;
            }
            // The scan goes on after the batch is full, so expired lines further down are dropped
            // too. With 250 fresh lines and a batch of 200, the last 50 stay for a later flush.
            if (events.size() < batchSize) {
                events.push_back(event);
                consumed.insert(line.seq);
            }
        }
        if (events.empty()) {
            removeLines(consumed);
            return complete();
        }
        json body = {{"app", "tarnwick"},
                     {"installID", ImproveConfig::installID()},
                     {"appVersion", appVersion},
                     {"build", appVersion},
                     {"os", QSysInfo::prettyProductName().toStdString()},
                     {"arch", QSysInfo::currentCpuArchitecture().toStdString()},
                     {"locale", QLocale().name().toStdString()},
                     {"events", std::move(events)}};
        std::string bytes;
        try {
            bytes = body.dump();
        } catch (const json::exception&) {
            return complete();
        }
        inFlight = true;
        auto self = shared_from_this();
        // The answer arrives on the thread that sent the request, so the handling goes back to the
        // queue, where the line state may be touched.
        auto ended = [self, consumed = std::move(consumed), completion = std::move(completion)](int status) mutable {
            self->queue.async([self, consumed = std::move(consumed), completion = std::move(completion), status] {
                self->inFlight = false;
                // A 204 and a 400 both settle the batch, so refused events are not sent again; a
                // 503, or 0 for no answer, keeps the lines for a later try.
                if (status >= 200 && status <= 499) {
                    self->uploadsFailing = false;
                    self->removeLines(consumed);
                } else {
                    self->uploadsFailing = true;
                }
                if (completion) completion();
            });
        };
        send(QByteArray::fromStdString(bytes), callerHoldsMain, std::move(ended));
    }

    void removeLines(const std::set<std::uint64_t>& seqs) {
        // Matched by number, so lines appended during the upload stay.
        std::erase_if(lines, [&](const Line& l) { return seqs.count(l.seq) > 0; });
        rewrite();
    }

    void send(QByteArray body, bool callerHoldsMain, std::function<void(int)> ended) {
        auto self = shared_from_this();
        const QUrl url(QString::fromStdString(ImproveConfig::endpoint()));
        if (callerHoldsMain) {
            // The main thread waits for this flush: the request gets a thread
            // and an event loop of its own.
            std::thread([self, url, body = std::move(body), ended = std::move(ended)] {
                // Made inside the thread because Qt objects belong to the thread that creates
                // them. The handler may refer to these locals, since exec returns only after the
                // handler has quit the loop.
                QEventLoop loop;
                QNetworkAccessManager manager;
                int status = 0;
                CloudRequest::sendRaw(manager, "POST", url, self->token(), body, requestTimeoutMs,
                                      [&](int s, const QByteArray&) {
                                          status = s;
                                          loop.quit();
                                      });
                loop.exec();
                ended(status);
            }).detach();
            return;
        }
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application there is no event loop to send from; 0 counts as a failed upload
        // and the lines stay.
        if (!app) return ended(0);
        QMetaObject::invokeMethod(
            app,
            [self, url, body = std::move(body), ended = std::move(ended)]() mutable {
                CloudRequest::sendRaw(CloudRequest::network(), "POST", url, self->token(), body, requestTimeoutMs,
                                      [ended = std::move(ended)](int status, const QByteArray&) { ended(status); });
            },
            Qt::QueuedConnection);
    }

    void armTimer(std::chrono::seconds delay) {
        // The timer re-arms itself without end, so a strong pointer here would keep the state
        // alive forever.
        std::weak_ptr<Impl> weak = weak_from_this();
        queue.asyncAfter(delay, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->flushOnQueue(false, nullptr);
            self->armTimer(flushPeriod);
        });
    }
};

ImproveReporter& ImproveReporter::shared() {
    static auto* reporter = [] {
        auto* made = new ImproveReporter();
        // The object is never deleted, so its queue is stopped when the Qt application goes down.
        qAddPostRoutine([] { shared().stopWithTheApplication(); });
        return made;
    }();
    return *reporter;
}

void ImproveReporter::stopWithTheApplication() {
    // The empty task returns after those queued before it, so appends already handed over are
    // written before the queue stops.
    impl_->queue.sync([] {});
    impl_->queue.stop(ansiloom::SerialQueue::StopMode::drop);
}

ImproveReporter::ImproveReporter(std::string path) {
    if (path.empty()) {
        (void)ensureAppFolder(AppFolder::data);
        path = base::appDataFolder() + "/improve-queue.jsonl";
    }
    impl_ = std::make_shared<Impl>(std::move(path));
}

ImproveReporter::~ImproveReporter() {
    // Appends handed over so far reach the file; a request still running
    // keeps the queue's state alive until its answer is handled.
    impl_->queue.sync([] {});
}

std::string ImproveReporter::path() const { return impl_->path; }

void ImproveReporter::setTokenProvider(TokenProvider provider) {
    std::lock_guard guard(impl_->providerLock);
    impl_->tokenProvider = std::move(provider);
}

void ImproveReporter::start() {
    auto impl = impl_;
    impl->queue.async([impl] {
        // A second start must not arm a second timer. The flag is touched on the queue alone and
        // needs no lock.
        if (impl->started) return;
        impl->started = true;
        impl->armTimer(firstFlush);
    });
    if (!ImproveConfig::enabled()) clearQueue();
}

void ImproveReporter::record(const std::string& name, const json& properties) {
    if (!ImproveConfig::enabled()) return;
    const json event = {{"t", unixSeconds(CloudClock::now())}, {"n", name}, {"p", cleanProperties(properties)}};
    std::string line;
    try {
        line = event.dump();
    } catch (const json::exception&) {
        return;  // text that is not UTF-8: dropped
    }
    auto impl = impl_;
    // The lock covers both the list and the flag, so a drain cannot take the list between the push
    // and the check and leave this line waiting without a task.
    std::lock_guard guard(impl->pendingLock);
    impl->pending.push_back(std::move(line));
    if (impl->drainScheduled) return;
    impl->drainScheduled = true;
    impl->queue.async([impl] { impl->appendPending(); });
}

void ImproveReporter::flush(std::function<void()> completion) {
    auto impl = impl_;
    impl->queue.async(
        [impl, completion = std::move(completion)]() mutable { impl->flushOnQueue(false, std::move(completion)); });
}

void ImproveReporter::flushNow(bool sync) {
    auto impl = impl_;
    if (!sync) {
        impl->queue.async([impl] { impl->flushOnQueue(false, nullptr); });
        return;
    }
    // Shared with the task, because the wait below may time out and return before the promise is
    // fulfilled; the upload then goes on without the caller.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    impl->queue.async([impl, done] { impl->flushOnQueue(true, [done] { done->set_value(); }); });
    finished.wait_for(syncWait);
}

void ImproveReporter::clearQueue() {
    auto impl = impl_;
    // Runs behind a drain that is already queued, so records made before this call are written
    // first and then deleted with the file.
    impl->queue.async([impl] {
        impl->lines.clear();
        impl->loaded = true;
        ::unlink(impl->path.c_str());
    });
}

void ImproveReporter::flushAtTermination() {
    bool started = false;
    impl_->queue.sync([&] { started = impl_->started; });
    if (started) flushNow(true);
}

void ImproveReporter::waitIdle() {
    // Appends may start a flush, and a flush's answer comes back as a task:
    // wait until a pass finds nothing in flight.
    for (;;) {
        bool busy = false;
        impl_->queue.sync([&] {
            std::lock_guard guard(impl_->pendingLock);
            busy = impl_->inFlight || impl_->drainScheduled;
        });
        if (!busy) return;
        // Uploads are posted to the application's thread, so waiting there must keep handling
        // events or the request would never be sent.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace tarnwick
