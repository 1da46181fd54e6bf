/*
 * Stores an attachment beside a document and builds the text that points at it. storePasted and
 * copyPicked follow the same order: make the assets folder, pick a free name in it, write or copy
 * the bytes, then return either an encoded relative link or an error. The name on disk stays
 * unencoded; only the link is percent-encoded. markdownFor inserts its link as given, so it
 * expects one that is already encoded.
 */
#include "Tarnwick/Core/Editor/MarkdownAttachments.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Tarnwick/Core/Editor/TextFileAccess.h"

namespace tarnwick {

namespace {

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Base and extension split at the last dot that is not the first character.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    // "archive.tar.gz" splits into "archive.tar" and "gz"; ".env" has its only dot in front and
    // counts as having no extension.
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself, so a link whose target is gone still counts as a taken
    // name.
    return ::lstat(path.c_str(), &st) == 0;
}

void makeFolder(const std::string& folder) {
    // The error can be dropped because a folder that could not be made shows up as a failure of
    // the write or copy that follows.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

}  // namespace

std::string MarkdownAttachments::assetsFolder(const std::string& documentPath) {
    return documentFolder(documentPath) + "/assets";
}

std::string MarkdownAttachments::candidate(const std::string& name, int n) {
    if (n <= 1) return name;
    const auto [base, ext] = splitExtension(name);
    // "photo.png" with n = 2 gives "photo-2.png", and "README" gives "README-2".
    return base + "-" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
}

std::string MarkdownAttachments::uniqueName(const std::string& folder, const std::string& name) {
    for (int n = 1;; ++n) {
        std::string c = candidate(name, n);
        if (!exists(folder + "/" + c)) return c;
    }
}

std::string MarkdownAttachments::pastedName(const std::string& given) {
    std::string name = lastComponent(given);
    if (name.empty() || name.starts_with('.')) return "pasted.png";
    return name;
}

std::string MarkdownAttachments::encodeLink(const std::string& link) {
    static constexpr const char* allowed = "!$&'()*+,-./:;=@_~";
    std::string out;
    // The unsigned type matters: isalnum must not get a negative value, and %02X needs 0 to 255. A
    // space becomes %20, and a two-byte UTF-8 letter becomes two escapes.
    for (unsigned char c : link) {
        if (std::isalnum(c) || std::strchr(allowed, c)) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string MarkdownAttachments::markdownFor(const std::string& kind, const std::string& sourceName,
                                             const std::string& link) {
    if (kind == "image") return "![" + splitExtension(sourceName).first + "](" + link + ")";
    if (kind == "video") return "\n<video controls src=\"" + link + "\"></video>\n";
    return "[" + sourceName + "](" + link + ")";
}

MarkdownAttachments::Stored MarkdownAttachments::storePasted(const std::string& documentPath, const std::string& name,
                                                             std::span<const std::uint8_t> bytes) {
    const std::string folder = assetsFolder(documentPath);
    makeFolder(folder);
    const std::string stored = uniqueName(folder, pastedName(name));
    const std::string target = folder + "/" + stored;
    const std::string data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // No baseline is passed because the name was just found free, so there are no earlier contents
    // to compare.
    const WriteOutcome written = writeDocumentFile(data, target, std::nullopt);
    if (written.kind != WriteOutcome::Kind::written) return {.error = written.message};
    return {.link = encodeLink("assets/" + stored)};
}

MarkdownAttachments::Stored MarkdownAttachments::copyPicked(const std::string& documentPath,
                                                            const std::string& source) {
    const std::string folder = assetsFolder(documentPath);
    makeFolder(folder);
    const std::string stored = uniqueName(folder, lastComponent(source));
    std::error_code error;
    // With copy_options::none the copy fails instead of overwriting if a file has taken the name
    // since uniqueName looked.
    std::filesystem::copy_file(source, folder + "/" + stored, std::filesystem::copy_options::none, error);
    if (error) return {.error = error.message()};
    return {.link = encodeLink("assets/" + stored)};
}

}  // namespace tarnwick
