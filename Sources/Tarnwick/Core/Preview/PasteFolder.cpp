/*
 * Makes a private folder for pasted images, writes each image under an unused name, and renames
 * files within that folder. ensure walks down from a base directory one descriptor at a time; the
 * path it returns can be passed to writeNew and renameInside. Those reopen the folder on each
 * call, so no state is kept between calls. Failures come back as nullopt, with text in the error
 * argument where there is one.
 */
#include "Tarnwick/Core/Preview/PasteFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::pastefolder {

namespace {

using base::UniqueFd;

// Numbered names tried before giving up on a stem.
constexpr int maxSuffix = 1000;

// Callers may pass null when they don't want the text.
void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The child folder `name` of `parent`, made when missing; it must be a
// folder of ours and is closed to everyone else.
UniqueFd privateChild(int parent, const std::string& name, std::string* error) {
    // An existing entry is accepted here; whether it is a directory with the right owner is
    // checked on the opened descriptor below.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, errnoText("cannot make " + name));
        return {};
    }
    // O_NOFOLLOW with O_DIRECTORY makes the open fail when the name is a link or a plain file.
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        setError(error, errnoText(name + " is no folder of ours"));
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        setError(error, name + " belongs to someone else");
        return {};
    }
    // Any group or other bit triggers the change, so a folder found as 0755 becomes 0700.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        setError(error, errnoText("cannot close " + name));
        return {};
    }
    return fd;
}

}  // namespace

Roots Roots::fromEnvironment() {
    Roots roots;
    // A relative or empty value is ignored, leaving runtimeDir unset.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') roots.runtimeDir = runtime;
    const char* tmp = std::getenv("TMPDIR");
    roots.tempDir = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return roots;
}

namespace {

std::optional<std::string> ensureBelow(std::string base, const std::vector<std::string>& parts, std::string* error) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        setError(error, errnoText("cannot open " + base));
        return std::nullopt;
    }
    // For the root, the path starts empty so that appending "/" and a part doesn't give a double
    // slash.
    std::string path = base == "/" ? "" : base;
    for (const auto& part : parts) {
        // The parent's descriptor must stay open during the call; the assignment then replaces it
        // with the child's.
        fd = privateChild(fd.get(), part, error);
        if (!fd) return std::nullopt;
        path += "/" + part;
    }
    return path;
}

}  // namespace

std::optional<std::string> ensure(const Roots& roots, std::string* error) {
    // When this attempt fails, the temporary folder is tried next, so error is meaningful only if
    // the result is nullopt.
    if (roots.runtimeDir)
        if (auto path = ensureBelow(*roots.runtimeDir, {"tarnwick", "paste"}, error)) return path;
    // The user id in the name keeps users who share one temporary directory apart.
    return ensureBelow(roots.tempDir, {"tarnwick-" + std::to_string(::geteuid()), "paste"}, error);
}

std::optional<std::string> writeNew(const std::string& folder, const std::string& stem,
                                    std::span<const std::uint8_t> bytes, std::string* error) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        setError(error, errnoText("cannot open " + folder));
        return std::nullopt;
    }
    for (int i = 1; i <= maxSuffix; ++i) {
        // The stem "shot" is tried as shot.png, then shot-2.png, up to shot-1000.png.
        const std::string name = stem + (i > 1 ? "-" + std::to_string(i) : "") + ".png";
        // O_EXCL makes the test for a free name and the creation one step, so an existing file is
        // never overwritten.
        UniqueFd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            setError(error, errnoText("cannot create " + name));
            return std::nullopt;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The message is built before unlinkat, which could change errno; the partial file
                // is then removed.
                setError(error, errnoText("cannot write " + name));
                ::unlinkat(dir.get(), name.c_str(), 0);
                return std::nullopt;
            }
            // write may take fewer bytes than asked, so the loop goes on from where it stopped.
            done += static_cast<std::size_t>(n);
        }
        return folder + "/" + name;
    }
    setError(error, "no free name for " + stem);
    return std::nullopt;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a link to a regular file answers false.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> renameInside(const std::string& folder, const std::string& path, const std::string& name) {
    const auto slash = path.rfind('/');
    // The folder is compared as text: "/a/" does not match the path "/a/x.png", while "/a" does.
    if (slash == std::string::npos || path.substr(0, slash) != folder || name.find('/') != std::string::npos)
        return std::nullopt;
    const std::string target = folder + "/" + name;
    if (target == path) return path;
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return std::nullopt;
    // rename replaces a file already at the target in one step.
    if (::renameat(dir.get(), path.substr(slash + 1).c_str(), dir.get(), name.c_str()) != 0) return std::nullopt;
    return target;
}

}  // namespace tarnwick::pastefolder
