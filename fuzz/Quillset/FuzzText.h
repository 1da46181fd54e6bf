/*
 * Turns fuzz bytes into text, compares token lists in order, and stops the run when a check fails.
 */
#pragma once
// Shared by the markdown fuzz targets: bytes as text, token comparison.

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"

namespace quillset::fuzz {

// Invalid UTF-8 becomes U+FFFD, so any bytes give text; its size counts UTF-16 units, not bytes.
inline QString textOf(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline bool sameTokens(const std::vector<MarkdownToken>& a, const std::vector<MarkdownToken>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].range != b[i].range || a[i].contentRange != b[i].contentRange ||
            a[i].markerRanges != b[i].markerRanges)
            return false;
    }
    return true;
}

// Unlike assert, this still aborts when NDEBUG is defined.
inline void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace quillset::fuzz
