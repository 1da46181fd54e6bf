#pragma once
// A diagnostic run of random window, tab and split operations (switched on by
// TARNWICK_FUZZ=1): 80 steps, each followed 0.45 s later by a check that
// every tab's split tree is still anchored in its canvas. The lines go to
// tw-fuzz.log in the per-user log folder, rewritten after every check; the
// seed (TARNWICK_FUZZ_SEED, else drawn) goes to the debug log so a failing
// run can be replayed. Main thread.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

class LayoutFuzzer : public QObject {
    Q_OBJECT
public:
    static constexpr int stepCount = 80;
    static constexpr int checkDelayMs = 450;
    // Splits stop above this many panes, new tabs above this many tabs.
    static constexpr int maxPanesToSplit = 5;
    static constexpr int maxTabsToAdd = 2;
    // The window sizes drawn by a resize step.
    static constexpr int resizeMinWidth = 900, resizeWidthRange = 600;
    static constexpr int resizeMinHeight = 500, resizeHeightRange = 400;
    // A root this close to its place (sum of the four differences) is anchored.
    static constexpr int anchorTolerance = 2;

    LayoutFuzzer(TerminalWindowController& target, std::uint64_t seed, std::string logPath, QObject* parent = nullptr);

    // Steps and checks on the event loop until it passes or fails.
    void start();
    // One step: an operation drawn at random, logged; after the last step
    // the "PASS" line.
    void step();
    // The operation numbered r (0 to 9), without logging; its text.
    std::string operate(int r);
    // Unzooms every tab, then the anchoring check; a violation is logged
    // and ends the run.
    std::optional<std::string> check();

    bool finished() const { return finished_; }
    const std::vector<std::string>& lines() const { return lines_; }
    void writeLog() const;

    // The first tab whose tree is not anchored: one root, placed where the
    // canvas's layout puts it.
    static std::optional<std::string> anchoringViolation(const TerminalWindowController& controller);
    // TARNWICK_FUZZ_SEED when it is a number, else a random one.
    static std::uint64_t seedFromEnvironment();
    // tw-fuzz.log in the per-user log folder (made private); empty when the
    // folder cannot be had.
    static std::string defaultLogPath();

private:
    int draw(int upTo);
    std::string paneCounts() const;

    QPointer<TerminalWindowController> target_;
    std::mt19937_64 random_;
    std::string logPath_;
    int counter_ = 0;
    std::vector<std::string> lines_;
    bool finished_ = false;
    bool selfDriven_ = false;
};

}  // namespace tarnwick
