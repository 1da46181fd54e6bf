#pragma once
// Reading and rewriting files that belong to the coding agents (and to the
// user): every writer of agent configuration goes through here so that the
// user's symbolic links, modes and owners survive and a concurrent edit by
// the agent is not silently lost.
//
// Main thread; synchronous, small files.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Agents' settings and instruction files are a few KiB; anything bigger is
// not one of them, and reading it whole would only waste memory.
inline constexpr std::size_t maxConfigFileBytes = 4u * 1024 * 1024;

// What identifies one version of a file, taken at read time and compared
// again just before the rename that replaces it.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

struct EditRead {
    enum class Kind { missing, unreadable, text };
    Kind kind = Kind::missing;
    std::string text;    // for `text`, possibly empty
    std::string reason;  // for `unreadable`
    FileStamp stamp;     // of the file finally read (the link's target)

    bool isMissing() const { return kind == Kind::missing; }
    bool isUnreadable() const { return kind == Kind::unreadable; }
    // A missing file reads as empty text; an unreadable one as nothing.
    std::optional<std::string> textOrEmpty() const {
        if (kind == Kind::unreadable) return std::nullopt;
        return text;
    }
};

// Follows symbolic links (bounded) to the file they name; a path that is no
// link comes back unchanged. The result may not exist yet.
std::string resolveLinks(const std::string& path);

bool isValidUtf8(std::string_view bytes);

// Bounded read of a file (through links): missing, unreadable (cannot be
// opened, not a regular file, over maxConfigFileBytes, not UTF-8) or text.
EditRead readForEdit(const std::string& path);

struct WriteResult {
    enum class Kind { written, changedMeanwhile, failed };
    Kind kind = Kind::failed;
    std::string error;
    bool ok() const { return kind == Kind::written; }
};

// Replaces the file at `path` (through links, so a link into a dotfiles
// folder stays a link) with `bytes`: a temporary file opened O_EXCL|O_NOFOLLOW
// beside the target, the old mode and owner (new files 0600), fsync, then a
// rename. When `expected` is given and the target no longer matches it at the
// moment of the rename, nothing is replaced and `changedMeanwhile` is returned.
WriteResult writeFileAtomically(const std::string& path, std::string_view bytes,
                                const std::optional<FileStamp>& expected = std::nullopt);

struct UpdateResult {
    enum class Kind { unchanged, written, skipped, failed };
    Kind kind = Kind::unchanged;
    std::string error;
    bool ok() const { return kind == Kind::unchanged || kind == Kind::written; }
};

// Read, compute, write only when the text changes. `compute` gets the file as
// read and returns the new text, or nothing to leave the file alone (it must
// not have side effects: it runs again when the file changed between the read
// and the rename, so the other writer's edit is merged rather than lost). A
// second change in that window gives up with a log line.
using ComputeText = std::function<std::optional<std::string>(const EditRead&)>;
UpdateResult updateFile(const std::string& path, const ComputeText& compute);

// Creates `path` and missing parents with `mode`; true when it is a folder
// afterwards.
bool makeFolders(const std::string& path, unsigned mode = 0755);

bool pathExists(const std::string& path);
bool isFolder(const std::string& path);

// Failures of the configuration writers: one line beginning "tarnwick: " to
// the system log, and to the debug log so it shows next to the rest.
void logConfigFailure(std::string_view line);

}  // namespace tarnwick
