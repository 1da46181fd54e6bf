/*
 * Turns a suggested download name into a usable file name, and a file name into a path that is
 * still free. uniquePath() takes its name as given, so a suggestion has to go through
 * sanitizedName() first. Both split off the extension with the same helper and put it back after
 * shortening or numbering.
 */
#include "Tarnwick/Core/Browser/BrowserDownloadNames.h"

namespace tarnwick::browserdownload {

namespace {

// In UTF-8 a byte of the form 10xxxxxx continues a character, so a cut in front of one would split
// it.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first `count` characters, and no more than `bytes` bytes, cut only
// between characters.
std::string headOf(const std::string& s, std::size_t count, std::size_t bytes) {
    std::size_t end = 0, chars = 0;
    while (end < s.size() && chars < count) {
        std::size_t next = end + 1;
        while (next < s.size() && continuation(static_cast<unsigned char>(s[next]))) ++next;
        if (next > bytes) break;
        end = next;
        ++chars;
    }
    return s.substr(0, end);
}

std::pair<std::string, std::string> splitExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    // A dot at either end marks no extension: ".profile" and "name." come back whole, while
    // "a.tar.gz" splits into "a.tar" and "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::string sanitizedName(const std::string& suggested) {
    std::string last = suggested;
    // Everything up to the last "/" is dropped: "../../x.txt" becomes "x.txt", and a name ending
    // in "/" leaves nothing and ends as "download".
    if (const auto slash = last.find_last_of('/'); slash != std::string::npos) last = last.substr(slash + 1);
    std::string name;
    for (char ch : last) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) continue;
        name.push_back(ch == '\\' ? '_' : ch);
    }
    if (name.empty() || name == "." || name == ".." || name.front() == '.') return "download";
    if (name.size() <= maxNameBytes) return name;
    auto [base, ext] = splitExtension(name);
    // An extension that alone passes the limit is no extension.
    if (ext.size() + 1 >= maxNameBytes / 2) {
        base = name;
        ext.clear();
    }
    // The extension and its dot are paid for first: "pdf" leaves the base 200 - 3 - 1 = 196 bytes,
    // or 120 characters if those run out sooner.
    const std::size_t room = ext.empty() ? maxNameBytes : maxNameBytes - ext.size() - 1;
    std::string out = headOf(base, keptCharacters, room);
    if (!ext.empty()) out += "." + ext;
    return out;
}

std::string uniquePath(const std::string& folder, const std::string& name, const std::set<std::string>& reserved,
                       const std::function<bool(const std::string&)>& occupied) {
    const auto taken = [&](const std::string& p) { return reserved.count(p) > 0 || occupied(p); };
    std::string path = folder + "/" + name;
    if (!taken(path)) return path;
    const auto [base, ext] = splitExtension(name);
    // Numbering starts at 2, so a second "a.txt" becomes "a (2).txt".
    for (int n = 2;; ++n) {
        path = folder + "/" + base + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext);
        if (!taken(path)) return path;
    }
}

}  // namespace tarnwick::browserdownload
