/*
 * Finds the existing file that a piece of printed text refers to, trying cheap lookups before a
 * costly one. resolve trims and unquotes the text, tests the path as given or joined to each root,
 * then walks the folders below the roots, and last tries the text with a slash put in front. The
 * first step that finds something ends the search, so the order of the steps decides which of
 * several files wins.
 */
#include "Tarnwick/Core/FileRefs/FileReferenceResolver.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QUrl>

#include <cstdlib>
#include <deque>

#include "Ansiloom/Unicode/Utf8.h"

namespace tarnwick::FileReferenceResolver {

namespace {

// HOME wins over the password database, and an empty HOME counts as unset.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Splits at the first slash: "~/a" gives the home folder plus "/a", while "~user/a" looks that
// user up. An unknown user leaves the text unchanged, tilde included.
std::string expandTilde(const std::string& path) {
    if (path.empty() || path.front() != '~') return path;
    const std::size_t slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    if (user.empty()) return homeFolder() + rest;
    if (const passwd* pw = getpwnam(user.c_str()); pw && pw->pw_dir) return pw->pw_dir + rest;
    return path;
}

// Works on the text alone: "/a/./b//c/../d" becomes "/a/b/d", and symbolic links are not resolved.
std::string standardise(const std::string& path) {
    return QDir::cleanPath(QString::fromStdString(path)).toStdString();
}

// Whether the path exists (following links) as a file, or a folder when allowed.
bool usable(const std::string& path, bool allowDirectory) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Anything that is not a folder passes, devices and sockets included.
    return !S_ISDIR(st.st_mode) || allowDirectory;
}

bool isWhitespaceOrBreak(char32_t c) {
    return c == ' ' || c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view text) {
    const std::u32string s = ansiloom::utf8ToScalars(text);
    std::size_t a = 0, b = s.size();
    while (a < b && isWhitespaceOrBreak(s[a])) ++a;
    while (b > a && isWhitespaceOrBreak(s[b - 1])) --b;
    // Blanks are ASCII or well-formed: cut the bytes by re-walking.
    std::size_t leading = 0, trailing = 0;
    // The blanks were counted in scalars but the cut is made in bytes, so each adds its UTF-8
    // length: a space and a 0x3000 in front give 1 + 3 = 4 leading bytes.
    for (std::size_t i = 0; i < a; ++i) leading += s[i] < 0x80 ? 1 : s[i] < 0x800 ? 2 : s[i] < 0x10000 ? 3 : 4;
    for (std::size_t i = b; i < s.size(); ++i) trailing += s[i] < 0x80 ? 1 : s[i] < 0x800 ? 2 : s[i] < 0x10000 ? 3 : 4;
    if (leading + trailing >= text.size()) return {};
    return std::string(text.substr(leading, text.size() - leading - trailing));
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b".
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// Duplicates are found after expansion and cleaning, so a folder written with and without a
// trailing slash counts once. The first mention keeps its place, and resolve tries the roots in
// that order.
std::vector<std::string> uniqueRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> out;
    for (const auto& root : roots) {
        const std::string expanded = expandTilde(root);
        if (expanded.empty()) continue;
        const std::string path = standardise(expanded);
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    }
    return out;
}

// Reads "usr/lib/x" as "/usr/lib/x" when "/usr" is a folder. A single word never qualifies, and
// only the first component is checked on disk here; resolve tests the whole path.
std::optional<std::string> rootedCandidate(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.front() == '~' || text.front() == '.') return std::nullopt;
    const auto parts = components(text);
    if (parts.size() < 2) return std::nullopt;
    for (const auto& p : parts)
        if (p == "..") return std::nullopt;
    struct stat st {};
    if (::stat(("/" + parts[0]).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return "/" + std::string(text);
}

// Walks breadth first, collects at most maxMatches paths that end in suffix, and returns the one
// modified last. scanLimit counts visible entries over the whole walk, not per folder; when it
// runs out, the matches found so far still compete.
std::optional<std::string> uniqueDescendant(const std::string& suffix, const std::string& root, bool allowDirectory,
                                            int scanLimit) {
    const std::string base = standardise(root);
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || scanLimit <= 0) return std::nullopt;
    std::vector<std::string> found;
    int count = 0;
    std::deque<std::string> folders{base};
    while (!folders.empty() && found.size() < static_cast<std::size_t>(maxMatches)) {
        const std::string folder = folders.front();
        folders.pop_front();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        std::vector<std::string> subfolders;
        bool stop = false;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.empty() || name.front() == '.') continue;  // hidden (and . and ..)
            if (++count > scanLimit) {
                stop = true;
                break;
            }
            const std::string path = folder + "/" + name;
            struct stat est {};
            // stat follows links, so a linked file can match. The lstat below does not, so linked
            // folders are never entered and a link loop cannot trap the walk.
            const bool exists = ::stat(path.c_str(), &est) == 0;
            struct stat lst {};
            const bool isRealFolder = ::lstat(path.c_str(), &lst) == 0 && S_ISDIR(lst.st_mode);
            const std::string relative = path.substr(base.size() + 1);
            // A match must begin at a folder boundary. For the suffix "main.cpp" (8 characters),
            // "src/main.cpp" has 12 and index 12 - 8 - 1 = 3 holds the slash; "domain.cpp" has "o"
            // at index 1 and is passed over.
            if (exists && (relative == suffix || (relative.size() > suffix.size() &&
                                                   relative.compare(relative.size() - suffix.size(), suffix.size(),
                                                                    suffix) == 0 &&
                                                   relative[relative.size() - suffix.size() - 1] == '/'))) {
                if (!S_ISDIR(est.st_mode) || allowDirectory) {
                    found.push_back(path);
                    if (found.size() >= static_cast<std::size_t>(maxMatches)) {
                        stop = true;
                        break;
                    }
                }
            }
            if (isRealFolder && name != "node_modules") subfolders.push_back(path);
        }
        ::closedir(dir);
        if (stop) break;
        folders.insert(folders.end(), subfolders.begin(), subfolders.end());
    }
    if (found.empty()) return std::nullopt;
    auto mtime = [](const std::string& path) -> std::int64_t {
        struct stat s {};
        // A file that vanished since the walk gets the lowest time, so a match still present beats
        // it.
        if (::stat(path.c_str(), &s) != 0) return INT64_MIN;
        return static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec;
    };
    std::string best = found.front();
    std::int64_t bestTime = mtime(best);
    for (std::size_t i = 1; i < found.size(); ++i) {
        const auto t = mtime(found[i]);
        // On equal times the earlier match stays, which is never deeper than the later one.
        if (t > bestTime) {
            best = found[i];
            bestTime = t;
        }
    }
    return best;
}

