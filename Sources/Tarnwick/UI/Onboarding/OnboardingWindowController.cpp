/*
 * Builds the pages of the first-run guide as closures and hands them to a kit, so each page's
 * widgets and texts are made when the kit asks for them, from the state held at that moment.
 * `show` makes a kit if none is held, starts a read of the notification status and opens the
 * window. `ended` records completion and lets the kit go, so a later `show` builds another. The
 * closures that need the controller reach it through a weak pointer, because a kit waiting for its
 * deferred deletion no longer belongs to it. The notification status and the services are the
 * state the pages share.
 */
#include "Tarnwick/UI/Onboarding/OnboardingWindowController.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "Tarnwick/Core/AgentConfig/HookInstaller.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/ImproveReporter.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Onboarding/OnboardingKitViews.h"
#include "Tarnwick/UI/Settings/AgentServices.h"

namespace tarnwick {

namespace {

QString t(const char* key) { return L10n::shared().text(key); }

// A box on the row background: the sample request and the hook list.
QWidget* box(int spacing, const std::vector<QWidget*>& children) {
    auto* frame = new OKBackgroundBox(10);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(spacing);
    // Adding to a layout installed on `frame` makes the child a child of `frame`, so deleting the
    // frame deletes it too. The frame itself is returned without a parent.
    for (QWidget* child : children) column->addWidget(child);
    return frame;
}

// Groups widgets like `box`, but with no background and no margins, so a page can set the gap
// between its rows itself.
QWidget* stack(int spacing, const std::vector<QWidget*>& children) {
    auto* frame = new QWidget;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* child : children) column->addWidget(child);
    return frame;
}

}  // namespace

// The shared agent services and the reporter are looked up when a closure runs, not while the
// services are put together.
OnboardingWindowController::Services OnboardingWindowController::defaultServices() {
    Services services;
    services.notifications = std::make_unique<DesktopNotificationAuthorization>();
    services.autoWireHooks = [] { AgentServices::shared().hooks().autoWireNewAgents(); };
    services.clearImproveQueue = [] { ImproveReporter::shared().clearQueue(); };
    return services;
}

namespace {
// Returns the pointer by reference so that `shared` can fill the slot and the destructor can empty
// it.
OnboardingWindowController*& sharedController() {
    static OnboardingWindowController* controller = nullptr;
    return controller;
}
}  // namespace

OnboardingWindowController& OnboardingWindowController::shared() {
    // As a child of the application object the guide is deleted along with it, so the application
    // must exist before the first call.
    if (!sharedController()) sharedController() = new OnboardingWindowController(defaultServices(), qApp);
    return *sharedController();
}

OnboardingWindowController* OnboardingWindowController::existing() { return sharedController(); }

OnboardingWindowController::OnboardingWindowController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

OnboardingWindowController::~OnboardingWindowController() {
    // A controller made directly, as with fakes, leaves the slot alone. When the shared one goes,
    // `existing` gives null instead of a dangling pointer.
    if (sharedController() == this) sharedController() = nullptr;
}

void OnboardingWindowController::show(bool startAtPermissions) {
    // While a kit is held, a second call reuses it and its steps are not wired again.
    if (!kit_) {
        QPointer<OnboardingWindowController> weak(this);
        auto strings = [] {
            return OKStrings{
                .continueTitle = [] { return t("onb.continue"); },
                .startTitle = [] { return t("onb.start"); },
                .waiting = [] { return t("onb.waiting"); },
                .later = [] { return t("onb.skipPerm"); },
                .back = [] { return t("common.back"); },
            };
        };
        // With the controller gone the kit gets an empty list of steps.
        auto steps = [weak] { return weak ? weak->makeSteps() : std::vector<OKStep>{}; };
        // Either end is for good.
        auto end = [weak] {
            if (weak) weak->ended();
        };
        kit_ = std::make_unique<OnboardingKitController>(std::vector<std::string>{}, strings, steps, end, end);
    }
    // Asked for before the window opens, so an answer that comes at once is already there for the
    // first page. A later answer is seen the next time the permissions content is built.
    refreshNotifStatus();
    kit_->show(startAtPermissions);
    TWDebugLog::log("onboarding: shown");
}

// `release` empties `kit_` at once, so `kit()` is null from here on, while the object lives until
// the event loop deletes it. A second call finds no kit and only writes the same setting and logs
// again.
void OnboardingWindowController::ended() {
    AppSettings::writeBool(completedKey, true);
    // The kit is still in the call that reported the end: it goes later.
    if (kit_) kit_.release()->deleteLater();
    TWDebugLog::log("onboarding: completed");
}

