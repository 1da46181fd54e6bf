// Every language carries exactly the English keys, each with a text, the
// same placeholders, and a text of its own unless the key is allowed to
// read the same (names, symbols, formats without words).

#include <set>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Strings/LocalizationTables.h"
#include "Tarnwick/Core/Strings/TextFormat.h"

namespace tarnwick {
namespace {

// Keys whose text may equal English in any language.
const std::set<std::string> sameAsEnglishAnywhere = {
    "common.ok", "webhook.err.http", "settings.renderer.cpu", "settings.renderer.gpu", "cheat.key.threeFingerTap",
    "tree.mcp", "quota.tarnwickCloud", "settings.webhook.chatid", "settings.account.title", "menu.tabN",
    "codepane.matchCount", "tree.counter", "git.paneTitle", "settings.webhook.url", "settings.scrollback.1k", "routing.memory.managedBy",
};

// Texts that are the same word in a given language ("lang:key").
const std::set<std::string> sameAsEnglishIn = {
#include "SameAsEnglish.inc"
};

std::map<std::string, std::string> load(AppLanguage language, LocalizationTables::Parsed* parsedOut) {
    auto parsed = LocalizationTables::parse(LocalizationTables::data(language));
    std::map<std::string, std::string> m(parsed.entries.begin(), parsed.entries.end());
    if (parsedOut) *parsedOut = std::move(parsed);
    return m;
}

TEST(StringTableParity, EveryLanguageMirrorsEnglish) {
    LocalizationTables::Parsed enParsed;
    const auto en = load(AppLanguage::en, &enParsed);
    ASSERT_GT(en.size(), 600u);
    EXPECT_TRUE(enParsed.duplicates.empty());
    EXPECT_TRUE(enParsed.malformed.empty());
    for (AppLanguage language : allLanguages) {
        const std::string code(languageCode(language));
        SCOPED_TRACE(code);
        LocalizationTables::Parsed parsed;
        const auto table = load(language, &parsed);
        EXPECT_EQ(parsed.duplicates, std::vector<std::string>{});
        EXPECT_EQ(parsed.malformed, std::vector<std::string>{});
        for (const auto& [key, text] : en)
            if (!table.contains(key)) ADD_FAILURE() << code << " lacks " << key;
        for (const auto& [key, text] : table) {
            auto english = en.find(key);
            if (english == en.end()) {
                ADD_FAILURE() << code << " has extra key " << key;
                continue;
            }
            if (text.empty()) ADD_FAILURE() << code << " " << key << " is empty";
            if (placeholders(text) != placeholders(english->second))
                ADD_FAILURE() << code << " " << key << " placeholders differ: " << text;
            if (language != AppLanguage::en && text == english->second && !sameAsEnglishAnywhere.contains(key) &&
                !sameAsEnglishIn.contains(code + ":" + key))
                ADD_FAILURE() << code << " " << key << " is untranslated: " << text;
        }
    }
}

}  // namespace
}  // namespace tarnwick
