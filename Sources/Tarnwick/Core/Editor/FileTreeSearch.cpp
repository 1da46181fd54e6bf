/*
 * Turns a typed query into a ranked list of files and folders below a root. scanForNames folds the
 * query once, asks gitScan, falls back to manualScan when git gives no answer, and ranks whatever
 * came back. An empty list from git counts as an answer and does not start the walk. Both scans
 * and rank expect the folded query and fold only the names they compare it with, so calling them
 * directly means calling normalized first.
 */
#include "Tarnwick/Core/Editor/FileTreeSearch.h"

#include <QProcess>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "Tarnwick/Core/Editor/FileTreeNode.h"

namespace tarnwick::FileTreeSearch {

namespace {

namespace fs = std::filesystem;

// A raw query holding a capital letter could never match, since the name is lower-cased here and
// the query is not.
bool matches(const std::string& name, const std::string& normalizedQuery) {
    return normalized(name).find(normalizedQuery) != std::string::npos;
}

std::string joined(const std::string& root, const std::string& rel) {
    return (root.ends_with('/') ? root : root + "/") + rel;
}

}  // namespace

// Composing first makes an "e" followed by a combining accent equal to the single accented letter,
// whichever form the disk or the keyboard produced.
std::string normalized(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toLower().toStdString();
}

std::optional<std::vector<SearchHit>> gitScan(const std::string& root, const std::string& query) {
    QProcess git;
    git.setStandardErrorFile(QProcess::nullDevice());
    // With -z git ends each path with a NUL and leaves unusual names unquoted, so the split below
    // gets them as stored. The paths are relative to root.
    git.start(
        QStringLiteral("/usr/bin/git"),
        {QStringLiteral("-C"), QString::fromStdString(root), QStringLiteral("ls-files"), QStringLiteral("--cached"),
         QStringLiteral("--others"), QStringLiteral("--exclude-standard"), QStringLiteral("-z")});
    if (!git.waitForStarted(-1)) return std::nullopt;
    git.closeWriteChannel();
    git.waitForFinished(-1);
    // Outside a work tree git exits with an error, which is what sends scanForNames to the walk.
    if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) return std::nullopt;
    const QByteArray out = git.readAllStandardOutput();
    // Decoded only as a test: output that is not valid UTF-8 makes the whole search fall back to
    // the walk.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(out));
    if (utf8.hasError()) return std::nullopt;

    std::vector<SearchHit> hits;
    std::set<std::string> foldersHit;
    for (const QByteArray& piece : out.split('\0')) {
        if (piece.isEmpty()) continue;
        // Tested between paths, and one path can add its file and several folders, so the list may
        // end slightly above maxHits.
        if (hits.size() >= maxHits) break;
        const std::string rel = piece.toStdString();
        const auto slash = rel.find_last_of('/');
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        if (fileTreeHiddenNames().count(name)) continue;
        if (matches(name, query)) hits.push_back({name, joined(root, rel), false});
        if (slash == std::string::npos || foldersHit.size() >= maxFolderHits) continue;
        const std::string folderPart = rel.substr(0, slash);
        std::size_t start = 0;
        // Visits each leading folder of the path. For "src/core/a.c" folderPart is "src/core": the
        // first round tests "src", the second tests "core" with folder "src/core", then start is
        // 9, past the size 8, and the loop ends.
        while (start <= folderPart.size()) {
            const auto end = std::min(folderPart.find('/', start), folderPart.size());
            const std::string component = folderPart.substr(start, end - start);
            const std::string folder = folderPart.substr(0, end);
            // Many files share a folder; the set lets it be reported once.
            if (!foldersHit.count(folder) && matches(component, query)) {
                foldersHit.insert(folder);
                hits.push_back({component, joined(root, folder), true});
            }
            start = end + 1;
        }
    }
    return hits;
}

std::vector<SearchHit> manualScan(const std::string& root, const std::string& query) {
    static const std::set<std::string> skipped = [] {
        std::set<std::string> names = fileTreeHiddenNames();
        names.insert({"node_modules", ".build", "build", "DerivedData"});
        return names;
    }();
    std::vector<SearchHit> hits;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return hits;
    std::size_t examined = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (hits.size() >= maxHits || examined >= maxWalkEntries) break;
        // Counted before the skip test, so skipped entries use up the walk's bound too.
        ++examined;
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        std::error_code statError;
        // The entry itself: a link to a folder is not a folder here and is
        // never entered.
        const bool isDir = fs::is_directory(it->symlink_status(statError));
        if (skipped.count(name)) {
            // Must happen before the next increment, which would otherwise descend into the
            // skipped folder.
            if (isDir) it.disable_recursion_pending();
            continue;
        }
        if (matches(name, query)) hits.push_back({name, p.string(), isDir});
    }
    return hits;
}

void rank(std::vector<SearchHit>& hits, const std::string& query) {
    struct Keyed {
        bool prefix;
        std::size_t length;
        // Points into hits, which therefore must stay unchanged until the sorted copy is complete.
        const SearchHit* hit;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(hits.size());
    for (const auto& h : hits) {
        const QString n = QString::fromStdString(h.name).normalized(QString::NormalizationForm_C).toLower();
        // Length is in code points, not bytes. For "main", "main.c" (6) comes before "main.cpp"
        // (8), and both before "domain.c", which only contains the query.
        keyed.push_back({n.toStdString().starts_with(query), static_cast<std::size_t>(n.toUcs4().size()), &h});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.prefix != b.prefix) return a.prefix;
        if (a.length != b.length) return a.length < b.length;
        return a.hit->path < b.hit->path;
    });
    std::vector<SearchHit> sorted;
    sorted.reserve(hits.size());
    for (const auto& k : keyed) sorted.push_back(*k.hit);
    hits = std::move(sorted);
}

std::vector<SearchHit> scanForNames(const std::string& root, const std::string& query) {
    const std::string q = normalized(query);
    // An empty query would be found in every name.
    if (q.empty()) return {};
    auto hits = gitScan(root, q);
    if (!hits) hits = manualScan(root, q);
    rank(*hits, q);
    return *hits;
}

}  // namespace tarnwick::FileTreeSearch
