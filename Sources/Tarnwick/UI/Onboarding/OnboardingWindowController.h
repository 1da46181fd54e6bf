#pragma once
// The application's first-run guide: six pages on the onboarding kit (a
// welcome, notifications, cloud suggestions, the agents' hooks, the keys
// that accept suggestions, improvement reports). Every choice is written to
// the settings at once; passing the last page or closing the window sets
// "onboardingCompleted" for good. Main thread.

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "Tarnwick/Core/Notify/NotificationAuthorization.h"
#include "Tarnwick/UI/Onboarding/OnboardingKit.h"

namespace tarnwick {

class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    // What the pages act on; tests pass fakes.
    struct Services {
        std::unique_ptr<NotificationAuthorization> notifications;
        // Installs the hooks of every detected agent the user has not opted out of.
        std::function<void()> autoWireHooks;
        // Drops the improvement events not yet sent.
        std::function<void()> clearImproveQueue;
    };
    static Services defaultServices();

    // The application's guide over the real services, made on first use
    // (launch and the menu's guide item); it lives as long as the process.
    static OnboardingWindowController& shared();
    // The shared guide if it was made (readers that must not make it).
    static OnboardingWindowController* existing();

    explicit OnboardingWindowController(Services services = defaultServices(), QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    void show(bool startAtPermissions);
    // The kit of the window shown, or null when onboarding is not showing.
    OnboardingKitController* kit() const { return kit_.get(); }
    NotificationAuthorizationStatus notifStatus() const { return notifStatus_; }

    // The settings the pages write.
    static constexpr const char* completedKey = "onboardingCompleted";
    static constexpr const char* cloudSuggestKey = "cloudSuggest";
    static constexpr const char* improveKey = "improveDataSharing";

private:
    void ended();
    void refreshNotifStatus();
    void requestNotifPermission();
    QString notifStateBody() const;
    std::vector<OKStep> makeSteps();
    std::vector<QWidget*> cloudPage();
    std::vector<QWidget*> hooksPage();
    std::vector<QWidget*> tutorialPage();

    std::unique_ptr<OnboardingKitController> kit_;
    NotificationAuthorizationStatus notifStatus_ = NotificationAuthorizationStatus::notDetermined;
    // Allow was pressed and answered: a refusal then says why.
    bool notifAsked_ = false;
    Services services_;
};

}  // namespace tarnwick
