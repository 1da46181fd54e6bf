#pragma once
// File helpers shared by the Claude and Codex account registries and their
// folder preparation. Qt-free; any thread.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

namespace accounts {

// The user's home folder (HOME, else the password database), read on every
// call so tests can point it at a temporary folder.
std::string homeFolder();

// 1 to 32 characters of ASCII letters, digits, ".", "_" and "-", and
// neither "." nor "..".
bool isValidName(std::string_view name);
// Without white space and line breaks at both ends.
std::string trimmed(std::string_view text);

bool isUtf8(std::string_view text);

// ["a", "b"]: how the account log lines write a list.
std::string quotedList(const std::vector<std::string>& items);

// A folder as a lock key: "~" expanded, "." and ".." removed, links resolved
// as far as the path exists.
std::string lockKeyDir(const std::string& dir);

// Whether something is at `path` (stat follows links: a dangling link is not).
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// A symbolic link, dangling or not.
bool isLink(const std::string& path);

// The conversation and thread ids placed into paths and typed into shells:
// a hexadecimal digit, then 7 to 63 hexadecimal digits or hyphens, nothing
// else (no slash, dot, quote or line break can get through).
bool isConversationId(std::string_view id);

// Makes `path` and its missing parents, each new folder with `mode`. 0 or
// the errno of the first failure (a file in the way gives ENOTDIR/EEXIST).
int makeFolders(const std::string& path, mode_t mode);

// Copies the regular file at `source` (never through a final link) into a
// new file `target`, which must not exist (a link there counts as existing).
// The copy gets the source's permission bits and, with `synchronize`, is on
// disk before the call returns. 0 or the errno; a failed copy removes what
// it created.
int copyFileExclusively(const std::string& source, const std::string& target, bool synchronize);

// Removes `path` and everything below it without following any symbolic
// link: a link is removed as a link, so what it points at stays. Nothing or
// the system's error text.
std::optional<std::string> removeTree(const std::string& path);

// Copies a folder recursively; links inside stay links.
std::optional<std::string> copyFolder(const std::string& source, const std::string& target);
// Copies the file a path names (links in the path resolved) to `target`,
// which must not exist.
std::optional<std::string> copyResolvedFile(const std::string& source, const std::string& target);

// Replaces `target` with `bytes`: a new file beside it created exclusively,
// owner-only and never through a link, then renamed over it; a pipe, a
// device or a folder at `target` is left alone. Nothing or the failure text.
std::optional<std::string> replacePrivately(const std::string& target, std::string_view bytes);
// The same through a given temporary name; whatever is already there, a
// link included, makes it fail untouched.
std::optional<std::string> replacePrivately(const std::string& target, std::string_view bytes,
                                            const std::string& temporary);

// The entries of a PATH-like list that are absolute folders: an empty or
// relative entry would run a program from whatever folder is current.
std::vector<std::string> absolutePathEntries(std::string_view list);
// The first folder + "/" + name that is an executable file.
std::optional<std::string> findExecutable(const std::vector<std::string>& dirs, std::string_view name);

}  // namespace accounts

}  // namespace tarnwick
