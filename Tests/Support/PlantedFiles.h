#pragma once
// What a file's path may hold instead of a file the program can read whole:
// the cases every reader of an outside file treats as absent and leaves
// where it is.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::test {

enum class Planted { namedPipe, deviceLink, folder, oversize };

struct PlantedCase {
    const char* name;
    Planted kind;
};
inline constexpr PlantedCase plantedKinds[] = {
    {"a named pipe", Planted::namedPipe},
    {"a link to /dev/zero", Planted::deviceLink},
    {"a folder", Planted::folder},
    {"an oversize file", Planted::oversize},
};

// Puts `kind` at `path`, making its folder: a named pipe no writer ever
// opens, a link to /dev/zero, an empty folder, or a sparse regular file of
// `oversizeBytes` (cheap at any size).
void plant(const std::string& path, Planted kind, std::uint64_t oversizeBytes);

// What is at the path itself (a link not followed), to tell it was left alone.
struct PathIdentity {
    dev_t device;
    ino_t inode;
    mode_t mode;
    off_t size;
    bool operator==(const PathIdentity&) const = default;
};
std::optional<PathIdentity> identityOf(const std::string& path);

}  // namespace tarnwick::test
