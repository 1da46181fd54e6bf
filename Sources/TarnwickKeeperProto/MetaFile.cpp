#include "TarnwickKeeperProto/MetaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickBase/SystemError.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"

namespace tarnwick::keeperproto {

using tarnwick::base::Error;
using tarnwick::base::Result;
using tarnwick::base::UniqueFd;
using tarnwick::base::errnoError;

Result<void> writeMetaFile(const std::string& path, const Meta& meta) {
    auto text = encodeRecord(meta);
    if (!text) return text.error();
    return base::writeFileAtomically(path, text.value());
}

Result<Meta> readMetaFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return errnoError(errno, "cannot open", path);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return errnoError(errno, "cannot stat", path);
    if (!S_ISREG(st.st_mode)) return Error{EINVAL, "not a regular file: " + path};
    if (st.st_size > static_cast<off_t>(maxMetaFileBytes)) return Error{EFBIG, "meta file too large: " + path};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n == 0) break;
        else if (errno != EINTR) return errnoError(errno, "cannot read", path);
    }
    text.resize(done);
    return decodeRecord<Meta>(text);
}

}  // namespace tarnwick::keeperproto
