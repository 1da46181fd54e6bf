#include "Tarnwick/Core/Settings/AppSettings.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QVariant>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

constexpr const char* fileName = "tarnwick.conf";
// Settings are a few kilobytes, saved windows included; a file far past this
// is not ours, and reading it whole would fill the memory.
constexpr std::uint64_t maxSettingsFileBytes = 64 * 1024 * 1024;

// A settings file that is not text (random bytes, a binary written over it)
// would be parsed into nonsense and rewritten at the next save, its bytes
// lost: it is moved aside under a dated name and the settings start afresh.
// Only a regular file within the bound is looked at; anything else is the
// store's own check to refuse, and stays where it is.
void keepDamagedFileAside(const std::string& path) {
    const auto bytes = base::readWholeFile(path, maxSettingsFileBytes);
    if (!bytes) return;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString text =
        utf8.decode(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (!utf8.hasError() && bytes->find('\0') == std::string::npos) return;
    const std::string aside =
        path + ".damaged-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")).toStdString();
    if (::rename(path.c_str(), aside.c_str()) == 0)
        qWarning("tarnwick: settings file is not text, kept aside as %s", aside.c_str());
    else
        qWarning("tarnwick: settings file is not text and could not be kept aside: %s", std::strerror(errno));
}

// Whether the settings file may be handed to QSettings, which opens it
// itself: a named pipe would hang its read (and the launch with it), a link
// to a device would feed it for ever, an oversize file would fill the memory.
// Such a file is the user's: the defaults are used, nothing is written over
// it, and it stays where it is. Each refusal is reported once; the debug log
// is not used here, as it reads a setting itself.
bool fileUsable(const std::string& path) {
    // QSettings reads its lock file too when another holds it.
    static constexpr std::uint64_t maxLockFileBytes = 64 * 1024;
    auto checked = base::checkBeforeLibraryOpen(path, maxSettingsFileBytes);
    if (checked) checked = base::checkBeforeLibraryOpen(path + ".lock", maxLockFileBytes);
    static std::mutex lock;
    static std::string reported;
    std::lock_guard guard(lock);
    if (checked) {
        reported.clear();
        return true;
    }
    if (reported != checked.error().detail) {
        reported = checked.error().detail;
        qWarning("tarnwick: settings file refused, using defaults and leaving it as it is: %s", reported.c_str());
    }
    return false;
}

// Whether the folder of `file` is private. Checked once per folder path (the
// path can change when a test moves XDG_CONFIG_HOME), and the refusal is
// reported once; the file is looked at for damage then too.
bool folderUsable(const std::string& folder) {
    static std::mutex lock;
    static std::string checkedFolder;
    static bool usable = false;
    std::lock_guard guard(lock);
    if (folder == checkedFolder) return usable;
    checkedFolder = folder;
    auto ok = ensurePrivateFolder(folder);
    usable = ok.hasValue();
    if (!usable)
        qWarning("tarnwick: settings folder refused, using defaults: %s", ok.error().detail.c_str());
    else
        keepDamagedFileAside(folder + "/" + fileName);
    return usable;
}

// The settings file, or none while its folder is not private or the file
// is not one QSettings may open.
std::optional<std::string> usableStorePath() {
    const std::string folder = appFolderPath(AppFolder::config);
    if (!folderUsable(folder)) return std::nullopt;
    std::string path = folder + "/" + fileName;
    if (!fileUsable(path)) return std::nullopt;
    return path;
}

