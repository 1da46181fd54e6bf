#include "Tarnwick/Core/Keeper/KeeperFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickKeeperProto/PrivateSocket.h"
#include "TarnwickKeeperProto/SessionPaths.h"

namespace tarnwick {

using base::Error;
using base::Result;
using base::UniqueFd;
using json = nlohmann::json;

namespace keeperfiles {

namespace {
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceEpoch = 978307200.0;

}  // namespace

std::optional<std::string> sessionFile(const std::string& dir, std::string_view id, std::string_view suffix) {
    if (!keeperproto::isValidSessionID(id) || dir.empty()) return std::nullopt;
    return dir + "/" + std::string(id) + std::string(suffix);
}

Result<void> writeAtomic(const std::string& path, std::string_view bytes) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (auto made = keeperproto::ensurePrivateDir(folder); !made) return made.error();
    if (auto replaceable = base::checkReplaceable(path); !replaceable) return replaceable.error();
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return Error{errno, temporary + ": " + std::strerror(errno)};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            const int e = n < 0 ? errno : EIO;
            ::unlink(temporary.c_str());
            return Error{e, temporary + ": " + std::strerror(e)};
        }
    }
    // The umask could have narrowed the mode further; it must never be wider.
    if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        return Error{e, temporary + ": " + std::strerror(e)};
    }
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        return Error{e, path + ": " + std::strerror(e)};
    }
    return {};
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> idsWithSuffix(const std::string& dir, std::string_view suffix) {
    std::vector<std::string> ids;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return ids;
    while (dirent* entry = ::readdir(d)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
        const std::string_view id = name.substr(0, name.size() - suffix.size());
        if (keeperproto::isValidSessionID(id)) ids.emplace_back(id);
    }
    ::closedir(d);
    return ids;
}

double referenceSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count() - referenceEpoch;
}

std::chrono::system_clock::time_point fromReferenceSeconds(double seconds) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds + referenceEpoch)));
}

}  // namespace keeperfiles

namespace {
// Markers and the detached record are a few hundred bytes at most.
constexpr std::size_t maxMarkerBytes = 64 * 1024;

std::optional<double> finiteNumber(const json& value) {
    if (!value.is_number()) return std::nullopt;
    const double d = value.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}
}  // namespace

std::string KeeperCheckpointStore::defaultDir() { return keeperproto::sessionsDir(); }

std::optional<std::string> KeeperCheckpointStore::path(std::string_view id, const std::string& dir) {
    return keeperfiles::sessionFile(dir, id, ".grid.state");
}

std::string KeeperCheckpointStore::encodeHeader(const Header& header) {
    json j = json::object();
    j["sequence"] = header.sequence;
    j["createdAt"] = keeperfiles::referenceSeconds(header.createdAt);
    return j.dump();
}

std::optional<KeeperCheckpointStore::Header> KeeperCheckpointStore::decodeHeader(std::string_view text) {
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto seq = j.find("sequence");
    const auto created = j.find("createdAt");
    if (seq == j.end() || created == j.end() || !seq->is_number_unsigned()) return std::nullopt;
    const auto seconds = finiteNumber(*created);
    if (!seconds) return std::nullopt;
    return Header{.sequence = seq->get<std::uint64_t>(), .createdAt = keeperfiles::fromReferenceSeconds(*seconds)};
}

std::optional<KeeperCheckpointStore::Entry> KeeperCheckpointStore::load(std::string_view id, const std::string& dir) {
    const auto file = path(id, dir);
    if (!file || keeperfiles::exists(*file + ".invalid")) return std::nullopt;
    const auto bytes = base::readWholeFile(*file, maxFileBytes, base::FinalLink::refuse);
    if (!bytes) {
        if (!base::isMissingFileError(bytes.error()))
            TWDebugLog::log("keeper: checkpoint unread: " + bytes.error().detail);
        return std::nullopt;
    }
    const auto newline = bytes->find('\n');
    if (newline == std::string::npos) return std::nullopt;
    auto header = decodeHeader(std::string_view(*bytes).substr(0, newline));
    if (!header) return std::nullopt;
    const auto* body = reinterpret_cast<const std::uint8_t*>(bytes->data()) + newline + 1;
    auto state = ansiloom::TerminalCheckpoint::decode({body, bytes->size() - newline - 1});
    if (!state) return std::nullopt;
    return Entry{.header = *header, .state = std::move(state.value())};
}

