/*
 * Reads a growing log in bounded chunks and hands out whole lines. Each read checks that the path
 * still leads to the same file, loads up to maxReadBytes from offset, and moves offset only past
 * bytes it has dealt with, so an unfinished tail is loaded again next time. A line that fills a
 * whole chunk switches the reader to discarding mode, where ImageElidingLine collects a shortened
 * copy across reads until the line feed arrives. That copy is returned only if it is complete
 * JSON.
 */
#include "Tarnwick/Core/AgentDetect/BoundedJSONLReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

constexpr std::string_view imagePrefix = "data:image";

tarnwick::base::Error fileError(const char* what) {
    // errno is copied first because building the string may change it.
    int e = errno;
    return tarnwick::base::Error{e, std::string(what) + ": " + std::strerror(e)};
}

}  // namespace

// A small state machine over JSON text whose state lasts between calls, so a string, an escape or
// the prefix may be split across two chunks. A string such as "data:image/png;base64,AAAA" ends up
// as "".
void ImageElidingLine::append(std::string_view data) {
    for (char b : data) {
        if (overflow_)
            return;
        if (!inString_) {
            bytes_.push_back(b);
            if (b == '"') {
                inString_ = true;
                escaped_ = false;
                stringStart_ = bytes_.size();
                prefixIndex_ = 0;
            }
        } else if (b == '"' && !escaped_) {
            inString_ = false;
            eliding_ = false;
            bytes_.push_back(b);
        } else {
            if (!eliding_) {
                bytes_.push_back(b);
                // prefixIndex_ counts the prefix characters matched so far; -1 means this string
                // can no longer match, so the prefix counts only at the very start of a string.
                if (prefixIndex_ >= 0) {
                    if (b == imagePrefix[static_cast<std::size_t>(prefixIndex_)]) {
                        ++prefixIndex_;
                        if (static_cast<std::size_t>(prefixIndex_) == imagePrefix.size()) {
                            // Cuts back to just after the opening quote, dropping the prefix
                            // already stored. The closing quote is still written later, which
                            // keeps the record valid JSON.
                            bytes_.resize(stringStart_);
                            eliding_ = true;
                            prefixIndex_ = -1;
                        }
                    } else {
                        prefixIndex_ = -1;
                    }
                }
            }
            // Escapes are followed even while eliding, or an escaped quote inside the dropped text
            // would end the string too early.
            if (escaped_)
                escaped_ = false;
            else if (b == '\\')
                escaped_ = true;
        }
        // Once the limit is reached the copy is useless, so its memory is released and later calls
        // return at once.
        if (bytes_.size() >= BoundedJSONLReader::maxReadBytes) {
            overflow_ = true;
            bytes_.clear();
            bytes_.shrink_to_fit();
        }
    }
}

BoundedJSONLReader BoundedJSONLReader::startingAt(const std::string& path, std::uint64_t offset) {
    BoundedJSONLReader reader;
    reader.offset = offset;
    if (offset == 0)
        return reader;
    reader.discardingLine = true;
    const auto file = tarnwick::base::openRegularFile(path);
    if (!file) return reader;
    char before = 0;
    if (::pread(file->fd.get(), &before, 1, static_cast<off_t>(offset - 1)) == 1 && before == '\n')
        reader.discardingLine = false;
    // Remembering the file now lets the first read notice that it was replaced in the meantime.
    reader.device = file->status.st_dev;
    reader.inode = file->status.st_ino;
    return reader;
}

tarnwick::base::Result<std::string> BoundedJSONLReader::read(const std::string& path) {
    // A pipe put in the log's place must not hang the watcher.
    auto file = tarnwick::base::openRegularFile(path);
    if (!file) return file.error();
    const int fd = file->fd.get();
    const struct stat& st = file->status;
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return fileError("seek");
    fileSize = static_cast<std::uint64_t>(end);
    bool replaced = device && inode && (*device != st.st_dev || *inode != st.st_ino);
    device = st.st_dev;
    inode = st.st_ino;
    // A shrunken or replaced file starts over from byte 0, and a half-collected long line from the
    // old content is dropped. The two line counters keep running.
    if (fileSize < offset || replaced) {
        offset = 0;
        discardingLine = false;
        oversized.reset();
        if (fileSize == 0)
            return std::string();
    }
    if (fileSize == offset)
        return std::string();
    std::string chunk(maxReadBytes, '\0');
    std::size_t got = 0;
    while (got < chunk.size()) {
        ssize_t n = ::pread(fd, chunk.data() + got, chunk.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fileError("read");
        }
        // The file may have become shorter since its size was taken; whatever was read until then
        // is still used.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    chunk.resize(got);
    if (chunk.empty())
        return std::string();

    std::string result;
    std::size_t start = 0;
    if (discardingLine) {
        auto nl = chunk.find('\n');
        // The whole chunk lies inside the long line, so it is consumed even without a line feed.
        // On overflow the line is counted once and the copy dropped, so its end is not counted
        // again.
        if (nl == std::string::npos) {
            if (oversized) {
                oversized->append(chunk);
                if (oversized->overflow()) {
                    oversized.reset();
                    ++skippedLines;
                }
            }
            offset += chunk.size();
            return result;
        }
        if (oversized) {
            oversized->append(std::string_view(chunk).substr(0, nl));
            if (oversized->overflow() || oversized->inString()) {
                ++skippedLines;
            } else if (auto parsed = nlohmann::json::parse(oversized->bytes(), nullptr, false);
                       !parsed.is_discarded()) {
                result.append(oversized->bytes());
                result.push_back('\n');
                ++compactedLines;
            } else {
                ++skippedLines;
            }
        }
        oversized.reset();
        discardingLine = false;
        start = nl + 1;
    }
    auto last = chunk.rfind('\n');
    // The line feed found may be the one that ended the discarded line. With "xyz\nab", start is 4
    // and last is 3, so only 4 bytes are consumed and "ab" waits for the next read.
    if (last != std::string::npos && last >= start) {
        result.append(chunk, start, last - start + 1);
        offset += last + 1;
        return result;
    }
    if (start > 0) {
        offset += start;
        return result;
    }
    // A shorter chunk without a line feed leaves offset alone, since the line may still be
    // growing. A full chunk could never yield its line that way, so discarding starts.
    if (chunk.size() == maxReadBytes) {
        offset += maxReadBytes;
        discardingLine = true;
        oversized.emplace();
        oversized->append(chunk);
        if (oversized->overflow()) {
            oversized.reset();
            ++skippedLines;
        }
    }
    return result;
}

}  // namespace tarnwick