std::unique_ptr<QSettings> openUsableStore() {
    const auto path = usableStorePath();
    if (!path) return nullptr;
    return std::make_unique<QSettings>(QString::fromStdString(*path), QSettings::IniFormat);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether anything in the settings folder may have changed since the last
// ask: a status check costs a path walk, 15 µs on a key's road when the
// caches are cold, where an empty read of the folder's watch costs a quarter
// of that. Every change inside the folder, the file's replacement by rename
// included, is queued on the watch the moment it happens. A folder moved
// away whole keeps its watch quiet, so the answer is yes once a second
// anyway.
class FolderChanges {
public:
    bool mayHaveChanged(const std::string& folder) {
        const auto now = std::chrono::steady_clock::now();
        if (fd_ < 0 || folder != folder_ || now - lastYes_ > std::chrono::seconds(1)) {
            watch(folder);
            lastYes_ = now;
            return true;
        }
        alignas(inotify_event) char buf[4096];
        bool changed = false;
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            changed = true;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
                // The folder itself went: watch whatever is at the path next time.
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) folder_.clear();
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (changed) lastYes_ = now;
        return changed;
    }

private:
    void watch(const std::string& folder) {
        if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return;
        if (wd_ >= 0) ::inotify_rm_watch(fd_, wd_);
        wd_ = ::inotify_add_watch(fd_, folder.c_str(),
                                  IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        // Without a watch every ask is answered yes.
        folder_ = wd_ >= 0 ? folder : std::string();
        char drain[4096];
        while (::read(fd_, drain, sizeof drain) > 0) {}
    }

    int fd_ = -1;
    int wd_ = -1;
    std::string folder_;
    std::chrono::steady_clock::time_point lastYes_;
};

// The store reads go through. A typed key reads several settings, and
// opening a store costs tens of microseconds of path lookups each time, so
// the window thread keeps one open: stores of one process share the file's
// parse, so this process's own writes show at once, and a file changed by
// anyone else (its status moved on, or it is missing) is read again before
// the next value. Its status is only looked at when the folder's watch saw
// something happen there.
// Other threads open their own, as before.
QSettings* readStore(std::unique_ptr<QSettings>& opened) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        opened = openUsableStore();
        return opened.get();
    }
    struct Kept {
        std::string path;
        std::unique_ptr<QSettings> store;
        bool present = false;
        struct stat seen {};
        FolderChanges changes;
    };
    static Kept* kept = new Kept;  // never freed: Qt's own statics may go first at exit
    const std::string folder = appFolderPath(AppFolder::config);
    if (!folderUsable(folder)) return nullptr;
    const std::string path = folder + "/" + fileName;
    const bool sameStore = kept->store && kept->path == path;
    // Asked first, so that a change made while the status is read shows next time.
    const bool mayHaveChanged = kept->changes.mayHaveChanged(folder);
    if (sameStore && !mayHaveChanged) return kept->store.get();
    struct stat now {};
    const bool present = ::stat(path.c_str(), &now) == 0;
    // What took the file's place since is looked at before QSettings reads it.
    if (present && (!S_ISREG(now.st_mode) || static_cast<std::uint64_t>(now.st_size) > maxSettingsFileBytes)) {
        (void)fileUsable(path);
        kept->store.reset();
        return nullptr;
    }
    if (!sameStore) {
        kept->store = std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
        kept->path = path;
    } else if (!present || !kept->present || !sameFile(now, kept->seen)) {
        // Without a file its status cannot tell: a store of this process may
        // have written one since, which somebody then removed.
        kept->store->sync();
    }
    kept->present = present;
    kept->seen = now;
    return kept->store.get();
}

