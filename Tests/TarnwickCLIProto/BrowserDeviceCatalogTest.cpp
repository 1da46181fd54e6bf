/*
 * Checks how device strings become a preset plus a landscape flag and back, along with family
 * names and the printed listing. Expected presets are mostly looked up by id in the catalogue
 * itself, so those cases test which entry is chosen rather than what it holds; the literal rows of
 * the listing test cover names and sizes. The tests share two small helpers and no state, so they
 * can run in any order.
 */
#include "TarnwickCLIProto/BrowserDeviceCatalog.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace tarnwick::cliproto;
using Choice = BrowserDeviceCatalog::Choice;

namespace {
// An unknown id is recorded as a failure but does not end the test: the caller goes on with a
// default-constructed preset, so a later mismatch in the same test may only follow from this one.
BrowserDevicePreset preset(std::string_view id) {
    for (const auto& p : BrowserDeviceCatalog::presets())
        if (p.id == id) return p;
    ADD_FAILURE() << "no preset " << id;
    return {};
}

// std::getline drops the line feeds and gives no empty entry for a closing one: "a\nb" and
// "a\nb\n" both give two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}
}  // namespace

TEST(BrowserDeviceCatalog, ParseDeviceStrings) {
    const auto pc = BrowserDeviceCatalog::pc();
    // Absent and empty text both mean pc, while any text that is not understood gives nothing
    // instead of falling back to pc. Only one suffix may be present: without its last
    // "-landscape", "iphone-15-landscape-landscape" is still "iphone-15-landscape", which is no
    // id.
    struct Case {
        const char* name;
        std::optional<std::string_view> text;
        std::optional<Choice> expected;
    } cases[] = {
        {"absent", std::nullopt, Choice{pc, false}},
        {"empty", "", Choice{pc, false}},
        {"pc", "pc", Choice{pc, false}},
        {"capital letter", "Iphone-15", Choice{preset("iphone-15"), false}},
        {"suffix in capitals", "IPHONE-15-LANDSCAPE", Choice{preset("iphone-15"), true}},
        {"alias iphone", "iphone", Choice{preset("iphone-14"), false}},
        {"alias android rotated", "android-landscape", Choice{preset("pixel-8"), true}},
        {"alias ipad wins over the preset", "ipad", Choice{preset("ipad-pro-11"), false}},
        {"pc never rotates", "pc-landscape", Choice{pc, false}},
        {"suffix alone", "-landscape", std::nullopt},
        {"leading space", " iphone-15", std::nullopt},
        {"trailing space", "iphone-15 ", std::nullopt},
        {"suffix twice", "iphone-15-landscape-landscape", std::nullopt},
        {"unknown", "nokia-3310", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserDeviceCatalog::parse(c.text), c.expected);
    }
}

// Unlike parse, find takes a bare id: capitals, a landscape suffix and the empty string all find
// nothing.
TEST(BrowserDeviceCatalog, FindIsCaseSensitiveAndResolvesAliases) {
    struct Case {
        std::string_view id;
        std::optional<std::string> found;
    } cases[] = {
        {"pc", "pc"},         {"iphone-15", "iphone-15"}, {"IPHONE-15", std::nullopt},
        {"ipad", "ipad-pro-11"}, {"android", "pixel-8"},  {"iphone", "iphone-14"},
        {"", std::nullopt},   {"iphone-15-landscape", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto got = BrowserDeviceCatalog::find(c.id);
        // Has to be an ASSERT, as the body below reads both optionals once `got` is set.
        ASSERT_EQ(got.has_value(), c.found.has_value());
        if (got) {
            EXPECT_EQ(got->id, *c.found);
        }
    }
}

TEST(BrowserDeviceCatalog, EncodeAndParseRoundTripEveryReachablePreset) {
    EXPECT_EQ(BrowserDeviceCatalog::encode(preset("iphone-15"), true), "iphone-15-landscape");
    EXPECT_EQ(BrowserDeviceCatalog::encode(BrowserDeviceCatalog::pc(), true), "pc");
    std::set<std::string> ids;
    for (const auto& p : BrowserDeviceCatalog::presets()) {
        SCOPED_TRACE(p.id);
        EXPECT_TRUE(ids.insert(p.id).second) << "duplicate id";
        // An alias is resolved before a preset of the same id, so a further clash would make
        // another preset unreachable by its own name.
        EXPECT_TRUE(BrowserDeviceCatalog::legacyAliases().count(p.id) == 0 || p.id == "ipad");
        // Skipped only after the insert above, so "ipad" still counts as a known id when alias
        // targets are checked.
        if (p.id == "ipad") continue;  // the alias of the same name shadows it
        for (bool landscape : {false, true}) {
            auto back = BrowserDeviceCatalog::parse(BrowserDeviceCatalog::encode(p, landscape));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->preset, p);
            // The pc preset encodes to "pc" even when landscape is asked for, so true comes back
            // as false for it.
            EXPECT_EQ(back->landscape, landscape && p.family != BrowserDevicePreset::Family::pc);
        }
    }
    // Needs the complete id set, hence after the preset loop. Each alias must name a preset
    // directly.
    for (const auto& [alias, target] : BrowserDeviceCatalog::legacyAliases()) {
        SCOPED_TRACE(alias);
        EXPECT_TRUE(ids.count(target));
    }
}

TEST(BrowserDeviceCatalog, Families) {
    using F = BrowserDevicePreset::Family;
    // Writing a family and reading it back must give the same one; the two lines below show that
    // reading is exact about case and refuses unknown names.
    for (F f : {F::pc, F::iphone, F::ipad, F::android}) EXPECT_EQ(familyFromRaw(familyRawValue(f)), f);
    EXPECT_EQ(familyFromRaw("iPhone"), std::nullopt);
    EXPECT_EQ(familyFromRaw("tablet"), std::nullopt);
}

TEST(BrowserDeviceCatalog, ListingText) {
    const std::string text = BrowserDeviceCatalog::listText();
    // Checked on the raw text, because lines() gives the same result with or without a final line
    // feed.
    EXPECT_NE(text.back(), '\n');
    auto all = lines(text);
    // One row for each preset plus the closing hint. With the hint at index 35, the table below
    // fits 35 presets, and inserting one shifts the index of every row after it.
    ASSERT_EQ(all.size(), BrowserDeviceCatalog::presets().size() + 1);
    struct Case {
        std::size_t index;
        std::string line;
    } cases[] = {
        {0, "pc                    PC (pane-sized, no scaling)"},
        {1, "iphone-4              iPhone \u2264 4S  320\u00d7480"},
        {3, "iphone-se             iPhone 6\u20138/SE 2\u00b73  375\u00d7667"},
        {18, "ipad-pro-11           iPad Pro 11\" (\u2264 M2)  834\u00d71194"},
        {34, "galaxy-fold           Galaxy Z Fold (cover)  280\u00d7653"},
        {35, "(append -landscape to rotate, e.g. iphone-15-landscape; legacy aliases: iphone, ipad, android)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(all.at(c.index), c.line);
    }
}
