#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "Tarnwick/Core/Browser/BrowserDeviceLayout.h"
#include "Tarnwick/Core/Browser/BrowserDownloadNames.h"
#include "Tarnwick/Core/Browser/BrowserPopupGate.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using cliproto::BrowserDevicePreset;

TEST(BrowserDeviceLayout, ScalesDevicesDownAndCentresThem) {
    const BrowserDevicePreset phone{"iphone-14", "iPhone 14", BrowserDevicePreset::Family::iphone, 390, 844};
    auto portrait = BrowserDeviceLayout::compute(phone, false, 600, 600);
    ASSERT_TRUE(portrait);
    EXPECT_NEAR(portrait->scale, 600.0 / 844, 1e-9);
    EXPECT_NEAR(portrait->frame.width(), 277.25, 0.1);
    EXPECT_NEAR(portrait->frame.height(), 600, 1e-9);
    EXPECT_NEAR(portrait->frame.x(), 161.4, 0.1);
    EXPECT_EQ(portrait->frame.y(), 0);
    auto wide = BrowserDeviceLayout::compute(phone, true, 1200, 900);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->scale, 1.0);
    EXPECT_EQ(wide->frame, QRectF(178, 255, 844, 390));
    auto pc = BrowserDeviceLayout::compute(cliproto::BrowserDeviceCatalog::pc(), true, 800, 500);
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->frame, QRectF(0, 0, 800, 500));
    EXPECT_FALSE(pc->bordered);
    EXPECT_FALSE(BrowserDeviceLayout::compute(phone, false, 1, 400));
    // The page lays out at the device width over the pane's zoom.
    EXPECT_NEAR(portrait->frame.width() / browserzoom::pageZoom(1.25, portrait->scale), 390 / 1.25, 1e-9);
}

TEST(BrowserZoom, ClampsStepsAndTitles) {
    EXPECT_EQ(browserzoom::clamp(10), 5);
    EXPECT_EQ(browserzoom::clamp(0.1), 0.25);
    EXPECT_EQ(browserzoom::title(1 / 1.1), QStringLiteral("91%"));
    EXPECT_EQ(browserzoom::title(1.1), QStringLiteral("110%"));
    EXPECT_FALSE(browserzoom::stepped(5, browserzoom::keyStep));
    EXPECT_NEAR(*browserzoom::stepped(1, browserzoom::keyStep), 1.1, 1e-12);
    EXPECT_EQ(*browserzoom::stepped(0.26, 1 / browserzoom::keyStep), 0.25);
}

