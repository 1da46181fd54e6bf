/*
 * Sorts files for the editor: by name alone into code-like files and images, and by reading the
 * content into editable text or not. The name tests lower-case what they compare, so entries in
 * the three tables must be lower-case and the extensions must have no dot. The remaining functions
 * turn a load error into a message key and colour components into a hex string.
 */
#include "Tarnwick/Core/Editor/EditorFileClassification.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Ansiloom/Unicode/Utf8.h"

namespace tarnwick {

namespace {
std::string lower(std::string s) {
    // tolower is undefined for negative values, so bytes above 0x7F have to arrive as unsigned
    // char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string fileNameOf(const std::string& path) {
    // Trailing slashes are removed first: "/a/b.py/" gives "b.py", while "/" alone gives an empty
    // name.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Values outside the range are clamped, and halves round away from zero: 0.5 gives 127.5, hence
// 128.
int component(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
}  // namespace

const std::set<std::string>& EditorFileClassification::codeExtensions() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::set<std::string> set{
        "swift",  "py",     "js",   "jsx", "ts",         "tsx",    "mjs",   "cjs",     "mts",     "cts",
        "json",   "jsonc",  "yaml", "yml", "toml",       "ini",    "cfg",   "conf",    "plist",   "sh",
        "bash",   "zsh",    "fish", "env", "properties", "c",      "h",     "m",       "mm",      "cpp",
        "cc",     "cxx",    "hpp",  "hh",  "rs",         "go",     "java",  "kt",      "kts",     "scala",
        "groovy", "gradle", "rb",   "php", "pl",         "pm",     "lua",   "sql",     "css",     "scss",
        "less",   "html",   "htm",  "xml", "vue",        "svelte", "dart",  "r",       "jl",      "ex",
        "exs",    "erl",    "hs",   "clj", "edn",        "tf",     "proto", "graphql", "gql",     "cmake",
        "make",   "mk",     "bat",  "ps1", "lock",       "diff",   "patch", "md",      "markdown"};
    return set;
}

const std::set<std::string>& EditorFileClassification::imageExtensions() {
    static const std::set<std::string> set{"png",  "jpg", "jpeg", "gif",  "webp", "bmp",
                                           "tiff", "tif", "heic", "heif", "icns", "ico"};
    return set;
}

const std::set<std::string>& EditorFileClassification::codeFileNames() {
    static const std::set<std::string> set{"makefile", "dockerfile", "rakefile",    "gemfile", "pipfile",
                                           "procfile", "justfile",   "vagrantfile", "brewfile"};
    return set;
}

std::string EditorFileClassification::extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    // "a.tar.GZ" gives "gz". A name ending in its dot, such as "a.", gives an empty string just
    // like a name without one.
    if (dot == std::string::npos || dot == 0) return {};
    return lower(name.substr(dot + 1));
}

bool EditorFileClassification::isCodeLikeFile(const std::string& path) {
    const std::string name = lower(fileNameOf(path));
    const std::string ext = extensionOf(name);
    // An extension decides alone: "makefile.bak" is not code, although "makefile" is listed. Names
    // without one match the name table in any letter case or count as dot files, so ".gitignore"
    // is code-like and "." is not.
    if (!ext.empty()) return codeExtensions().contains(ext);
    return codeFileNames().contains(name) || (name.starts_with('.') && name.size() > 1);
}

bool EditorFileClassification::isImageFile(const std::string& path) {
    return imageExtensions().contains(extensionOf(fileNameOf(path)));
}

bool EditorFileClassification::isEditableTextFile(const std::string& path) {
    // The order matters: the result is dereferenced only after a successful read, and the UTF-8
    // check is spared for a file over the limit.
    const auto read = readRegularFile(path);
    return read && !read->overLimit && ansiloom::isValidUtf8(read->bytes);
}

const char* EditorFileClassification::loadErrorKey(const std::optional<LoadError>& error) {
    // An absent error and any kind other than these two share the general "unreadable" key.
    if (error && error->kind == LoadError::Kind::tooLarge) return "editor.tooLarge";
    if (error && error->kind == LoadError::Kind::notUTF8) return "editor.notUTF8";
    return "editor.unreadable";
}

std::string EditorFileClassification::hexString(double red, double green, double blue) {
    // Exactly "#", six digits and the terminator. This fits because component keeps each value
    // within 0 to 255; (1, 0.5, 0) gives "#ff8000".
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", component(red), component(green), component(blue));
    return buffer;
}

}  // namespace tarnwick
