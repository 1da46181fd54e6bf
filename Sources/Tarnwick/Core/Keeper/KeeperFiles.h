#pragma once
// The application's own files in the keeper sessions folder: checkpoints,
// the geometry-invalid marker, the ".closed" and ".detached" markers and the
// older ".grid" snapshot. Every operation checks the session id before it
// builds a path (an id that is not 16 lower-case hex digits touches nothing),
// creates missing folders 0700 and writes files 0600 through an atomic
// rename, since a checkpoint holds a whole screen. No state; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "TarnwickBase/Result.h"

namespace tarnwick {

namespace keeperfiles {
// "<dir>/<id><suffix>", or nothing for an id that must not reach a path.
std::optional<std::string> sessionFile(const std::string& dir, std::string_view id, std::string_view suffix);
// Writes `bytes` to a fresh temporary beside `path` (0600), fsyncs it and
// renames it over `path`; creates a missing folder 0700 first. A pipe, a
// device or a folder at `path` is left alone (base::checkReplaceable).
base::Result<void> writeAtomic(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);
// Ids named by "<id><suffix>" entries of the folder, in listing order; names
// whose id part is not a valid id are skipped.
std::vector<std::string> idsWithSuffix(const std::string& dir, std::string_view suffix);
// Seconds since 2001-01-01 00:00:00 UTC, the epoch of the files' dates.
double referenceSeconds(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point fromReferenceSeconds(double seconds);
}  // namespace keeperfiles

class KeeperCheckpointStore {
public:
    KeeperCheckpointStore() = delete;

    // A checkpoint file is bounded so that a damaged or planted one cannot
    // make the application read an unbounded file at attach.
    static constexpr std::size_t maxFileBytes = 64 * 1024 * 1024;

    struct Header {
        std::uint64_t sequence = 0;
        std::chrono::system_clock::time_point createdAt{};
    };
    struct Entry {
        Header header;
        ansiloom::TerminalCheckpoint state;
    };

    // The default folder is the keeper sessions folder.
    static std::optional<std::string> path(std::string_view id, const std::string& dir = defaultDir());
    static std::optional<Entry> load(std::string_view id, const std::string& dir = defaultDir());
    static base::Result<void> write(std::string_view id, std::uint64_t sequence,
                                    const ansiloom::TerminalCheckpoint& state, const std::string& dir = defaultDir());
    static void invalidateGeometry(std::string_view id, const std::string& dir = defaultDir());

    // Header line codec (compact JSON), exposed for the file tests.
    static std::string encodeHeader(const Header& header);
    static std::optional<Header> decodeHeader(std::string_view json);

    static std::string defaultDir();
};

class KeeperClosed {
public:
    KeeperClosed() = delete;
    static base::Result<void> record(std::string_view id, const std::string& directory);
    static void remove(std::string_view id, const std::string& directory);
    static bool exists(std::string_view id, const std::string& directory);
};

class KeeperDetached {
public:
    KeeperDetached() = delete;

    struct Info {
        std::optional<std::string> cwd{};
        std::optional<std::string> name{};
        std::chrono::system_clock::time_point detachedAt{};
    };

    static void write(std::string_view id, const Info& info, const std::string& dir = KeeperCheckpointStore::defaultDir());
    static void remove(std::string_view id, const std::string& dir = KeeperCheckpointStore::defaultDir());
    static std::vector<std::string> all(const std::string& dir = KeeperCheckpointStore::defaultDir());
    static std::optional<Info> read(std::string_view id, const std::string& dir = KeeperCheckpointStore::defaultDir());

    static std::string encode(const Info& info);
    static std::optional<Info> decode(std::string_view json);
};

class TerminalGridSnapshot {
public:
    TerminalGridSnapshot() = delete;
    static void remove(std::string_view id, const std::string& dir = KeeperCheckpointStore::defaultDir());
};

}  // namespace tarnwick
