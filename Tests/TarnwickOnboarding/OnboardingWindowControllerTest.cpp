// The application's six onboarding pages offscreen over fake services: the
// notification row per status, the settings each page writes, and the end
// of onboarding in either way.
#include "Tarnwick/UI/Onboarding/OnboardingWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Onboarding/OnboardingKitViews.h"

namespace tarnwick {
namespace {

using Status = NotificationAuthorizationStatus;

// Answers at once with `status`; a request may change it.
class FakeNotifications final : public NotificationAuthorization {
public:
    Status status = Status::denied;
    // Left empty, a request changes nothing, as when the user dismisses the question.
    std::optional<Status> afterRequest;
    int requests = 0;
    // The callback runs before this returns, so the tests need no event loop to see the answer.
    void readStatus(std::function<void(Status)> done) override { done(status); }
    void requestAuthorization(std::function<void()> done) override {
        ++requests;
        // The new status is in place before `done` runs, so a status read started from inside the
        // callback already gets the new answer.
        if (afterRequest) status = *afterRequest;
        done();
    }
};

// A stored Boolean, or nothing when the key is absent.
std::optional<bool> stored(const char* key) {
    // Reads the key twice with opposite defaults. A stored value comes back the same both times,
    // while an absent key yields false and then true; that difference is the only sign of absence.
    const bool value = AppSettings::readBool(key, false);
    if (value != AppSettings::readBool(key, true)) return std::nullopt;
    return value;
}

// The member order matters. `env` takes its paths from `folder`, so the folder must be built
// first, and `controller` comes last so that it is destroyed first, while the counters its
// callbacks touch and the temporary settings folder still exist.
struct Fixture {
    test::TempFolder folder;
    test::ScopedEnv env{{{"XDG_CONFIG_HOME", folder.path()},
                         {"XDG_DATA_HOME", folder / "data"},
                         {"FENNICK_ONBOARDING_PAGE", std::nullopt}}};
    // Not owned: the fake belongs to the services handed to the controller, so this pointer is
    // good only as long as they keep it.
    FakeNotifications* notifications = nullptr;
    int wired = 0;
    int cleared = 0;
    std::unique_ptr<OnboardingWindowController> controller;

    explicit Fixture(Status status = Status::denied) {
        // The tests find buttons by their English titles, so the shared language must be set
        // before any page is built.
        L10n::shared().apply("en", false);
        auto fake = std::make_unique<FakeNotifications>();
        fake->status = status;
        // The raw pointer has to be taken before the move below, which leaves `fake` null.
        notifications = fake.get();
        OnboardingWindowController::Services services;
        services.notifications = std::move(fake);
        // Both callbacks hold the fixture's address, so a fixture must stay where it was built for
        // as long as its controller lives.
        services.autoWireHooks = [this] { ++wired; };
        services.clearImproveQueue = [this] { ++cleared; };
        controller = std::make_unique<OnboardingWindowController>(std::move(services));
    }

    // Null before the guide is shown and again once it has ended, since the kit exists only in
    // between.
    OKRootView* root() const { return controller->kit() ? controller->kit()->rootView() : nullptr; }

    // Clicks the first button with exactly this title that is visible within the window; hidden
    // buttons with the same title are passed over. A missing button fails the test, but the
    // failure only leaves this helper, so the calling test runs on.
    void press(const QString& title) {
        ASSERT_NE(root(), nullptr);
        for (QAbstractButton* b : root()->window()->findChildren<QAbstractButton*>())
            if (b->text() == title && b->isVisibleTo(root()->window())) {
                b->click();
                // Leaves at once because the click may have replaced the page, and with it the
                // buttons still in the list.
                return;
            }
        FAIL() << "no button " << title.toStdString() << " on page " << root()->index();
    }

