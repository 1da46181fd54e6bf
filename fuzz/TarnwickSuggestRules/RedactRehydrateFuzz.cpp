// Indexed redaction followed by rehydration of the unchanged masked text
// gives the original back (trimmed): every secret masked is one the map can
// restore, and nothing else in the text changes.
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Tarnwick/Core/Secrets/PatternList.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretRehydrator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Commands and screen tails are small; longer inputs only slow the search.
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Invalid UTF-8 is replaced on decoding, and text that already holds
    // placeholder brackets is ambiguous by design: neither can round-trip.
    if (QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() != text) return 0;
    if (text.find("⟨") != std::string::npos || text.find("⟩") != std::string::npos) return 0;

    const auto masked = tarnwick::Redactor::redactIndexed(text, "");
    for (const auto& [placeholder, secret] : masked.secrets)
        if (masked.text.find(placeholder) == std::string::npos) std::abort();
    // Refused when a placeholder sits in the first word or there is no space.
    const auto back = tarnwick::SecretRehydrator::rehydrate(masked.text, masked.text, masked.secrets);
    if (back && *back != tarnwick::trimHorizontal(text)) std::abort();
    return 0;
}