TEST(BrowserTabTitle, FallsBackFromTitleToHostToFileName) {
    const QString fallback = QStringLiteral("Browser");
    const struct {
        const char* title;
        const char* url;
        const char* shown;
    } cases[] = {
        {"  Docs \n", "https://a.example/x", "Docs"},
        {"   ", "https://a.example/x", "a.example"},
        {"", "file:///tmp/site/page.html", "page.html"},
        {"", "", "Browser"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browserTabTitle(QString::fromUtf8(c.title), QUrl(QString::fromUtf8(c.url)), fallback),
                  QString::fromUtf8(c.shown))
            << c.url;
}

TEST(BrowserPopupGate, UserPanesTakeThreeInTenSeconds) {
    BrowserPopupGate gate;
    const auto t0 = BrowserPopupGate::Clock::time_point{} + 1000s;
    using D = BrowserPopupGate::Decision;
    EXPECT_EQ(gate.decide(t0, false, 1, {}), D::newTab);
    EXPECT_EQ(gate.decide(t0 + 1s, false, 2, {}), D::newTab);
    EXPECT_EQ(gate.decide(t0 + 2s, false, 3, {}), D::newTab);
    EXPECT_EQ(gate.decide(t0 + 3s, false, 4, {}), D::loadInPlace);
    EXPECT_EQ(gate.decide(t0 + 10s, false, 4, {}), D::newTab);
    // At the tab limit the request loads in place but still counts.
    BrowserPopupGate full;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(full.decide(t0 + i * 1s, false, maxBrowserTabs, {}), D::loadInPlace);
    EXPECT_EQ(full.decide(t0 + 4s, false, 1, {}), D::loadInPlace);
}

TEST(BrowserPopupGate, AgentPanesOpenTabsOnlyAfterAContextMenu) {
    BrowserPopupGate gate;
    const auto now = BrowserPopupGate::Clock::time_point{} + 50s;
    using D = BrowserPopupGate::Decision;
    EXPECT_EQ(gate.decide(now, true, 1, {}), D::loadInPlace);
    EXPECT_EQ(gate.decide(now, true, 1, now - 500ms), D::newTab);
    EXPECT_EQ(gate.decide(now, true, 1, now - 1500ms), D::loadInPlace);
    EXPECT_EQ(gate.decide(now, true, maxBrowserTabs, now - 100ms), D::loadInPlace);
}

TEST(BrowserDownloadNames, SanitisesAndShortens) {
    using browserdownload::sanitizedName;
    EXPECT_EQ(sanitizedName(".profile"), "download");
    EXPECT_EQ(sanitizedName("../.."), "download");
    EXPECT_EQ(sanitizedName(""), "download");
    EXPECT_EQ(sanitizedName("a\\b.txt"), "a_b.txt");
    EXPECT_EQ(sanitizedName("dir/report.pdf"), "report.pdf");
    EXPECT_EQ(sanitizedName("bad\x01\x1fname\x7f.txt"), "badname.txt");
    EXPECT_EQ(sanitizedName(std::string(300, 'a') + ".zip"), std::string(120, 'a') + ".zip");
    // 300 three-byte characters: whole characters, and within 200 bytes.
    std::string japanese;
    for (int i = 0; i < 300; ++i) japanese += "\xe6\x97\xa5";
    const std::string cut = sanitizedName(japanese + ".pdf");
    EXPECT_LE(cut.size(), browserdownload::maxNameBytes);
    EXPECT_EQ(cut, std::string(japanese, 0, 195) + ".pdf");
    const std::string longExt = sanitizedName("x." + std::string(250, 'e'));
    EXPECT_LE(longExt.size(), browserdownload::maxNameBytes);
}

TEST(BrowserDownloadNames, TakesTheFirstFreeNumberedName) {
    std::set<std::string> onDisk{"/d/report.pdf"};
    std::set<std::string> reserved;
    const auto occupied = [&](const std::string& p) { return onDisk.count(p) > 0; };
    for (const char* expected : {"/d/report (2).pdf", "/d/report (3).pdf"}) {
        const auto path = browserdownload::uniquePath("/d", "report.pdf", reserved, occupied);
        EXPECT_EQ(path, expected);
        reserved.insert(path);
    }
    EXPECT_EQ(browserdownload::uniquePath("/d", "README", {}, [](const std::string& p) { return p == "/d/README"; }),
              "/d/README (2)");
}

}  // namespace
}  // namespace tarnwick

#include "Tarnwick/Core/Browser/BrowserPointingRank.h"

namespace tarnwick {
namespace {

TEST(BrowserPointingRank, OriginOwnerChoiceThenWindowOrder) {
    using namespace browserpointing;
    const std::vector<Candidate> window{{"a", std::nullopt}, {"b", "tok-b"}, {"c", std::nullopt}, {"d", std::nullopt}};
    const struct {
        Relation relation;
        std::vector<std::string> order;
        std::optional<std::string> pick;
    } cases[] = {
        {{}, {"a", "b", "c", "d"}, std::nullopt},
        {{"c", std::nullopt, std::nullopt}, {"c", "a", "b", "d"}, "c"},
        // The owner is named by its token when it has one.
        {{std::nullopt, "tok-b", "d"}, {"b", "d", "a", "c"}, "b"},
        {{std::nullopt, "b", std::nullopt}, {"a", "b", "c", "d"}, std::nullopt},
        {{std::nullopt, "a", "d"}, {"a", "d", "b", "c"}, "a"},
        {{std::nullopt, std::nullopt, "d"}, {"d", "a", "b", "c"}, "d"},
    };
    for (const auto& c : cases) {
        const auto sorted = ordered(window, c.relation);
        std::vector<std::string> ids;
        for (const auto& s : sorted) ids.push_back(s.dragID);
        EXPECT_EQ(ids, c.order);
        EXPECT_EQ(autoTarget(sorted, c.relation), c.pick);
    }
    EXPECT_EQ(autoTarget({{"only", std::nullopt}}, {}), "only");
    EXPECT_EQ(autoTarget({}, {}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
