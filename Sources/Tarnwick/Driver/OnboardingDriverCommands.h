#pragma once
// The test driver's onboarding command: "onboardingView". Main thread.

namespace tarnwick {

class TestDriver;
void registerOnboardingCommands(TestDriver& driver);

}  // namespace tarnwick
