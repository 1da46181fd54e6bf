#include "Tarnwick/Core/Cloud/SyncPayload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

constexpr const char* defaultsBlob =
    R"({"agentReply":true,"autoCopy":true,"bellSound":true,"completionMenu":true,"confirmClose":true,)"
    R"("confirmPaste":true,"cursorBlink":true,"cursorShape":"bar","failureSuggest":true,"fontSize":13.0,)"
    R"("ghost":true,"notifyCompletion":true,"optionMeta":true,"restoreTabs":true,"scrollback":10000,"themeName":"auto"})";

struct SettingsHome {
    test::TempFolder folder;
    test::ScopedEnv env{"XDG_CONFIG_HOME", folder.path()};
};

TEST(SyncPayloadTest, SnapshotOfUntouchedSettingsIsTheSortedDefaultBlob) {
    SettingsHome home;
    EXPECT_EQ(SyncPayload::snapshot().encode(), defaultsBlob);
    // Stored values that are out of range read as their defaults.
    AppSettings::writeString("fontSize", "-3");
    AppSettings::writeString("scrollback", "0");
    EXPECT_EQ(SyncPayload::snapshot().encode(), defaultsBlob);
}

TEST(SyncPayloadTest, DecodeNeedsEveryRequiredFieldOfItsType) {
    const auto base = nlohmann::json::parse(defaultsBlob);
    struct Case {
        const char* name;
        nlohmann::json patch;  // merged into the default blob; null removes
        bool decodes;
    };
    const Case cases[] = {
        {"whole", nlohmann::json::object(), true},
        {"unknown key ignored", {{"extra", 1}}, true},
        {"no optionals", {{"failureSuggest", nullptr}}, true},
        {"integer font size", {{"fontSize", 40}}, true},
        {"no themeName", {{"themeName", nullptr}}, false},
        {"ghost as text", {{"ghost", "true"}}, false},
        {"fractional scrollback", {{"scrollback", 50.5}}, false},
        {"fontName not text", {{"fontName", 3}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json blob = base;
        blob.merge_patch(c.patch);
        EXPECT_EQ(SyncPayload::decode(blob.dump()).has_value(), c.decodes);
    }
    EXPECT_FALSE(SyncPayload::decode("[]"));
    EXPECT_FALSE(SyncPayload::decode("{"));
}

TEST(SyncPayloadTest, ApplyClampsAndHandlesAbsentOptionals) {
    SettingsHome home;
    AppSettings::writeString("fontName", "Mono");
    AppSettings::writeBool("failureSuggest", false);
    struct Case {
        long long scrollback;
        const char* stored;
    };
    for (const Case& c : {Case{50, "100"}, Case{2'000'000, "1000000"}, Case{5000, "5000"}}) {
        SCOPED_TRACE(c.scrollback);
        auto p = *SyncPayload::decode(defaultsBlob);
        p.failureSuggest.reset();
        p.scrollback = c.scrollback;
        p.apply();
        EXPECT_EQ(AppSettings::readString("scrollback"), c.stored);
    }
    EXPECT_EQ(AppSettings::readString("fontName"), std::nullopt);
    EXPECT_FALSE(AppSettings::failureSuggestEnabled());
    // An integer past the signed range is still clamped, not wrapped.
    auto big = nlohmann::json::parse(defaultsBlob);
    big["scrollback"] = 18446744073709551615ull;
    EXPECT_EQ(SyncPayload::decode(big.dump())->scrollback, SyncPayload::maxScrollback);
}

}  // namespace
}  // namespace tarnwick