    template <typename T>
    T* on() const {
        // Looks only inside the current page, and gives null when it holds no such widget. The
        // guide must be open, as `root()` is not checked here.
        auto found = root()->page()->findChildren<T*>();
        return found.empty() ? nullptr : found.front();
    }
};

TEST(OnboardingWindowControllerTest, NotificationRowFollowsTheStatus) {
    struct Case {
        const char* name;
        Status status;
        const char* body;
        // Kept apart from the body text because the two can disagree: an ephemeral status reads as
        // allowed, yet the row is not granted and keeps its button.
        bool granted;
    };
    const Case cases[] = {
        {"authorized", Status::authorized, "onboarding.notify.state.authorized", true},
        {"provisional counts as granted", Status::provisional, "onboarding.notify.state.authorized", true},
        {"ephemeral reads allowed but keeps the button", Status::ephemeral, "onboarding.notify.state.authorized",
         false},
        {"denied", Status::denied, "onboarding.notify.state.denied", false},
        {"not determined", Status::notDetermined, "onboarding.notify.state.notDetermined", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.status);
        // Must be set before `show` so that the guide opens on the notification page without any
        // button presses. It is declared after the fixture, so it is undone before the fixture's
        // own environment is.
        test::ScopedEnv page("FENNICK_ONBOARDING_PAGE", "1");
        f.controller->show(false);
        auto* row = f.on<OKPermissionRow>();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->body(), L10n::shared().text(c.body));
        EXPECT_EQ(row->granted(), c.granted);
        EXPECT_EQ(row->grantButton() != nullptr, !c.granted);
        EXPECT_FALSE(f.root()->waitingForGrant());  // the page never waits
    }
}

TEST(OnboardingWindowControllerTest, AllowRefreshesTheRowWithinATick) {
    Fixture f(Status::denied);
    // The fake starts out denied and turns to authorized on the first request, so the row can only
    // become granted if the status is read again after "Allow".
    f.notifications->afterRequest = Status::authorized;
    f.controller->show(false);
    f.press("Continue");
    ASSERT_EQ(f.root()->index(), 1);
    f.press("Allow");
    EXPECT_EQ(f.notifications->requests, 1);
    // The tick is called by hand, so the test waits for no timer. The row is looked up again
    // afterwards, because a refresh may have put a new widget in place of the old one.
    f.root()->tick();
    ASSERT_NE(f.on<OKPermissionRow>(), nullptr);
    EXPECT_TRUE(f.on<OKPermissionRow>()->granted());
    f.press("Continue");
    EXPECT_EQ(f.root()->index(), 2);
}

TEST(OnboardingWindowControllerTest, PagesWriteTheirSettingsAtOnce) {
    Fixture f;
    f.controller->show(false);
    f.press("Continue");
    f.press("Continue");
    ASSERT_EQ(f.root()->index(), 2);

    // Cloud suggestions: off in an empty store, written on the switch.
    auto* cloud = f.on<OKToggleRow>();
    ASSERT_NE(cloud, nullptr);
    EXPECT_FALSE(cloud->toggle()->isChecked());
    cloud->toggle()->click();
    EXPECT_EQ(stored("cloudSuggest"), true);
    f.press("Continue");

    // Hooks: later records no consent; back, then connect does.
    f.press("Later (you can connect from Settings → Agents)");
    EXPECT_EQ(f.root()->index(), 4);
    // An empty result is stricter than false here: "Later" must leave the key unwritten, not store
    // a refusal.
    EXPECT_EQ(stored("hookConsent"), std::nullopt);
    EXPECT_EQ(f.wired, 0);
    // Returning to the hooks page shows that "Later" is not final. The connect button then moves
    // on to the same page 4, but stores the consent and wires the hooks exactly once.
    f.press("Back");
    f.press("Connect and get started");
    EXPECT_EQ(f.root()->index(), 4);
    EXPECT_EQ(stored("hookConsent"), true);
    EXPECT_EQ(f.wired, 1);

    // The tutorial's keys: Linux chords.
    QStringList keys;
    // The caps of one row are joined with "+", so "↑+↓" stands for a row with two caps, and the
    // list also checks the order of the rows.
    for (auto* hint : f.root()->page()->findChildren<OKHintRow*>())
        keys << QStringList(hint->keys().begin(), hint->keys().end()).join("+");
    EXPECT_EQ(keys, (QStringList{"→", "↑+↓", "Ctrl+Shift+P", "Ctrl+Shift+T"}));
    f.press("Continue");

    // Improvement reports: on by default; off clears the queue, on only writes.
    ASSERT_EQ(f.root()->index(), 5);
    auto* consent = f.on<OKConsentRow>();
    ASSERT_NE(consent, nullptr);
    EXPECT_TRUE(consent->toggle()->isChecked());
    consent->toggle()->click();
    EXPECT_EQ(stored("improveDataSharing"), false);
    EXPECT_EQ(f.cleared, 1);
    // The first click went from on to off and cleared the queue. This one goes back to on, so the
    // stored value changes while the count stays at 1.
    consent->toggle()->click();
    EXPECT_EQ(stored("improveDataSharing"), true);
    EXPECT_EQ(f.cleared, 1);

    // Still false after every page has been visited: only ending the guide records completion, and
    // it also drops the kit.
    EXPECT_FALSE(AppSettings::onboardingCompleted());
    f.press("Get Started");
    EXPECT_TRUE(AppSettings::onboardingCompleted());
    EXPECT_EQ(f.controller->kit(), nullptr);
}

TEST(OnboardingWindowControllerTest, TheCloudSampleNamesItsRequestsInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        QString heading, failure, reply;
    } cases[] = {
        {"en", "What gets sent (a real example)", "Failure suggestion: {", "Reply suggestion: {"},
        {"ja", "送信される内容(実例)", "失敗提案: {", "返答候補: {"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Fixture f;
        // Has to come after the fixture, whose constructor sets English, and before `show`, which
        // builds the pages with the language then in force.
        L10n::shared().apply(std::string(c.language), false);
        f.controller->show(false);
        f.root()->advance();
        f.root()->advance();
        ASSERT_EQ(f.root()->index(), 2);
        QLabel* sample = f.root()->page()->findChild<QLabel*>(QStringLiteral("OnboardingSample"));
        ASSERT_NE(sample, nullptr);
        const QStringList lines = sample->text().split('\n');
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].startsWith(c.failure)) << lines[0].toStdString();
        EXPECT_TRUE(lines[2].startsWith(c.reply)) << lines[2].toStdString();
        EXPECT_EQ(lines[3],
                  "  \"screenTail\": \"" + L10n::shared().text("onboarding.cloud.sample.screenTail") + "\" }");
        bool headed = false;
        // The comparison binds tighter than the assignment, so `headed` becomes true as soon as
        // one label equals the heading and stays true for the rest.
        for (QLabel* label : f.root()->page()->findChildren<QLabel*>()) headed |= label->text() == c.heading;
        EXPECT_TRUE(headed);
        // Nothing of the other language on the page.
        if (std::string_view(c.language) == "en")
            for (QLabel* label : f.root()->page()->findChildren<QLabel*>())
                EXPECT_FALSE(label->text().contains(QStringLiteral("失敗"))) << label->text().toStdString();
    }
    // The language object is shared by the whole process, so English is put back for the tests
    // that run after this one.
    L10n::shared().apply("en", false);
}

TEST(OnboardingWindowControllerTest, ClosingTheWindowEndsItAndTheGuideStartsAgainFresh) {
    Fixture f;
    f.controller->show(false);
    f.press("Continue");
    f.root()->window()->close();
    EXPECT_TRUE(AppSettings::onboardingCompleted());
    EXPECT_EQ(f.controller->kit(), nullptr);
    // Objects given to deleteLater go away only when their event is delivered, and no event loop
    // runs here. Delivering those events by hand removes the closed window before the guide is
    // opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The same controller opens the guide a second time although completion is already stored. It
    // starts at page 0, not at page 1 where the window was closed.
    f.controller->show(false);
    ASSERT_NE(f.root(), nullptr);
    EXPECT_EQ(f.root()->index(), 0);
    EXPECT_TRUE(f.root()->window()->isVisible());
}

}  // namespace
}  // namespace tarnwick
