/*
 * Reads a prompt's text off the screen rows, then looks for a recorded user message with the same
 * text and takes its path for the wanted image number. The blocking resolve() chains the steps:
 * state database to rollout path, rollout to messages, messages to one path, then a check of the
 * file; the first step that fails ends it with nothing. ComposerImages works without the rollout:
 * it pairs pasted files with numbers by watching the placeholder count.
 */
#include "Tarnwick/Core/Codex/CodexImagePreview.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

#include "Tarnwick/Core/AgentTree/CodexStateDb.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick::CodexImagePreview {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
// A rollout bigger than this is not a conversation we can afford to scan.
constexpr std::size_t kMaxRolloutBytes = 256u << 20;
// One JSON line longer than this is not a user message worth reading.
constexpr std::size_t kMaxPendingLineBytes = 32u << 20;
// Larger files are not previewed (and not read into memory for it).
constexpr std::int64_t kMaxImageBytes = 64 << 20;
constexpr auto kBusyTimeout = std::chrono::milliseconds(200);

// Also matches "[Image#3]", the form left when a row break swallows the space.
const QRegularExpression& placeholder() {
    static const QRegularExpression re(QStringLiteral("\\[[Ii]mage\\s*#?\\d+\\]"));
    return re;
}
const QRegularExpression& imageMarker() {
    static const QRegularExpression re(QStringLiteral("^<image name=\\[Image #(\\d+)\\] path=\"([^\"]+)\">$"));
    return re;
}

bool isSpaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }
QString trimmed(const std::string& s) {
    const QString t = QString::fromStdString(s);
    qsizetype b = 0, e = t.size();
    while (b < e && isSpaceOrTab(t[b])) ++b;
    while (e > b && isSpaceOrTab(t[e - 1])) --e;
    return t.mid(b, e - b);
}
// Trimming comes first, so a marker with nothing after it loses its space and does not count.
bool isMarkerLine(const std::string& line) {
    const QString t = trimmed(line);
    return t.startsWith(QStringLiteral("› ")) || t.startsWith(QStringLiteral("❯ "));
}

}  // namespace

// Walks up from the tapped row to the nearest marker row, then down to the next blank or marker
// row. Meeting a blank row on the way up means the tapped row belongs to no prompt.
std::optional<PromptBlock> block(const ScreenLines& lines, int tappedRow) {
    const int n = static_cast<int>(lines.size());
    if (tappedRow < 0 || tappedRow >= n) return std::nullopt;
    int first = tappedRow;
    for (;; --first) {
        if (first < 0) return std::nullopt;
        if (isMarkerLine(lines[first])) break;
        if (trimmed(lines[first]).isEmpty()) return std::nullopt;
    }
    QString text = trimmed(lines[first]).mid(2);
    int end = first + 1;
    for (; end < n; ++end) {
        const QString t = trimmed(lines[end]);
        if (t.isEmpty() || isMarkerLine(lines[end])) break;
        // Rows join without a space, so "fix the" and "bug" become "fix thebug"; resolve()
        // compares with whitespace removed, so the match still holds.
        text += t;
    }
    // A block that runs to the last row has no visible end, so its text may be cut off.
    if (end >= n) return std::nullopt;
    PromptBlock b;
    b.text = text.toStdString();
    b.isLast = true;
    for (int r = end; r < n; ++r)
        if (isMarkerLine(lines[r])) b.isLast = false;
    auto it = placeholder().globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++b.imageCount;
    }
    return b;
}

std::optional<PromptBlock> composerBlock(const ScreenLines& lines) {
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
        if (isMarkerLine(lines[i])) return block(lines, i);
    return std::nullopt;
}

std::string normalized(std::string_view text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.remove(placeholder());
    QString out;
    for (QChar c : s)
        if (!c.isSpace()) out += c;
    return out.toStdString();
}

// Bad JSON parses to a non-object instead of throwing. The defaults given to value() are JSON
// nulls because a string default would throw when the field has another type.
std::optional<Message> message(std::string_view line) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || j.value("type", nlohmann::json()) != "response_item") return std::nullopt;
    const auto p = j.find("payload");
    if (p == j.end() || !p->is_object() || p->value("role", nlohmann::json()) != "user") return std::nullopt;
    const auto c = p->find("content");
    if (c == p->end() || !c->is_array()) return std::nullopt;
    const auto& items = *c;
    // value() throws on a non-object, so this check must come before the loop below.
    for (const auto& item : items)
        if (!item.is_object()) return std::nullopt;
    auto textOf = [](const nlohmann::json& item) -> std::optional<std::string> {
        const auto t = item.find("text");
        if (t == item.end() || !t->is_string()) return std::nullopt;
        return t->get<std::string>();
    };
    Message m;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].value("type", nlohmann::json()) != "input_text") continue;
        const auto t = textOf(items[i]);
        if (!t) continue;
        const auto match = imageMarker().match(QString::fromStdString(*t));
        // An image spans three items: opening tag, input_image, "</image>". With the tag for image
        // 2 and path "/a.png", then "hi" after the closing tag, the result is images {2: "/a.png"}
        // and text "hi". A tag that fails these checks stays in the text.
        if (match.hasMatch() && i + 2 < items.size() && items[i + 1].value("type", nlohmann::json()) == "input_image" &&
            textOf(items[i + 2]) == std::optional<std::string>("</image>")) {
            bool ok = false;
            const int number = match.captured(1).toInt(&ok);
            const std::string path = match.captured(2).toStdString();
            if (ok && number > 0 && !path.empty() && path[0] == '/') {
                m.images[number] = path;
                continue;
            }
        }
        if (*t != "</image>") m.text += *t;
    }
    if (m.images.empty()) return std::nullopt;
    return m;
}