// Judges by form, not by the disk: "main.cpp" passes by its extension and "src/main" by its slash,
// while "Makefile", ".bashrc" and "end." fail.
bool isLikelyFileReference(std::string_view token) {
    const std::string text = trim(token);
    if (text.empty()) return false;
    for (char32_t c : ansiloom::utf8ToScalars(text))
        if (isWhitespaceOrBreak(c)) return false;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Web addresses contain slashes, so they must be ruled out before the slash test.
    if (url.isValid() && (scheme == "http" || scheme == "https")) return false;
    if (text.find('/') != std::string::npos || text.front() == '~') return true;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::u32string extension = ansiloom::utf8ToScalars(text.substr(dot + 1));
    if (extension.empty() || extension.size() > 16) return false;
    for (char32_t c : extension)
        if (!QChar::isLetterOrNumber(c)) return false;
    return true;
}

std::optional<std::string> resolve(std::string_view reference, const std::vector<std::string>& roots,
                                   bool allowDirectory, bool searchDescendants, int scanLimit) {
    std::string text = trim(reference);
    // A lone quote is too short to be a pair and stays; two quotes with nothing between them leave
    // an empty text, refused below.
    if (text.size() >= 2 && text.front() == text.back() && (text.front() == '\'' || text.front() == '"'))
        text = text.substr(1, text.size() - 2);
    if (text.empty()) return std::nullopt;
    const auto rootList = uniqueRoots(roots);
    std::vector<std::string> direct;
    if (text.front() == '/') direct.push_back(text);
    else if (text.front() == '~') direct.push_back(expandTilde(text));
    else
        for (const auto& root : rootList) direct.push_back(root + "/" + text);
    for (const auto& candidate : direct)
        if (usable(candidate, allowDirectory)) return standardise(candidate);

    // Worked out here but tried last, so a hit below the roots wins over a top-level path.
    const auto rooted = rootedCandidate(text);
    if (searchDescendants) {
        std::string stripped = text;
        while (stripped.rfind("./", 0) == 0) stripped.erase(0, 2);
        const auto parts = components(stripped);
        const bool hasParent = std::find(parts.begin(), parts.end(), "..") != parts.end();
        // Walked paths hold no ".." component, so a text with one could not match.
        if (text.front() != '/' && text.front() != '~' && isLikelyFileReference(stripped) && !hasParent) {
            std::string normalised;
            // Rejoining drops doubled and trailing slashes: "a//b/" is searched as "a/b". Each
            // root gets the full scanLimit, and the first root with a hit wins even if a later one
            // holds a newer file.
            for (const auto& p : parts) normalised += (normalised.empty() ? "" : "/") + p;
            for (const auto& root : rootList)
                if (auto hit = uniqueDescendant(normalised, root, allowDirectory, scanLimit)) return standardise(*hit);
        }
    }
    if (rooted && usable(*rooted, allowDirectory)) return standardise(*rooted);
    return std::nullopt;
}

}  // namespace tarnwick::FileReferenceResolver