Result<void> KeeperCheckpointStore::write(std::string_view id, std::uint64_t sequence,
                                          const ansiloom::TerminalCheckpoint& state, const std::string& dir) {
    const auto file = path(id, dir);
    if (!file) return Error{EINVAL, "invalid session id"};
    auto encoded = state.encoded();
    if (!encoded) return encoded.error();
    std::string bytes = encodeHeader({.sequence = sequence, .createdAt = std::chrono::system_clock::now()});
    bytes.push_back('\n');
    bytes.append(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    if (auto written = keeperfiles::writeAtomic(*file, bytes); !written) return written;
    ::unlink((*file + ".invalid").c_str());
    return {};
}

void KeeperCheckpointStore::invalidateGeometry(std::string_view id, const std::string& dir) {
    if (const auto file = path(id, dir)) (void)keeperfiles::writeAtomic(*file + ".invalid", "geometry changed\n");
}

Result<void> KeeperClosed::record(std::string_view id, const std::string& directory) {
    const auto file = keeperfiles::sessionFile(directory, id, ".closed");
    if (!file) return Error{EINVAL, "invalid session id"};
    return keeperfiles::writeAtomic(*file, "closed\n");
}

void KeeperClosed::remove(std::string_view id, const std::string& directory) {
    if (const auto file = keeperfiles::sessionFile(directory, id, ".closed")) ::unlink(file->c_str());
}

bool KeeperClosed::exists(std::string_view id, const std::string& directory) {
    const auto file = keeperfiles::sessionFile(directory, id, ".closed");
    return file && keeperfiles::exists(*file);
}

std::string KeeperDetached::encode(const Info& info) {
    json j = json::object();
    // A folder or title that is not UTF-8 is kept exactly (JsonBytes.h).
    if (info.cwd) base::putText(j, "cwd", *info.cwd);
    if (info.name) base::putText(j, "name", *info.name);
    j["detachedAt"] = keeperfiles::referenceSeconds(info.detachedAt);
    return base::dumpRepaired(j);
}

std::optional<KeeperDetached::Info> KeeperDetached::decode(std::string_view text) {
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    Info info;
    const auto at = j.find("detachedAt");
    if (at == j.end()) return std::nullopt;
    const auto seconds = finiteNumber(*at);
    if (!seconds) return std::nullopt;
    info.detachedAt = keeperfiles::fromReferenceSeconds(*seconds);
    for (auto [key, field] : {std::pair{"cwd", &info.cwd}, std::pair{"name", &info.name}}) {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) continue;
        if (!it->is_string()) return std::nullopt;
        *field = base::exactText(j, key).value_or(it->get<std::string>());
    }
    return info;
}

void KeeperDetached::write(std::string_view id, const Info& info, const std::string& dir) {
    const auto file = keeperfiles::sessionFile(dir, id, ".detached");
    if (!file) return;
    (void)keeperfiles::writeAtomic(*file, encode(info));
    TWDebugLog::log("keeper: detached マーカー書き込み id=" + std::string(id));
}

void KeeperDetached::remove(std::string_view id, const std::string& dir) {
    if (const auto file = keeperfiles::sessionFile(dir, id, ".detached")) ::unlink(file->c_str());
}

std::vector<std::string> KeeperDetached::all(const std::string& dir) { return keeperfiles::idsWithSuffix(dir, ".detached"); }

std::optional<KeeperDetached::Info> KeeperDetached::read(std::string_view id, const std::string& dir) {
    const auto file = keeperfiles::sessionFile(dir, id, ".detached");
    if (!file) return std::nullopt;
    const auto bytes = base::readWholeFile(*file, maxMarkerBytes, base::FinalLink::refuse);
    if (!bytes) {
        if (!base::isMissingFileError(bytes.error()))
            TWDebugLog::log("keeper: detached marker unread: " + bytes.error().detail);
        return std::nullopt;
    }
    return decode(*bytes);
}

void TerminalGridSnapshot::remove(std::string_view id, const std::string& dir) {
    if (const auto file = keeperfiles::sessionFile(dir, id, ".grid")) ::unlink(file->c_str());
}

}  // namespace tarnwick