void OnboardingWindowController::refreshNotifStatus() {
    // Without a notification service the status keeps its initial value, `notDetermined`.
    if (!services_.notifications) return;
    QPointer<OnboardingWindowController> weak(this);
    services_.notifications->readStatus([weak](NotificationAuthorizationStatus status) {
        if (weak) weak->notifStatus_ = status;
    });
}

void OnboardingWindowController::requestNotifPermission() {
    if (!services_.notifications) return;
    QPointer<OnboardingWindowController> weak(this);
    // The answer carries no result, so the status is read again afterwards. `notifAsked_` is set
    // first: if that read gives `denied`, the text already takes the request into account.
    services_.notifications->requestAuthorization([weak] {
        if (!weak) return;
        weak->notifAsked_ = true;
        weak->refreshNotifStatus();
    });
}

// Picks the text under the row's title from the status and from whether a request was answered:
// `denied` gives the plain refusal text before any request and the no-server text after one.
QString OnboardingWindowController::notifStateBody() const {
    switch (notifStatus_) {
        case NotificationAuthorizationStatus::notDetermined: return t("onboarding.notify.state.notDetermined");
        case NotificationAuthorizationStatus::denied:
            // The desktop refuses only when no server owns the name: after a
            // press of Allow, say so rather than repeat the same line.
            return t(notifAsked_ ? "onboarding.notify.state.noServer" : "onboarding.notify.state.denied");
        // Takes the remaining statuses, among them `provisional`, which the permissions step
        // counts as granted too.
        default: return t("onboarding.notify.state.authorized");
    }
}

// The three translated texts are filled in by one `arg` call, which replaces the markers in a
// single pass. Chained calls would treat a "%2" inside an inserted text as another marker.
std::vector<QWidget*> OnboardingWindowController::cloudPage() {
    // The two request kinds are named in the interface language; the
    // requests themselves are shown as they go out.
    auto* sample =
        okLabel(QStringLiteral("%1: { \"command\": \"npm run dev\", \"exitCode\": 127,\n"
                               "  \"stderrTail\": \"sh: next: command not found\", \"projectKind\": \"node\" }\n"
                               "%2: { \"kind\": \"claude\",\n"
                               "  \"screenTail\": \"%3\" }")
                    .arg(t("onboarding.cloud.sample.failure"), t("onboarding.cloud.sample.reply"),
                         t("onboarding.cloud.sample.screenTail")),
                10, QFont::Normal, OKTone::secondary);
    // Starting from the label's own font keeps its size and weight and changes the family alone.
    // The style hint steers Qt to a fixed-pitch font where no family is called "monospace".
    QFont mono = sample->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    sample->setFont(mono);
    sample->setObjectName(QStringLiteral("OnboardingSample"));
    auto* privacy = okLabel(t("onboarding.cloud.privacy"), 10, QFont::Normal, OKTone::tertiary);
    // Adds to the box's spacing: 4 between the rows and 4 here put the privacy text 8 pixels below
    // the sample.
    privacy->setContentsMargins(0, 4, 0, 0);
    auto* sampleBox =
        box(4, {okLabel(t("onboarding.cloud.sample"), 11, QFont::DemiBold, OKTone::primary), sample, privacy});
    // The switch writes the setting on each change, so leaving the guide on this page loses
    // nothing already chosen.
    auto* toggle = new OKToggleRow(QStringLiteral("cloud"), t("onboarding.cloud.enable"), std::nullopt,
                                   OKBinding{.get = [] { return AppSettings::cloudSuggestEnabled(); },
                                             .set = [](bool on) { AppSettings::writeBool(cloudSuggestKey, on); }});
    return {new OKStepHeader(t("onboarding.cloud.title"), t("onboarding.cloud.body")), sampleBox, toggle};
}

std::vector<QWidget*> OnboardingWindowController::hooksPage() {
    std::vector<QWidget*> bullets;
    // A hint row with no keys and a checkmark serves as a bullet; the tutorial page uses the same
    // row the other way round, with keys and no icon.
    for (const char* key : {"onboarding.hooks.bullet.claude", "onboarding.hooks.bullet.codex",
                            "onboarding.hooks.bullet.gemini", "onboarding.hooks.bullet.scope"})
        bullets.push_back(new OKHintRow({}, QStringLiteral("checkmark"), t(key)));
    return {new OKStepHeader(t("onboarding.hooks.title"), t("onboarding.hooks.body")), box(8, bullets),
            okLabel(t("onboarding.hooks.note"), 10, QFont::Normal, OKTone::tertiary)};
}

