/*
 * Turns a request path of the form name/rest into a real file path, or into nothing. The
 * constructor keeps the folders that exist, with their links resolved; resolve() then splits a
 * path, screens its parts, picks a folder by the first part and hands the rest to inside(), which
 * compares real paths. Named roots stay as they were at construction, while the document's folder
 * is resolved anew for each request that needs it.
 */
#include "Tarnwick/Core/Editor/EditorResourceResolver.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "Tarnwick/Core/Editor/EditorFileClassification.h"
#include "Tarnwick/Core/Editor/TextFileAccess.h"

namespace tarnwick {

namespace {
// Empty pieces are dropped, so "/docs//a.png" gives "docs" and "a.png". When no slash is left,
// start moves one past the path's size, which ends the loop.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The candidate, links resolved, when it lies strictly inside the folder.
std::optional<std::string> inside(const std::string& folder, const std::string& relative) {
    const auto candidate = resolvedPath(folder + "/" + relative);
    // The folder must have its own links resolved already, or the prefix would not match. The
    // added slash keeps "/srv/ab/x" out of "/srv/a" and refuses the folder itself.
    if (!candidate || !candidate->starts_with(folder + "/")) return std::nullopt;
    return candidate;
}
}  // namespace

EditorResourceResolver::EditorResourceResolver(const std::map<std::string, std::string>& roots) {
    for (const auto& [name, folder] : roots) {
        struct stat st {};
        const auto resolved = resolvedPath(folder);
        // A missing folder or a plain file gets no entry, so resolve() later treats its name as
        // unknown.
        if (resolved && ::stat(resolved->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) roots_[name] = *resolved;
    }
}

const std::set<std::string>& EditorResourceResolver::docAssetExtensions() {
    static const std::set<std::string> set{"png",  "jpg", "jpeg", "gif", "webp", "svg", "heic",
                                           "avif", "bmp", "tiff", "mp4", "mov",  "m4v", "webm"};
    return set;
}

std::string EditorResourceResolver::mime(const std::string& extension) {
    static const std::map<std::string, std::string> table{
        {"html", "text/html"},    {"js", "text/javascript"},    {"mjs", "text/javascript"},  {"css", "text/css"},
        {"svg", "image/svg+xml"}, {"png", "image/png"},         {"gif", "image/gif"},        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},   {"json", "application/json"}, {"map", "application/json"}, {"webp", "image/webp"},
        {"heic", "image/heic"},   {"avif", "image/avif"},       {"bmp", "image/bmp"},        {"tiff", "image/tiff"},
        {"mp4", "video/mp4"},     {"m4v", "video/mp4"},         {"mov", "video/quicktime"},  {"webm", "video/webm"},
        {"woff", "font/woff"},    {"woff2", "font/woff2"},      {"ttf", "font/ttf"}};
    std::string lower = extension;
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto it = table.find(lower);
    return it == table.end() ? "application/octet-stream" : it->second;
}

std::optional<std::string> EditorResourceResolver::resolve(const std::string& decodedPath) const {
    // A C string ends at the NUL, so the name checked here and the file opened could differ.
    if (decodedPath.find('\0') != std::string::npos) return std::nullopt;
    const auto parts = components(decodedPath);
    if (parts.size() < 2) return std::nullopt;
    std::string relative;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == ".." || parts[i].starts_with('.')) return std::nullopt;
        relative += (i > 1 ? "/" : "") + parts[i];
    }
    // Tested before roots_, so a root registered under this name is never reached.
    if (parts[0] == "docasset") {
        if (!docAssetBase) return std::nullopt;
        if (!docAssetExtensions().contains(EditorFileClassification::extensionOf(parts.back()))) return std::nullopt;
        const auto base = resolvedPath(*docAssetBase);
        if (!base) return std::nullopt;
        return inside(*base, relative);
    }
    const auto root = roots_.find(parts[0]);
    if (root == roots_.end()) return std::nullopt;
    return inside(root->second, relative);
}

}  // namespace tarnwick