std::optional<bool> boolFrom(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool: return v.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            const qlonglong n = v.toLongLong();
            if (n == 0 || n == 1) return n == 1;
            return std::nullopt;
        }
        case QMetaType::QString: {
            const QString s = v.toString();
            if (s == QLatin1String("true") || s == QLatin1String("1")) return true;
            if (s == QLatin1String("false") || s == QLatin1String("0")) return false;
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

// The first grapheme of `text`, or empty.
QString firstCharacter(const QString& text) {
    if (text.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

}  // namespace

std::string AppSettings::filePath() { return appFolderPath(AppFolder::config) + "/" + fileName; }

std::unique_ptr<QSettings> AppSettings::openStore() { return openUsableStore(); }

bool AppSettings::readBool(const char* key, bool fallback) {
    std::unique_ptr<QSettings> opened;
    QSettings* store = readStore(opened);
    if (!store) return fallback;
    const QVariant v = store->value(QLatin1String(key));
    if (!v.isValid()) return fallback;
    return boolFrom(v).value_or(fallback);
}

std::optional<std::string> AppSettings::readString(const char* key) {
    std::unique_ptr<QSettings> opened;
    QSettings* store = readStore(opened);
    if (!store) return std::nullopt;
    const QVariant v = store->value(QLatin1String(key));
    if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString().toStdString();
}

void AppSettings::writeString(const char* key, const std::string& value) {
    if (auto store = openUsableStore()) {
        store->setValue(QLatin1String(key), QString::fromStdString(value));
        store->sync();
    }
}

void AppSettings::writeBool(const char* key, bool value) {
    if (auto store = openUsableStore()) {
        store->setValue(QLatin1String(key), value);
        store->sync();
    }
}

std::vector<std::string> AppSettings::readStringList(const char* key) {
    std::vector<std::string> out;
    std::unique_ptr<QSettings> opened;
    QSettings* store = readStore(opened);
    if (!store) return out;
    const QVariant v = store->value(QLatin1String(key));
    // QSettings reads a one-element list back as a plain string.
    if (v.typeId() == QMetaType::QString) {
        out.push_back(v.toString().toStdString());
    } else if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
        for (const auto& item : v.toStringList()) out.push_back(item.toStdString());
    }
    return out;
}

void AppSettings::writeStringList(const char* key, const std::vector<std::string>& values) {
    if (auto store = openUsableStore()) {
        QStringList list;
        for (const auto& value : values) list << QString::fromStdString(value);
        store->setValue(QLatin1String(key), list);
        store->sync();
    }
}

void AppSettings::remove(const char* key) {
    if (auto store = openUsableStore()) {
        store->remove(QLatin1String(key));
        store->sync();
    }
}

std::optional<double> AppSettings::readNumber(const char* key) {
    auto text = readString(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const double v = QString::fromStdString(*text).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

void AppSettings::writeMany(const std::vector<std::pair<std::string, std::optional<std::string>>>& entries) {
    auto store = openUsableStore();
    if (!store) return;
    for (const auto& [key, value] : entries) {
        const QString name = QString::fromStdString(key);
        if (value)
            store->setValue(name, QString::fromStdString(*value));
        else
            store->remove(name);
    }
    store->sync();
}

std::string AppSettings::aiInvokeTrigger() {
    const QString first = firstCharacter(QString::fromStdString(readString("aiInvokeTrigger").value_or("#")));
    return first.isEmpty() ? "#" : first.toStdString();
}

void AppSettings::setAiInvokeTrigger(const std::string& value) {
    writeString("aiInvokeTrigger", normalisedAiInvokeTrigger(value));
}

std::string AppSettings::normalisedAiInvokeTrigger(const std::string& value) {
    QString s = QString::fromStdString(value);
    qsizetype begin = 0, end = s.size();
    auto blank = [&](qsizetype i) { return s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t'); };
    while (begin < end && blank(begin)) ++begin;
    while (end > begin && blank(end - 1)) --end;
    const QString first = firstCharacter(s.mid(begin, end - begin));
    return first.isEmpty() ? "#" : first.toStdString();
}

panes::RendererSetting AppSettings::renderer() {
    if (const char* env = std::getenv("TARNWICK_RENDERER")) return panes::rendererSettingFrom(env);
    return panes::rendererSettingFrom(readString("renderer").value_or("auto"));
}

void AppSettings::setRenderer(const std::string& value) {
    writeString("renderer", std::string(panes::rendererSettingName(panes::rendererSettingFrom(value))));
}

ansiloom::CursorStyle AppSettings::terminalCursorStyle() {
    using ansiloom::CursorStyle;
    const std::string shape = readString("cursorShape").value_or("bar");
    const bool blink = cursorBlink();
    if (shape == "underline") return blink ? CursorStyle::blinkUnderline : CursorStyle::steadyUnderline;
    if (shape == "block") return blink ? CursorStyle::blinkBlock : CursorStyle::steadyBlock;
    return blink ? CursorStyle::blinkBar : CursorStyle::steadyBar;
}

}  // namespace tarnwick
