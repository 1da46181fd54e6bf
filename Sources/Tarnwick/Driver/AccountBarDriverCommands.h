#pragma once
// The test driver's account bar commands: "accountBar", "accountBarChoose",
// "accountBarTrailing", "accountBarCopy", "accountBarAdd" and
// "accountBarOpen". Main thread.

namespace tarnwick {

class TestDriver;
void registerAccountBarCommands(TestDriver& driver);

}  // namespace tarnwick