std::vector<QWidget*> OnboardingWindowController::tutorialPage() {
    // Linux chords for the palette and a new tab (the key table's Ctrl+Shift).
    const std::vector<std::pair<std::vector<QString>, const char*>> hints = {
        {{QStringLiteral("→")}, "cheat.acceptGhost"},
        {{QStringLiteral("↑"), QStringLiteral("↓")}, "cheat.menuCycle"},
        {{QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("P")}, "onboarding.hintPalette"},
        {{QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("T")}, "onboarding.hintSplit"},
    };
    std::vector<QWidget*> rows;
    // Each entry of `keys` is a single key, so the → hint passes one and the Ctrl+Shift+P hint
    // three.
    for (const auto& [keys, label] : hints) rows.push_back(new OKHintRow(keys, std::nullopt, t(label)));
    return {new OKStepHeader(t("onboarding.tutTitle"), t("onboarding.tutBody")), stack(10, rows)};
}

// Lists the steps in page order. Cloud suggestions and hooks are separate steps of the same kind,
// `setup`, so the kind alone does not identify a page.
std::vector<OKStep> OnboardingWindowController::makeSteps() {
    QPointer<OnboardingWindowController> weak(this);
    std::vector<OKStep> steps;
    // Uses nothing of the controller, so it captures no pointer.
    steps.push_back({.kind = OKStep::Kind::welcome, .content = [] {
                         return std::vector<QWidget*>{
                             new OKWelcomeHeader(t("onboarding.welcome.title"), t("onboarding.welcome.body"))};
                     }});
    steps.push_back({.kind = OKStep::Kind::permissions, .content = [weak] {
                         if (!weak) return std::vector<QWidget*>{};
                         // Read when the content is built, not when the steps are made, so a page
                         // built after a request shows the newer status.
                         const auto status = weak->notifStatus_;
                         // Either status makes the row show its granted label; with `denied` or
                         // `notDetermined` it offers the grant button.
                         const bool granted = status == NotificationAuthorizationStatus::authorized ||
                                              status == NotificationAuthorizationStatus::provisional;
                         return std::vector<QWidget*>{
                             new OKStepHeader(t("onboarding.notify.title"), t("onboarding.notify.body")),
                             new OKPermissionRow(QStringLiteral("bell.badge"), t("onboarding.notify.label"),
                                                 weak->notifStateBody(), granted, t("common.grant"),
                                                 t("common.granted"), [weak] {
                                                     if (weak) weak->requestNotifPermission();
                                                 })};
                     }});
    steps.push_back({.kind = OKStep::Kind::setup,
                     .content = [weak] { return weak ? weak->cloudPage() : std::vector<QWidget*>{}; }});
    // The secondary button gets a title but no action here, so choosing it leaves the stored
    // consent as it was.
    steps.push_back({.kind = OKStep::Kind::setup,
                     .content = [weak] { return weak ? weak->hooksPage() : std::vector<QWidget*>{}; },
                     .primaryTitle = [] { return t("onboarding.hooks.connect"); },
                     .primaryAction =
                         [weak] {
                             // Consent is stored whether or not the controller still exists;
                             // installing the hooks needs both the controller and a service for
                             // it.
                             AppSettings::writeBool(std::string(HookInstaller::consentKey).c_str(), true);
                             if (weak && weak->services_.autoWireHooks) weak->services_.autoWireHooks();
                             return true;
                         },
                     .secondaryTitle = [] { return t("onboarding.hooks.later"); }});
    steps.push_back({.kind = OKStep::Kind::tutorial,
                     .content = [weak] { return weak ? weak->tutorialPage() : std::vector<QWidget*>{}; }});
    steps.push_back({.kind = OKStep::Kind::consent, .content = [weak] {
                         return std::vector<QWidget*>{
                             new OKReadyHeader(t("onb.readyTitle"), std::nullopt),
                             new OKConsentRow(t("onboarding.improve.title"), t("onboarding.improve.body"),
                                              OKBinding{.get = [] { return AppSettings::improveDataSharing(); },
                                                        .set =
                                                            [weak](bool on) {
                                                                // The choice is saved first. Switching off then also
                                                                // drops the events still waiting, while switching on
                                                                // clears nothing.
                                                                AppSettings::writeBool(improveKey, on);
                                                                if (!on && weak && weak->services_.clearImproveQueue)
                                                                    weak->services_.clearImproveQueue();
                                                            }})};
                     }});
    return steps;
}

}  // namespace tarnwick
