#include "Tarnwick/Core/CommandSafety.h"

#include <algorithm>

#include <QList>
#include <QString>

namespace tarnwick {

bool CommandSafety::isCleanSingleLine(std::string_view text, std::size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    // Bytes of multi-byte UTF-8 are all 0x80 and above, so a byte check is a
    // scalar check.
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool CommandSafety::isSafeSSHDestination(std::string_view text) {
    constexpr qsizetype maxCharacters = 255;
    if (text.empty() || text.front() == '-') return false;
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Invalid UTF-8 decodes to U+FFFD, which is neither letter nor digit.
    const auto scalars = s.toUcs4();
    if (scalars.size() > maxCharacters) return false;
    return std::all_of(scalars.begin(), scalars.end(), [](uint c) {
        if (c == '.' || c == '-' || c == '_' || c == '@' || c == ':') return true;
        return QChar::isLetterOrNumber(c);
    });
}

}  // namespace tarnwick
