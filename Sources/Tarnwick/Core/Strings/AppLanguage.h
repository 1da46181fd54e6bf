#pragma once
// The fourteen interface languages, in the language picker's order, and the
// rule that picks one from the system's preferred languages.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class AppLanguage { en, ja, ko, zhHans, zhHant, de, fr, es, ptBR, ru, it, nl, pl, tr };

inline constexpr std::array<AppLanguage, 14> allLanguages = {
    AppLanguage::en, AppLanguage::ja, AppLanguage::ko, AppLanguage::zhHans, AppLanguage::zhHant,
    AppLanguage::de, AppLanguage::fr, AppLanguage::es, AppLanguage::ptBR,   AppLanguage::ru,
    AppLanguage::it, AppLanguage::nl, AppLanguage::pl, AppLanguage::tr};

// "en", "ja", … "zh-Hans", "pt-BR".
std::string_view languageCode(AppLanguage language);
// Exact, case-sensitive match of one of the fourteen codes.
std::optional<AppLanguage> languageFromCode(std::string_view code);

// The first of `preferred` (system order, e.g. "de-DE") that names one of
// the languages by its prefix; English when none does.
AppLanguage systemDefaultLanguage(const std::vector<std::string>& preferred);
// The same over the system's own list (QLocale's ui languages).
AppLanguage systemDefaultLanguage();

}  // namespace tarnwick
