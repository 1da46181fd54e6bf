#pragma once
// Every user-visible text in fourteen languages: one data file per language
// (compiled in as a Qt resource, ":/tarnwick/strings/<code>.strings"), built
// into an immutable table on its first request. Any thread.
//
// File format, UTF-8, one entry a line:
//   # a comment
//   [menu]              the group: following keys are "menu." + key
//   newTab = New Tab    key, " = ", text (no line breaks in texts)

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Tarnwick/Core/Strings/AppLanguage.h"

namespace tarnwick {

class LocalizationTables {
public:
    using Table = std::unordered_map<std::string, std::string>;

    // A parsed file: the pairs in file order (first of each key), the keys
    // met again and the lines that were neither comment, group nor entry.
    struct Parsed {
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<std::string> duplicates;
        std::vector<std::string> malformed;
    };

    // A data file larger than this is not ours: refused, so a broken build
    // cannot make every lookup scan megabytes.
    static constexpr std::size_t maxFileBytes = 2 * 1024 * 1024;

    LocalizationTables() = delete;

    static Parsed parse(std::string_view data);
    // The raw data file of a language, empty when missing.
    static std::string data(AppLanguage language);
    // The shared table of a language; built once, duplicates logged.
    static const Table& table(AppLanguage language);
};

}  // namespace tarnwick
