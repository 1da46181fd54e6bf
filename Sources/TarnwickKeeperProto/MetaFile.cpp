#include "TarnwickKeeperProto/MetaFile.h"

#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"

namespace tarnwick::keeperproto {

using tarnwick::base::Result;

Result<void> writeMetaFile(const std::string& path, const Meta& meta) {
    auto text = encodeRecord(meta);
    if (!text) return text.error();
    return base::writeFileAtomically(path, text.value());
}

Result<Meta> readMetaFile(const std::string& path) {
    // The keeper's own file: a link planted in its place is not followed.
    auto text = base::readWholeFile(path, maxMetaFileBytes, base::FinalLink::refuse);
    if (!text) return text.error();
    return decodeRecord<Meta>(*text);
}

}  // namespace tarnwick::keeperproto
