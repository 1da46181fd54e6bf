/*
 * Converts between languages and their codes, and picks a language from a list of system locales
 * by lower-cased prefix, with English as the fallback. `languageFromCode` searches by calling
 * `languageCode`, so both directions share the strings of one switch.
 */
#include "Tarnwick/Core/Strings/AppLanguage.h"

#include <algorithm>
#include <cctype>

#include <QLocale>

namespace tarnwick {

std::string_view languageCode(AppLanguage language) {
    switch (language) {
    case AppLanguage::en: return "en";
    case AppLanguage::ja: return "ja";
    case AppLanguage::ko: return "ko";
    case AppLanguage::zhHans: return "zh-Hans";
    case AppLanguage::zhHant: return "zh-Hant";
    case AppLanguage::de: return "de";
    case AppLanguage::fr: return "fr";
    case AppLanguage::es: return "es";
    case AppLanguage::ptBR: return "pt-BR";
    case AppLanguage::ru: return "ru";
    case AppLanguage::it: return "it";
    case AppLanguage::nl: return "nl";
    case AppLanguage::pl: return "pl";
    case AppLanguage::tr: return "tr";
    }
    return "en";
}

std::optional<AppLanguage> languageFromCode(std::string_view code) {
    for (AppLanguage l : allLanguages)
        if (languageCode(l) == code) return l;
    return std::nullopt;
}

AppLanguage systemDefaultLanguage(const std::vector<std::string>& preferred) {
    struct Prefix {
        std::string_view prefix;
        AppLanguage language;
    };
    static constexpr Prefix prefixes[] = {
        {"ja", AppLanguage::ja}, {"ko", AppLanguage::ko}, {"zh", AppLanguage::zhHans}, {"de", AppLanguage::de},
        {"fr", AppLanguage::fr}, {"es", AppLanguage::es}, {"pt", AppLanguage::ptBR},   {"ru", AppLanguage::ru},
        {"it", AppLanguage::it}, {"nl", AppLanguage::nl}, {"pl", AppLanguage::pl},     {"tr", AppLanguage::tr},
        {"en", AppLanguage::en},
    };
    // The order of the list decides, not that of the table: "sv-SE", "de-DE", "fr-FR" skips the
    // first entry, which no prefix fits, and returns `de`.
    for (const std::string& entry : preferred) {
        std::string lower = entry;
        // The `unsigned char` parameter matters: `std::tolower` is undefined for the negative
        // values a plain `char` can hold.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        for (const Prefix& p : prefixes) {
            if (!lower.starts_with(p.prefix)) continue;
            if (p.language == AppLanguage::zhHans) {
                // The marker may stand anywhere in the lowered entry: "zh-TW" becomes "zh-tw",
                // contains "tw" and gives `zhHant`, while "zh-Hans-CN" contains none of the four
                // and stays `zhHans`.
                for (std::string_view traditional : {"hant", "tw", "hk", "mo"})
                    if (lower.find(traditional) != std::string::npos) return AppLanguage::zhHant;
            }
            return p.language;
        }
    }
    return AppLanguage::en;
}

AppLanguage systemDefaultLanguage() {
    std::vector<std::string> preferred;
    for (const QString& s : QLocale::system().uiLanguages()) preferred.push_back(s.toStdString());
    return systemDefaultLanguage(preferred);
}

}  // namespace tarnwick
