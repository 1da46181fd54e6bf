// Session meta files sit in a folder other processes of the user can write:
// reading one must never crash, and what reads must encode and read back as
// the same session (the date to within a millisecond).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "TarnwickKeeperProto/MetaFile.h"

using namespace tarnwick::keeperproto;

namespace {

std::string folder;
std::string path;

void removeFiles() {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Rewriting a file on disk for every input would make runs crawl.
    char inMemory[] = "/dev/shm/metafile-fuzz-XXXXXX";
    char onDisk[] = "/tmp/metafile-fuzz-XXXXXX";
    const char* made = ::mkdtemp(inMemory);
    if (!made) made = ::mkdtemp(onDisk);
    if (!made) std::abort();
    folder = made;
    path = folder + "/0123456789abcdef.json";
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
    auto meta = readMetaFile(path);
    if (!meta) return 0;
    auto text = encodeRecord(*meta);
    if (!text) std::abort();  // any bytes encode
    auto again = decodeRecord<Meta>(*text);
    if (!again || again->v != meta->v || again->pid != meta->pid || again->keeperPid != meta->keeperPid ||
        again->shell != meta->shell || again->cwd0 != meta->cwd0 ||
        std::chrono::abs(again->createdAt - meta->createdAt) > std::chrono::milliseconds(1))
        std::abort();
    return 0;
}
