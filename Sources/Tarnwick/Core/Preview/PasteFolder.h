#pragma once
// The private folder that holds pasted clipboard images:
// $XDG_RUNTIME_DIR/tarnwick/paste, else tarnwick-<uid>/paste in the
// temporary folder. Every folder on the way that we make or use is ours,
// 0700 and no link, and files are created exclusively (0600) without
// following links, so no other user can plant, read or redirect them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnwick::pastefolder {

struct Roots {
    std::optional<std::string> runtimeDir;  // $XDG_RUNTIME_DIR
    std::string tempDir;                    // $TMPDIR or /tmp
    static Roots fromEnvironment();
};

// The folder's path, made when missing (the temporary folder's when the
// runtime folder cannot hold it); nothing (and `error` set) when a folder on
// the way is not ours or is a link. Ours but open to others gets closed.
std::optional<std::string> ensure(const Roots& roots, std::string* error = nullptr);

// Writes `bytes` as <stem>.png, or <stem>-2.png, -3… when the name is taken.
// The path of the new file, or nothing when it could not be written.
std::optional<std::string> writeNew(const std::string& folder, const std::string& stem,
                                    std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// A regular file (not a link) at the path.
bool isRegularFile(const std::string& path);

// Moves a file of the folder to `name` inside it, replacing what is there.
// The new path, or nothing.
std::optional<std::string> renameInside(const std::string& folder, const std::string& path, const std::string& name);

}  // namespace tarnwick::pastefolder