// An id that is not a UUID, or is the nil one, gives nothing before the database is opened.
std::optional<std::string> rolloutPath(const std::string& threadID, const std::string& codexHome) {
    if (QUuid::fromString(QString::fromStdString(threadID)).isNull()) return std::nullopt;
    CodexStateDb::Limits limits;
    limits.busyTimeout = kBusyTimeout;
    // Read-only but not immutable: Codex keeps recent rows in the WAL.
    const auto run = CodexStateDb::run(codexHome + "/state_5.sqlite", false,
                                       "SELECT rollout_path FROM threads WHERE id = ?1 LIMIT 1", {threadID}, limits);
    if (run.status != 0 || !run.output || run.output->empty()) return std::nullopt;
    return run.output;
}

// Gives the messages of the whole file or nothing, not a partial list. Each chunk is appended to
// the unfinished line left from the one before, so a line split across chunks is parsed once, when
// its newline arrives.
std::optional<std::vector<Message>> readMessages(const std::string& path) {
    // A pipe in the rollout's place is never waited on.
    const auto file = base::openRegularFile(path);
    if (!file) return std::nullopt;
    std::vector<Message> out;
    std::string buffer;
    std::uint64_t total = 0;
    for (;;) {
        const auto read = base::readAt(file->fd.get(), total, kChunkBytes);
        if (!read) return std::nullopt;
        const std::size_t got = read->size();
        if (got == 0) break;
        const std::string& chunk = *read;
        if (total + got > kMaxRolloutBytes) return std::nullopt;
        total += got;
        buffer.append(chunk.data(), got);
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1)
            if (auto m = message(std::string_view(buffer).substr(start, nl - start))) out.push_back(std::move(*m));
        buffer.erase(0, start);
        if (buffer.size() > kMaxPendingLineBytes) return std::nullopt;
    }
    // A tail without a newline may be half written, so the read fails rather than leave out a
    // message.
    if (!buffer.empty()) return std::nullopt;
    return out;
}

// Two messages with equal text that name "/a.png" and "/b.png" for the same number are ambiguous
// and give nothing; the same path twice is fine.
std::optional<std::string> resolve(int number, std::string_view prompt, const std::vector<Message>& messages) {
    const std::string p = normalized(prompt);
    std::optional<std::string> found;
    for (const Message& m : messages) {
        const auto it = m.images.find(number);
        if (it == m.images.end() || normalized(m.text) != p) continue;
        if (found && *found != it->second) return std::nullopt;
        found = it->second;
    }
    return found;
}

bool isPreviewableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxImageBytes;
}

std::optional<std::string> resolve(int number, std::string_view prompt, const std::string& threadID,
                                   const std::string& codexHome) {
    const auto rollout = rolloutPath(threadID, codexHome);
    if (!rollout) return std::nullopt;
    const auto messages = readMessages(*rollout);
    if (!messages) return std::nullopt;
    auto file = resolve(number, prompt, *messages);
    // The path was recorded earlier and the file may be gone by now.
    if (!file || !isPreviewableFile(*file)) return std::nullopt;
    return file;
}

// The thread is detached, so it holds copies of the strings. It only carries the QPointer; the
// check and the call to `done` happen in the queued call, so `context` must live on the
// application's thread.
void resolveInBackground(int number, std::string prompt, std::string threadID, std::string codexHome,
                         QObject* context, std::function<void(std::optional<std::string>)> done) {
    QPointer<QObject> target(context);
    std::thread([=, done = std::move(done)]() mutable {
        auto result = resolve(number, prompt, threadID, codexHome);
        // Back on the application's thread, where `target` may be checked.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done = std::move(done), result] {
                if (target) done(result);
            },
            Qt::QueuedConnection);
    }).detach();
}

// Pasted files get numbers only when the count grows by exactly as many as are pending: with
// seenCount 1 and two pending files, a count of 3 confirms them as images 2 and 3. A count of 2
// would leave the pairing unknown, so everything is forgotten. An unchanged count keeps the
// pending files waiting.
void ComposerImages::observe(int count) {
    if (count == 0 || (count != seenCount && !(!pending.empty() &&
                                               count == seenCount + static_cast<int>(pending.size())))) {
        confirmed.clear();
        pending.clear();
        seenCount = count;
        return;
    }
    if (count == seenCount) return;
    for (std::size_t i = 0; i < pending.size(); ++i) confirmed[seenCount + static_cast<int>(i) + 1] = pending[i];
    pending.clear();
    seenCount = count;
}

// Answers only while the count is the one last observed and nothing is pending; otherwise the
// numbers may have shifted.
std::optional<std::string> ComposerImages::url(int number, int count) const {
    if (count != seenCount || !pending.empty()) return std::nullopt;
    const auto it = confirmed.find(number);
    if (it == confirmed.end() || !isPreviewableFile(it->second)) return std::nullopt;
    return it->second;
}

}  // namespace tarnwick::CodexImagePreview
