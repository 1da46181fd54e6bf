#include "TarnwickBase/FileIdentity.h"

#include <cerrno>

namespace tarnwick::base {

namespace {

enum class PathState { present, gone, unknown };

PathState lookUp(const std::string& path, struct stat& st) {
    if (::lstat(path.c_str(), &st) == 0) return PathState::present;
    return errno == ENOENT || errno == ENOTDIR ? PathState::gone : PathState::unknown;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

bool isBoundSocket(const struct stat& st, const std::optional<FileIdentity>& bound) {
    return S_ISSOCK(st.st_mode) && (!bound || FileIdentity{st.st_dev, st.st_ino} == *bound);
}

bool boundSocketGone(const std::string& path, const std::optional<FileIdentity>& bound) {
    struct stat st {};
    const PathState state = lookUp(path, st);
    return state == PathState::gone || (state == PathState::present && !isBoundSocket(st, bound));
}

bool regularFileGone(const std::string& path) {
    struct stat st {};
    const PathState state = lookUp(path, st);
    return state == PathState::gone || (state == PathState::present && !S_ISREG(st.st_mode));
}

}  // namespace tarnwick::base
